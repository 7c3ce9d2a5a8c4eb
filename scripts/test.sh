#!/usr/bin/env bash
# Builds everything and runs every test: a plain build with warnings as errors, then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
passed=0
failed=0
for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  log="build/$preset/ctest.log"
  status=0
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log" || status=$?
  summary=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$summary" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  [ "$status" -eq 0 ] || { echo "$passed passed, $((failed > 0 ? failed : 1)) failed"; exit "$status"; }
done
if [ -x tests/fuzz/run-all.sh ]; then
  echo "== fuzzers (short run)"
  tests/fuzz/run-all.sh "${OSTREL_FUZZ_SECONDS:-5}"
fi
echo "$passed passed, $failed failed"
