#!/usr/bin/env bash
# Times the file-system service against the standard tools, side by side, on generated trees:
#   Folder.Size vs du -sb (all cores, then taskset -c 0,1), DeleteFolder vs rm -rf (on
#   hard-linked copies, so each run pays only for metadata), CopyFolder vs cp -r && sync,
#   CopyFile of 1 GiB vs cp && sync, and the peak memory of enumerating 1,000,000 files.
#
# usage: bench/scripting/compare.sh BUILD_DIR [WORK_DIR]
#   SECTIONS="size delete copy copyfile memory" chooses the parts (these are the default);
#   "delete_2" and "copy_2" time deletion and copy pinned to two cores with taskset.
#   BUILD_DIR: a Release build holding bin/fso_tool
#   WORK_DIR:  where the trees go (default: a fresh folder under ${TMPDIR:-/tmp}); it needs
#              about 1.5 GiB and is removed at the end.
. "$(dirname "$(realpath "$0")")/../common.sh"

build=${1:?usage: compare.sh BUILD_DIR [WORK_DIR]}
tool=$(realpath "$build/bin/fso_tool")
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/fso-compare-XXXXXX")}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
bench_require_hyperfine

bench_print_cores
tree="$work/tree"
echo "generating 100,000 files in 2,000 folders under $tree"
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
for d in range(2000):
    folder = os.path.join(root, "group%02d" % (d % 40), "folder%04d" % d)
    os.makedirs(folder)
    for f in range(50):
        with open(os.path.join(folder, "file%02d.dat" % f), "wb") as out:
            out.write(b"x" * (100 + (d * 50 + f) % 900))
PY
du -sb "$tree" >/dev/null  # warm the cache

# run RUNS hyperfine-arguments...: times the commands, then prints each one's median and its
# ratio to the last command (the standard tool).
run() {
  local runs=$1
  shift
  hyperfine --style basic --warmup 2 --runs "$runs" --export-json "$work/last.json" "$@"
  python3 - "$work/last.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[-1]["median"]
for r in results:
    print("median %-18s %8.1f ms  %.2fx of %s" % (r["command"], r["median"] * 1000,
                                              r["median"] / base, results[-1]["command"]))
PY
}
sections=${SECTIONS:-size delete copy copyfile memory}
want() { [[ " $sections " == *" $1 "* ]]; }

if want size; then
echo; echo "== Folder.Size vs du -sb, all cores"
run "${RUNS:-10}" -n fso_size "$tool size $tree" -n du "du -sb $tree"
echo; echo "== Folder.Size vs du -sb, 2 cores"
run "${RUNS:-10}" -n fso_size_2 "taskset -c 0,1 $tool size $tree" \
  -n du_2 "taskset -c 0,1 du -sb $tree"
fi

if want delete; then
echo; echo "== DeleteFolder vs rm -rf (hard-linked copies)"
run "${RUNS:-10}" --prepare "rm -rf $work/del; cp -al $tree $work/del" \
  -n fso_delete "$tool delete $work/del" \
  -n fso_delete_force "$tool delete $work/del force" \
  -n rm "rm -rf $work/del"
fi

if want copy; then
echo; echo "== CopyFolder vs cp -r && sync"
run "${COPY_RUNS:-5}" --prepare "rm -rf $work/copy; mkdir $work/copy; sync" \
  -n fso_copy "$tool copy $tree $work/copy/" \
  -n cp_sync "cp -r $tree $work/copy/ && sync"
fi

if want delete_2; then
echo; echo "== DeleteFolder vs rm -rf (hard-linked copies), 2 cores"
run "${RUNS:-10}" --prepare "rm -rf $work/del; cp -al $tree $work/del" \
  -n fso_delete_2 "taskset -c 0,1 $tool delete $work/del" \
  -n rm_2 "taskset -c 0,1 rm -rf $work/del"
fi

if want copy_2; then
echo; echo "== CopyFolder vs cp -r && sync, 2 cores"
run "${COPY_RUNS:-5}" --prepare "rm -rf $work/copy; mkdir $work/copy; sync" \
  -n fso_copy_2 "taskset -c 0,1 $tool copy $tree $work/copy/" \
  -n cp_sync_2 "taskset -c 0,1 sh -c 'cp -r $tree $work/copy/ && sync'"
fi

if want copyfile; then
echo; echo "== CopyFile of 1 GiB vs cp && sync"
head -c $((1 << 30)) /dev/urandom > "$work/big"
run "${COPY_RUNS:-5}" --prepare "rm -f $work/big.copy; sync" \
  -n fso_copyfile "$tool copyfile $work/big $work/big.copy" \
  -n cp_sync "cp $work/big $work/big.copy && sync"
rm -f "$work/big" "$work/big.copy"
fi
rm -rf "$work/del" "$work/copy"

want memory || exit 0
echo; echo "== Peak memory of enumerating one folder of 1,000,000 files"
wide="$work/wide"
python3 - "$wide" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
for i in range(1000000):
    os.close(os.open(os.path.join(root, "f%07d" % i), os.O_CREAT | os.O_WRONLY, 0o644))
PY
mkdir "$work/empty"
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'; }
base_kb=$(peak "$tool" enumerate "$work/empty")
wide_kb=$(peak "$tool" enumerate "$wide")
names=$((1000000 * 9))  # "fNNNNNNN" and its NUL
echo "peak RSS: empty folder ${base_kb} KiB, 1,000,000 files ${wide_kb} KiB"
python3 -c "b=($wide_kb-$base_kb)*1024; print('bytes per entry: %.1f total, %.1f beyond the names' % (b/1e6, (b-$names)/1e6))"
