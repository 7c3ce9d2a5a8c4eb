#!/usr/bin/env bash
# The main job: builds if needed, registers the libraries into a registry inside the build
# folder, and runs the ostrel host on files of this checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
build=build/default
export OSTREL_REGISTRY="$PWD/$build/registry.reg"
"$build/bin/ostrel" register "$build/lib/ostrel-scripting.so" "$build/lib/Quorvane.ocx"
"$build/bin/ostrel" "FileName=$PWD/README.md" FileExist ShowSizeFile FileType FName DriveFile \
  DateLastModified FileAttributesNumber FileAttributesName "FolderName=$PWD/src" FolderExist \
  ShowSizeFolder FolderType FolderAttributes "$@"
