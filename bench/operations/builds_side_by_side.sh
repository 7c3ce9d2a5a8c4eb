#!/usr/bin/env bash
# Two Release builds side by side on the same trees: the tree clear (DelFolder and its tick),
# FolderCopy into a fresh receiver and ShowSizeFolder, run in alternating rounds
# (bench/support/alternate.sh) so both builds meet the same load. For a before and after of a
# change: builds_side_by_side.sh BEFORE_BUILD AFTER_BUILD [ROUNDS] [clear]; with `clear` as the
# fourth argument only the clear runs.
. "$(dirname "$(realpath "$0")")/../common.sh"
before=$(realpath "${1:?usage: builds_side_by_side.sh BEFORE_BUILD AFTER_BUILD [ROUNDS]}")
after=$(realpath "${2:?usage: builds_side_by_side.sh BEFORE_BUILD AFTER_BUILD [ROUNDS]}")
rounds=${3:-7}
only=${4:-}
for b in "$before" "$after"; do
  for t in clear_tool queries_show_size_folder; do
    bench_require "$b/bin/$t" "build $t in $b first"
  done
done
bench_require_hyperfine
source "$checkout_root/bench/support/alternate.sh"
bench_work_dir ostrel-builds-side-by-side
python3 "$checkout_root/bench/operations/make_tree.py" "$work/master" >/dev/null
"$after/bin/queries_show_size_folder" --make-tree "$work/sized" >/dev/null

bench_print_cores
# Each build's programs find their own libraries through OSTREL_BUILD_DIR.
run() { echo "env OSTREL_BUILD_DIR=$1 $1/bin/$2"; }
echo "== the clear (each run on a hard-linked copy of the master tree)"
alternate "$rounds" "after:$(run "$after" clear_tool) delete $work/t" \
  "before:$(run "$before" clear_tool) delete $work/t" \
  -- --prepare "rm -rf $work/t && cp -al $work/master $work/t"
[ "$only" = clear ] && exit 0
echo "== FolderCopy into a fresh receiver"
alternate "$rounds" "after:$(run "$after" clear_tool) copy $work/master $work/r" \
  "before:$(run "$before" clear_tool) copy $work/master $work/r" \
  -- --prepare "rm -rf $work/r && mkdir $work/r"
echo "== ShowSizeFolder"
alternate "$rounds" "after:$(run "$after" queries_show_size_folder) $work/sized" \
  "before:$(run "$before" queries_show_size_folder) $work/sized" -- -N --warmup 1
