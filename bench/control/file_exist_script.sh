#!/usr/bin/env bash
# 20,000 FileExist steps in one `ostrel --script` run (each name put, then asked for), beside
# `stat -c '%n %s'` of the same 20,000 names: ROUNDS alternating rounds (default 5, after one
# warm-up run each), medians and each round's ratio. Every FileExist renews the service object
# from its ProgID, so this is the cost of the renewal and a query as a host pays it.
#   OSTREL_BUILD_DIR   a Release build root (default: build/release beside the sources)
#   FILES              how many names (default 20000)
#   OSTREL_BEFORE_BUILD_DIR  another build root to time in the same rounds, as a before
. "$(dirname "$(realpath "$0")")/../common.sh"
bench_host_setup ostrel-file-exist-script
source "$checkout_root/bench/support/alternate.sh"
bench_register_libraries
export LC_ALL=C

files=${FILES:-20000}
rounds=${ROUNDS:-5}
folder=$work/files
mkdir "$folder"
python3 - "$folder" "$files" "$work/steps.txt" "$work/names.txt" <<'PY'
import os, sys
folder, count, steps, names = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
with open(steps, "w") as s, open(names, "w") as n:
    for i in range(count):
        path = os.path.join(folder, f"f{i:05}.txt")
        with open(path, "w") as f:
            f.write("x" * (i % 100))
        s.write(f"FileName={path}\nFileExist\n")
        n.write(path + "\n")
PY
# stat takes the names as arguments of one process, too many for one argument of hyperfine:
# both commands start through a small shell script that execs them, so both pay its start.
printf '#!/bin/sh\nexec stat -c "%%n %%s"' >"$work/stat_all.sh"
sed 's/^/ /' "$work/names.txt" | tr -d '\n' >>"$work/stat_all.sh"
printf '#!/bin/sh\nexec "%s" --script "%s"\n' "$host" "$work/steps.txt" >"$work/ostrel_all.sh"
chmod +x "$work/stat_all.sh" "$work/ostrel_all.sh"
commands=("ostrel --script ($files FileExist):$work/ostrel_all.sh")
if [ -n "${OSTREL_BEFORE_BUILD_DIR:-}" ]; then
  before=$OSTREL_BEFORE_BUILD_DIR
  OSTREL_REGISTRY=$work/before.reg "$before/bin/ostrel" register \
    "$before/lib/ostrel-scripting.so" "$before/lib/Quorvane.ocx" >/dev/null
  printf '#!/bin/sh\nOSTREL_REGISTRY="%s" exec "%s" --script "%s"\n' \
    "$work/before.reg" "$before/bin/ostrel" "$work/steps.txt" >"$work/before_all.sh"
  chmod +x "$work/before_all.sh"
  commands+=("before (same script):$work/before_all.sh")
fi

answers=$("$host" --script "$work/steps.txt" | grep -c True || true)
[ "$answers" = "$files" ] || { echo "expected $files True answers, got $answers" >&2; exit 1; }

bench_print_cores
alternate "$rounds" "${commands[@]}" \
  "stat -c '%n %s' ($files names):$work/stat_all.sh" \
  -- -N --warmup 1
