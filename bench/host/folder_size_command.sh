#!/usr/bin/env bash
# `ostrel FolderName=TREE FolderBt` as a user runs it, start-up and creation through the registry
# included, beside `gdu -npsa` and `du -sb` of the same tree (100,000 files in 2,000 folders):
# ROUNDS alternating rounds (default 5, after one warm-up run each), medians and each round's
# ratio, on every core and on two (taskset -c 0,1, or the cores that OSTREL_BENCH_CORES names).
#   OSTREL_BUILD_DIR   a Release build root (default: build/release beside the sources)
#   OSTREL_BENCH_TREE  an existing tree to measure (default: one made in a fresh temp folder)
#   OSTREL_BENCH_CORES the two cores of the pinned rounds (default 0,1): on a shared machine,
#                      cores that no one else uses
#   OSTREL_BENCH_ONLY_PINNED  set: the pinned rounds alone
. "$(dirname "$(realpath "$0")")/../common.sh"
bench_host_setup ostrel-folder-size-command
source "$checkout_root/bench/support/alternate.sh"
bench_require "$build/bin/queries_show_size_folder" "build queries_show_size_folder in $build first"
command -v gdu >/dev/null || { echo "gdu is missing (apt-get install -y gdu)" >&2; exit 2; }
bench_register_libraries
export LC_ALL=C

tree=${OSTREL_BENCH_TREE:-}
if [ -z "$tree" ]; then
  tree=$work/tree
  "$build/bin/queries_show_size_folder" --make-tree "$tree" >/dev/null
fi
rounds=${ROUNDS:-5}

bench_print_cores
cores=${OSTREL_BENCH_CORES:-0,1}
pins=("" "taskset -c $cores ")
[ -n "${OSTREL_BENCH_ONLY_PINNED:-}" ] && pins=("taskset -c $cores ")
for pin in "${pins[@]}"; do
  two=${pin:+ (2 cores)}
  alternate "$rounds" \
    "ostrel FolderBt$two:$pin$host FolderName=$tree FolderBt" \
    "gdu -npsa$two:${pin}gdu -npsa --no-prefix $tree" \
    "du -sb$two:${pin}du -sb $tree" \
    -- -N --warmup 1
done
