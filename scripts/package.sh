#!/usr/bin/env bash
# Builds the Debian packages of this checkout with Debian's own tools (dpkg-buildpackage,
# debhelper, dh-python): libostrel10, ostrel, ostrel-workbench, python3-ostrel and
# libostrel-dev, version from the project's one version definition (CMakeLists.txt).
# The tracked files are copied to a folder of their own, so the checkout is left untouched.
# Usage: scripts/package.sh [OUT_DIR]   (default build/packages; its *.deb are replaced)
# OSTREL_PACKAGE_JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
out=$(realpath -m "${1:-build/packages}")
version=$(sed -nE 's/^project\(Ostrel VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package.sh: no project version in CMakeLists.txt" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
source_dir=$work/ostrel-$version
mkdir -p "$source_dir"
git ls-files -z --cached --others --exclude-standard |
  tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$source_dir"

# The changelog carries the version; its date is the last commit's, so that two builds of
# one commit are alike.
when=$(git log -1 --format=%ct 2>/dev/null || date +%s)
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
cat >"$source_dir/debian/changelog" <<CHANGELOG
ostrel ($version) unstable; urgency=medium

  * Built from commit $commit of the Ostrel checkout.

 -- The Ostrel developers <developers@ostrel.org>  $(LC_ALL=C date -u -R -d "@$when")
CHANGELOG

log=$work/build.log
echo "== building the packages of Ostrel $version (log: $out/build.log)"
if ! (cd "$source_dir" &&
      SOURCE_DATE_EPOCH=$when DEB_BUILD_OPTIONS="parallel=${OSTREL_PACKAGE_JOBS:-$(nproc)} noautodbgsym" \
      dpkg-buildpackage --build=binary --no-sign) >"$log" 2>&1; then
  mkdir -p "$out" && cp "$log" "$out/build.log"
  tail -n 60 "$log" >&2
  echo "package.sh: the package build failed (log: $out/build.log)" >&2
  exit 1
fi
mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
cp "$log" "$out/build.log"
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out/"
ls -1 "$out"/*.deb
