#!/usr/bin/env bash
# Installs the build and test dependencies on a fresh Debian machine (run as root, or with
# sudo available). Does nothing when everything is already there.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config googletest libgtest-dev
          libgmock-dev libbenchmark-dev libicu-dev icu-devtools shared-mime-info libreadline-dev
          attr hyperfine libffi-dev qt6-base-dev python3-pytest python3-pip python3-venv man-db groff-base
          debhelper dh-python python3-all lintian fakeroot dpkg-dev appstream
          desktop-file-utils)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
echo "installing: ${missing[*]}" >&2
if ! { $sudo apt-get update -qq && \
       $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
rm -f "$log"
