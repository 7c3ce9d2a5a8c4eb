#!/usr/bin/env bash
# Times the tree clear against rm -rf in alternating rounds on the same tree: 100,000 files in
# 2,000 folders, each round on a fresh hard-linked copy (cp -al) of one master tree, so both
# sides pay only for metadata and start warm. One round runs clear_tool, clear_tool as on an
# old kernel (OSTREL_BENCH_OLD_KERNEL: no openat2, no getxattrat, so the service's fallbacks),
# clear_floor and rm -rf one after another, in a rotating order, so drifting load on a shared
# machine falls on all alike. Prints each command's median and its ratio to rm -rf's.
#
# Usage: alternate_clear.sh BUILD_DIR [ROUNDS] [WORK_DIR]; BUILD_DIR is a Release build.
# Every core:   bench/operations/alternate_clear.sh build/release 7
# Two cores:    taskset -c 0,1 bench/operations/alternate_clear.sh build/release 7
# With OSTREL_BENCH_BEFORE naming another Release build, its clear_tool (both ways) joins the
# rounds, so a before and an after meet the same load and share one rm -rf.
. "$(dirname "$(realpath "$0")")/../common.sh"
build=$(realpath "${1:?usage: alternate_clear.sh BUILD_DIR [ROUNDS] [WORK_DIR]}")
rounds=${2:-7}
work=${3:-$(mktemp -d "${TMPDIR:-/tmp}/ostrel-clear.XXXXXX")}
here=$(dirname "$(realpath "$0")")
tool="$build/bin/clear_tool"
floor="$build/bin/clear_floor"
for t in "$tool" "$floor"; do
  [ -x "$t" ] || { echo "no $t: build the targets clear_tool and clear_floor first" >&2; exit 1; }
done
export OSTREL_BUILD_DIR="$build"
master="$work/master"
[ -d "$master" ] || python3 "$here/make_tree.py" "$master" >/dev/null
echo "cores: $(nproc) usable: $(nproc --all) affinity: $(taskset -pc $$ | sed 's/.*: //')"
echo "uptime: $(uptime)"

echo "kernel: $(uname -r)"

names=("clear_tool delete" "  as on old kernels" "clear_floor")
before=${OSTREL_BENCH_BEFORE:+$(realpath "$OSTREL_BENCH_BEFORE")}
if [ -n "$before" ]; then
  [ -x "$before/bin/clear_tool" ] || { echo "no $before/bin/clear_tool" >&2; exit 1; }
  names+=("before: clear_tool" "  before, as on old kernels")
fi
names+=("rm -rf")  # last: the reference
run_one() {
  case ${names[$1]} in
    "clear_tool delete") "$tool" delete "$work/t" ;;
    "  as on old kernels") OSTREL_BENCH_OLD_KERNEL=1 "$tool" delete "$work/t" ;;
    clear_floor) "$floor" "$work/t" ;;
    "before: clear_tool") OSTREL_BUILD_DIR="$before" "$before/bin/clear_tool" delete "$work/t" ;;
    "  before, as on old kernels")
      OSTREL_BUILD_DIR="$before" OSTREL_BENCH_OLD_KERNEL=1 "$before/bin/clear_tool" delete "$work/t"
      ;;
    "rm -rf") rm -rf "$work/t" ;;
  esac
}

times="$work/times.txt"
: >"$times"
for ((r = 0; r < rounds + 1; r++)); do  # the first round warms up and is not counted
  for ((k = 0; k < ${#names[@]}; k++)); do
    i=$(((r + k) % ${#names[@]}))
    rm -rf "$work/t" && cp -al "$master" "$work/t" && sync
    start=$(date +%s.%N)
    run_one "$i"
    end=$(date +%s.%N)
    [ ! -e "$work/t" ] || { echo "${names[$i]} left $work/t behind" >&2; exit 1; }
    ((r == 0)) || echo "$i $start $end" >>"$times"
  done
done
rm -rf "$work/t"

python3 - "$times" "${names[@]}" <<'PY'
import statistics, sys
path, names = sys.argv[1], sys.argv[2:]
runs = {i: [] for i in range(len(names))}
for line in open(path):
    i, start, end = line.split()
    runs[int(i)].append(float(end) - float(start))
reference = statistics.median(runs[len(names) - 1])
for i, name in enumerate(names):
    m = statistics.median(runs[i])
    print(f"{name:20} median {m:.3f} s over {len(runs[i])} rounds  {m / reference:.2f}x rm -rf")
PY
echo "uptime: $(uptime)"
echo "(the master tree stays in $master)"
