#!/usr/bin/env bash
# The main job: builds if needed, registers the libraries into a registry inside the build
# folder, and runs the ostrel host on files of this checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/default
if [ ! -x "$build/bin/ostrel" ]; then
  echo "== building into $build (the first build takes a minute or two)" >&2
fi
cmake --preset default >/dev/null
if [ -t 1 ]; then
  # On a terminal Ninja keeps its progress on one line.
  cmake --build --preset default -j "$(nproc)"
else
  # Elsewhere a line every hundred steps, and the whole log if the build fails.
  log=$(mktemp)
  if ! cmake --build --preset default -j "$(nproc)" 2>&1 | tee "$log" |
    awk '/^\[[0-9]+\/[0-9]+\]/ { split($1, p, /[\/\[\]]/); if (p[2] % 100 == 0 || p[2] == p[3]) print "  " $1 >"/dev/stderr" }'; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
fi
export OSTREL_REGISTRY="$PWD/$build/registry.reg"
"$build/bin/ostrel" register "$build/lib/ostrel-scripting.so" "$build/lib/Quorvane.ocx"
"$build/bin/ostrel" "FileName=$PWD/README.md" FileExist ShowSizeFile FileType FName DriveFile \
  DateLastModified FileAttributesNumber FileAttributesName "FolderName=$PWD/src" FolderExist \
  ShowSizeFolder FolderType FolderAttributes "$@"
