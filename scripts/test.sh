#!/usr/bin/env bash
# Builds everything and runs every test: a plain build with warnings as errors, then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
if [ -x tests/fuzz/run-all.sh ]; then
  echo "== fuzzers (short run)"
  tests/fuzz/run-all.sh "${OSTREL_FUZZ_SECONDS:-5}"
fi
