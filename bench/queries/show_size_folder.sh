#!/usr/bin/env bash
# ShowSizeFolder as a whole command beside `du -sb` on the 100,000-file tree, on every core
# and on two (taskset -c 0,1).
#   OSTREL_BUILD_DIR   a Release build root (default: build/release beside the sources)
#   OSTREL_BENCH_TREE  an existing tree to measure (default: one made in a fresh temp folder)
. "$(dirname "$(realpath "$0")")/../common.sh"
build=$(bench_build_dir)
program=$build/bin/queries_show_size_folder
bench_require "$program" "build queries_show_size_folder in $build first"
bench_require_hyperfine
export OSTREL_BUILD_DIR=$build

bench_work_dir ostrel-size-bench
tree=${OSTREL_BENCH_TREE:-}
if [ -z "$tree" ]; then
  tree=$work/tree
  "$program" --make-tree "$tree" >/dev/null
fi

bench_print_cores
hyperfine -N --warmup 3 --runs 20 --export-json "$work/all.json" \
  "$program $tree" "du -sb $tree"
hyperfine -N --warmup 3 --runs 20 --export-json "$work/two.json" \
  "taskset -c 0,1 $program $tree" "taskset -c 0,1 du -sb $tree"
# Medians, and ShowSizeFolder's as a multiple of du's.
python3 - "$work/all.json" "$work/two.json" <<'PY'
import json, sys
for name in sys.argv[1:]:
    ours, du = json.load(open(name))["results"]
    print(f"{ours['command']}: median {ours['median']*1000:.1f} ms")
    print(f"{du['command']}: median {du['median']*1000:.1f} ms")
    print(f"ratio: {ours['median'] / du['median']:.2f}x")
PY
