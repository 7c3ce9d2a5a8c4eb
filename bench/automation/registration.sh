#!/usr/bin/env bash
# Whole commands around the library file: registering and unregistering Quorvane.ocx, and
# printing its type library, beside `nm -D` of the same file (reading its symbols only).
#   OSTREL_BUILD_DIR   a Release build root (default: build/release beside the sources)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${OSTREL_BUILD_DIR:-$here/../../build/release}
host=$build/bin/ostrel
library=$build/lib/Quorvane.ocx
[ -x "$host" ] && [ -f "$library" ] || { echo "build ostrel and Quorvane.ocx in $build first" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install -y hyperfine)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-registration-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export OSTREL_REGISTRY=$work/registry.reg

echo "cores: $(nproc)"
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
