#!/usr/bin/env bash
# FileExist as a whole command (the ostrel host creating the control through the registry
# and calling the member) beside `stat` of the same file.
#   OSTREL_BUILD_DIR   a Release build root (default: build/release beside the sources)
. "$(dirname "$(realpath "$0")")/../common.sh"
bench_host_setup ostrel-exist-bench
bench_register_libraries
file=$work/a.txt
echo "some content" >"$file"

bench_print_cores
hyperfine -N --warmup 5 --runs 50 --export-json "$work/result.json" \
  "$host FileName=$file FileExist" "stat $file"
python3 - "$work/result.json" <<'PY'
import json, sys
ours, stat = json.load(open(sys.argv[1]))["results"]
print(f"{ours['command']}: median {ours['median']*1000:.2f} ms")
print(f"{stat['command']}: median {stat['median']*1000:.2f} ms")
print(f"ratio: {ours['median'] / stat['median']:.2f}x")
PY
