#!/usr/bin/env bash
# What inputs that a hostile user shapes cost: wall time and peak memory (GNU time) of one run
# each, with what the run left behind.
#   growing   FileCopy of a 200 MiB file that another process keeps extending (ftruncate)
#   sparse    FolderCopy of a folder holding an 8 GiB file with no blocks
#   library   resources, members and typelib of a 4 KiB file whose section-name table claims
#             its whole apparent size (4 GiB and 16 GiB)
#   deep      DelFolder (the tree clear and its tick) of a chain of DEPTH folders (default
#             10,000), and DeleteFolder and CopyFolder of a chain of 100,000
# usage: hostile_inputs.sh [growing|sparse|library|deep|all]; the build is OSTREL_BUILD_DIR or
# build/release (targets ostrel, fso_tool, clear_tool and the libraries).
. "$(dirname "$(realpath "$0")")/../common.sh"
build=$(bench_build_dir)
only=${1:-all}
depth=${DEPTH:-10000}
for t in bin/ostrel bin/fso_tool bin/clear_tool; do
  bench_require "$build/$t" "build $(basename $t) in $build first"
done
command -v /usr/bin/time >/dev/null || { echo "GNU time is missing (apt-get install -y time)" >&2; exit 2; }
bench_work_dir ostrel-hostile-bench
export OSTREL_REGISTRY=$work/registry.reg
"$build/bin/ostrel" register "$build/lib/ostrel-scripting.so" "$build/lib/Quorvane.ocx" >/dev/null
bench_print_cores

# measure LABEL COMMAND...: one run, its wall time and peak resident memory.
measure() {
  local label=$1
  shift
  /usr/bin/time -f "$label: %e s, %M KB peak" "$@" >/dev/null 2>"$work/time.err" || true
  tail -n 1 "$work/time.err"
}

# A chain of DEPTH folders named d below ROOT, made through descriptors (no path grows long).
make_chain() {
  python3 - "$1" "$2" <<'EOF'
import os, sys
root, depth = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
fd = os.open(root, os.O_RDONLY)
for _ in range(depth):
    os.mkdir("d", dir_fd=fd)
    deeper = os.open("d", os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = deeper
os.close(fd)
EOF
}

if [ "$only" = growing ] || [ "$only" = all ]; then
  mkdir "$work/g" "$work/g.copy"
  head -c $((200 << 20)) /dev/urandom >"$work/g/src"
  # The other process: grows the source by 64 MiB at a time, up to 4 GiB, while the copy runs.
  (for _ in $(seq 60); do truncate -s +64M "$work/g/src" 2>/dev/null || break; done) &
  grower=$!
  measure "FileCopy of a growing 200 MiB file" "$build/bin/fso_tool" copyfile "$work/g/src" "$work/g.copy/src"
  wait "$grower" || true
  echo "  receiver: $(stat -c %s "$work/g.copy/src") bytes (source now $(stat -c %s "$work/g/src"))"
  rm -rf "$work/g" "$work/g.copy"
fi

if [ "$only" = sparse ] || [ "$only" = all ]; then
  mkdir -p "$work/s/src" "$work/s/dst"
  truncate -s 8G "$work/s/src/empty"
  measure "FolderCopy of an 8 GiB file with no blocks" "$build/bin/fso_tool" copy "$work/s/src" "$work/s/dst/"
  echo "  receiver: $(stat -c '%s bytes, %b blocks of %B' "$work/s/dst/src/empty")"
  rm -rf "$work/s"
fi

if [ "$only" = library ] || [ "$only" = all ]; then
  for size in 4G 16G; do
    python3 - "$work/hostile-$size.so" "$size" <<'EOF'
import struct, sys
path, size = sys.argv[1], int(sys.argv[2][:-1]) << 30
header = b"\x7fELF\x02\x01\x01" + bytes(33) + struct.pack("<Q", 64) + bytes(10)
header += struct.pack("<HHH", 64, 2, 1)  # 64-byte section headers, two of them, names in 1
names = struct.pack("<IIQQQQIIQQ", 0, 3, 0, 0, 0, size, 0, 0, 1, 0)
with open(path, "wb") as out:
    out.write((header + bytes(64) + names).ljust(4096, b"\0"))
    out.truncate(size)
EOF
    for command in resources members typelib; do
      measure "ostrel $command of a 4 KiB file claiming $size" "$build/bin/ostrel" "$command" "$work/hostile-$size.so"
    done
  done
fi

if [ "$only" = deep ] || [ "$only" = all ]; then
  make_chain "$work/c" "$depth"
  measure "DelFolder of $depth levels" "$build/bin/clear_tool" delete "$work/c"
  [ -e "$work/c" ] && echo "  the chain is still there" && rm -rf "$work/c"
  make_chain "$work/c" 100000
  mkdir "$work/r"
  measure "CopyFolder of 100,000 levels" "$build/bin/fso_tool" copy "$work/c" "$work/r/"
  measure "DeleteFolder of 100,000 levels" "$build/bin/fso_tool" delete "$work/c"
  [ -e "$work/c" ] && echo "  the chain is still there"
  measure "rm -rf of the copied 100,000 levels" rm -rf "$work/r"
fi
