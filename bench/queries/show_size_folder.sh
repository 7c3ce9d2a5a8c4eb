#!/usr/bin/env bash
# ShowSizeFolder as a whole command beside `du -sb` and gdu (where installed) on the
# 100,000-file tree, on every core and on two (taskset -c 0,1): alternating runs (ROUNDS,
# default 15, each after one warm-up round), medians.
#   OSTREL_BUILD_DIR   a Release build root (default: build/release beside the sources)
#   OSTREL_BENCH_TREE  an existing tree to measure (default: one made in a fresh temp folder)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${OSTREL_BUILD_DIR:-$here/../../build/release}
program=$build/bin/queries_show_size_folder
[ -x "$program" ] || { echo "build queries_show_size_folder in $build first" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install -y hyperfine)" >&2; exit 2; }
source "$here/../support/alternate.sh"
export OSTREL_BUILD_DIR=$build

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-size-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=${OSTREL_BENCH_TREE:-}
if [ -z "$tree" ]; then
  tree=$work/tree
  "$program" --make-tree "$tree" >/dev/null
fi
rounds=${ROUNDS:-15}

echo "cores: $(nproc)"
for pin in "" "taskset -c 0,1 "; do
  commands=("ShowSizeFolder${pin:+ (2 cores)}:$pin$program $tree")
  command -v gdu >/dev/null && commands+=("gdu${pin:+ (2 cores)}:${pin}gdu -npsa --no-prefix $tree")
  commands+=("du -sb${pin:+ (2 cores)}:${pin}du -sb $tree")
  [ -n "$pin" ] || command -v gdu >/dev/null || echo "(gdu is not installed: du -sb only)"
  alternate "$rounds" "${commands[@]}" -- -N --warmup 1
done
