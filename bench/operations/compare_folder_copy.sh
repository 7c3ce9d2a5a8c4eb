#!/usr/bin/env bash
# FolderCopy into a fresh receiver against cp -r followed by sync, on the 100,000-file tree,
# on every core and under taskset -c 0,1: alternating pairs (ROUNDS, default 7), medians.
# The service syncs the copied tree before the member returns, so sync belongs to cp's side.
#   usage: compare_folder_copy.sh BUILD_DIR [WORK_DIR]; BUILD_DIR is a Release build
set -euo pipefail
build=$(realpath "${1:?usage: compare_folder_copy.sh BUILD_DIR [WORK_DIR]}")
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ostrel-copy-bench.XXXXXX")}
here=$(dirname "$(realpath "$0")")
tool="$build/bin/clear_tool"
[ -x "$tool" ] || { echo "no $tool: build the target clear_tool first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install -y hyperfine)" >&2; exit 1; }
source "$here/../support/alternate.sh"
export OSTREL_BUILD_DIR="$build"

master="$work/master"
[ -d "$master" ] || python3 "$here/make_tree.py" "$master"
find "$master" -type f -exec cat {} + >/dev/null  # the source's content in the page cache, as for a warm run
echo "cores: $(nproc)"
prepare="rm -rf '$work/r' && mkdir '$work/r' && sync"
rounds=${ROUNDS:-7}

echo "FolderCopy vs cp -r && sync, all cores"
alternate "$rounds" \
  "FolderCopy:'$tool' copy '$master' '$work/r'" \
  "cp -r && sync:cp -r '$master' '$work/r/' && sync" -- --prepare "$prepare"

echo "FolderCopy vs cp -r && sync, taskset -c 0,1"
alternate "$rounds" \
  "FolderCopy (2 cores):taskset -c 0,1 '$tool' copy '$master' '$work/r'" \
  "cp -r && sync (2 cores):taskset -c 0,1 sh -c \"cp -r '$master' '$work/r/' && sync\"" \
  -- --prepare "$prepare"

rm -rf "$work/r"
echo "(the master tree stays in $master)"
