#!/usr/bin/env bash
# FolderBt and ShowSizeFolder as whole commands beside `du -sb` and gdu (where installed) on the
# 100,000-file tree, on every core and on two (taskset -c 0,1): alternating runs (ROUNDS,
# default 15, each after one warm-up round), medians.
#   OSTREL_BUILD_DIR   a Release build root (default: build/release beside the sources)
#   OSTREL_BENCH_TREE  an existing tree to measure (default: one made in a fresh temp folder)
. "$(dirname "$(realpath "$0")")/../common.sh"
build=$(bench_build_dir)
program=$build/bin/queries_show_size_folder
bench_require "$program" "build queries_show_size_folder in $build first"
bench_require_hyperfine
source "$checkout_root/bench/support/alternate.sh"
export OSTREL_BUILD_DIR=$build

bench_work_dir ostrel-size-bench
tree=${OSTREL_BENCH_TREE:-}
if [ -z "$tree" ]; then
  tree=$work/tree
  "$program" --make-tree "$tree" >/dev/null
fi
rounds=${ROUNDS:-15}

bench_print_cores
for pin in "" "taskset -c 0,1 "; do
  commands=("FolderBt${pin:+ (2 cores)}:$pin$program --bytes $tree")
  commands+=("ShowSizeFolder${pin:+ (2 cores)}:$pin$program $tree")
  command -v gdu >/dev/null && commands+=("gdu${pin:+ (2 cores)}:${pin}gdu -npsa --no-prefix $tree")
  commands+=("du -sb${pin:+ (2 cores)}:${pin}du -sb $tree")
  [ -n "$pin" ] || command -v gdu >/dev/null || echo "(gdu is not installed: du -sb only)"
  alternate "$rounds" "${commands[@]}" -- -N --warmup 1
done
