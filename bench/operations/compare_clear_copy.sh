#!/usr/bin/env bash
# Times the tree clear (DelFolder plus its tick) against rm -rf, and FolderCopy against
# cp -r followed by sync, side by side on the same tree: 100,000 files in 2,000 folders.
#
# Each run works on a hard-linked copy of one master tree (cp -al in hyperfine's prepare
# step), so both sides pay only for metadata and every run starts from the same tree with a
# warm cache. Usage: compare_clear_copy.sh BUILD_DIR [WORK_DIR [clear|copy|both]]; BUILD_DIR
# is a Release build; the third argument times only the clear or only the copy (default both).
set -euo pipefail
build=$(realpath "${1:?usage: compare_clear_copy.sh BUILD_DIR [WORK_DIR [clear|copy|both]]}")
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench.XXXXXX")}
only=${3:-both}
case $only in clear | copy | both) ;; *) echo "choose clear, copy or both, not $only" >&2; exit 2 ;; esac
here=$(dirname "$(realpath "$0")")
tool="$build/bin/clear_tool"
for t in "$tool" "$build/bin/clear_floor"; do
  [ -x "$t" ] || { echo "no $t: build the targets clear_tool and clear_floor first" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install -y hyperfine)" >&2; exit 1; }

export OSTREL_BUILD_DIR="$build"
master="$work/master"
[ -d "$master" ] || python3 "$here/make_tree.py" "$master"
echo "cores: $(nproc)"

# The clear: DelFolder, then the event loop runs until the tick has removed the root (the
# tool shortens Timer1's Interval to 1 ms, so the run does not sit idle; see clear_tool.cpp).
# clear_floor makes only the system calls that the clear needs per file, and nothing else.
jsons=()
if [ "$only" != copy ]; then
jsons+=("$work/clear.json")
hyperfine --warmup 2 --runs 10 --export-json "$work/clear.json" \
  --prepare "rm -rf '$work/t' && cp -al '$master' '$work/t'" \
  -n "clear_tool delete" "'$tool' delete '$work/t'" \
  -n "clear_floor" "'$build/bin/clear_floor' '$work/t'" \
  -n "rm -rf" "rm -rf '$work/t'"
fi

# The copy: FolderCopy into a fresh receiver (the service syncs the copied tree before it
# returns) against cp -r followed by sync.
if [ "$only" != clear ]; then
jsons+=("$work/copy.json")
hyperfine --warmup 2 --runs 10 --export-json "$work/copy.json" \
  --prepare "rm -rf '$work/r' && mkdir '$work/r' && sync" \
  -n "clear_tool copy" "'$tool' copy '$master' '$work/r'" \
  -n "cp -r + sync" "cp -r '$master' '$work/r/' && sync"
fi

rm -rf "$work/t" "$work/r"

# Medians, and each one's ratio to the system tool's (the last of each run).
python3 - "${jsons[@]}" <<'PY'
import json, sys
for path in sys.argv[1:]:
    results = json.load(open(path))["results"]
    reference = results[-1]["median"]
    for r in results:
        print(f"{r['command']:20} median {r['median']:.3f} s  {r['median'] / reference:.2f}x")
PY
echo "(the master tree stays in $work/master)"
