#!/usr/bin/env bash
# Whole commands around the library file: registering and unregistering Quorvane.ocx, and
# printing its type library, beside `nm -D` of the same file (reading its symbols only).
#   OSTREL_BUILD_DIR   a Release build root (default: build/release beside the sources)
. "$(dirname "$(realpath "$0")")/../common.sh"
bench_host_setup ostrel-registration-bench
library=$build/lib/Quorvane.ocx
bench_require "$library" "build Quorvane.ocx in $build first"

bench_print_cores
hyperfine -N --warmup 5 --runs 50 --export-json "$work/result.json" \
  "$host register $library" \
  "$host unregister $library" \
  "$host typelib $library" \
  "nm -D --defined-only $library"
python3 - "$work/result.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[-1]["median"]
for r in results:
    print(f"{r['command']}: median {r['median']*1000:.2f} ms ({r['median']/base:.2f}x nm)")
PY
