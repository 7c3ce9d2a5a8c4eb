#!/usr/bin/env bash
# What a run of the ostrel host costs, phase by phase: starting the program, creating the
# control through the registry, and each further step, in text and in JSON, beside `stat`
# of the same file as the floor of any command that looks at a file.
#   OSTREL_BUILD_DIR   a Release build root (default: build/release beside the sources)
. "$(dirname "$(realpath "$0")")/../common.sh"
bench_host_setup ostrel-host-bench
export LC_ALL=C
bench_register_libraries
file=$work/a.txt
head -c 123456 /dev/zero >"$file"

# 100 file queries after one put, as a script.
script=$work/steps.txt
echo "FileName=$file" >"$script"
for _ in $(seq 10); do
  printf '%s\n' FileExist ShowSizeFile FileBt FName DriveFile FileType DataCreated \
    DataLastAccessed DateLastModified FileAttributesName >>"$script"
done

bench_print_cores
hyperfine -N --warmup 5 --runs 40 --export-json "$work/result.json" \
  "stat $file" \
  "$host --version" \
  "$host FileName=$file FName" \
  "$host --script $script" \
  "$host --json --script $script"
python3 - "$work/result.json" <<'PY'
import json, sys
stat, version, one, hundred, hundred_json = (
    x["median"] * 1000 for x in json.load(open(sys.argv[1]))["results"])
print(f"stat of the file:                    {stat:7.2f} ms")
print(f"ostrel --version (start and exit):   {version:7.2f} ms")
print(f"one put and one call (creation):     {one:7.2f} ms   {one / stat:5.1f}x stat")
print(f"one put and 100 calls, text:         {hundred:7.2f} ms")
print(f"one put and 100 calls, JSON:         {hundred_json:7.2f} ms")
print(f"each further call:                   {(hundred - one) / 99 * 1000:7.1f} us")
PY
