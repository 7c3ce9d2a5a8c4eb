#!/usr/bin/env bash
# The checker fails a README whose block was changed by hand: one size in one block changed
# makes exactly that command fail, and the others still pass.
# Usage: detects_drift.sh PYTHON CHECKER README BUILD_DIR WORK_DIR [CHECKER OPTIONS...]
set -euo pipefail
python=$1 checker=$2 readme=$3 build=$4 work=$5
shift 5
drifted="$work/README.drifted.md"
sed 's/"value":1492}/"value":1493}/' "$readme" >"$drifted"
if cmp -s "$readme" "$drifted"; then
  echo "the README no longer shows the size 1492: change what this test alters" >&2
  exit 1
fi
summary=$("$python" "$checker" "$drifted" "$build" --source "$(dirname "$readme")" "$@" |
  tail -n 1) || true
[[ $summary =~ ^[0-9]+\ passed,\ 1\ failed$ ]] || { echo "checker said: $summary" >&2; exit 1; }
