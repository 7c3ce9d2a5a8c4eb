#!/usr/bin/env bash
# Builds everything and runs every test: a plain build with warnings as errors, then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of the fuzzers.
# Prints one line per test suite, each failure in full, and at the end where the builds are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "== descriptor owner"
scripts/check-descriptors.sh
echo "== include arrows"
python3 scripts/check-includes.py
jobs=$(nproc)
passed=0
skipped=0
failed=0

# One line per suite ("Suite.Test" names share the suite; other tests are suites of their own)
# from ctest's log, in the order the suites first appear.
summarise_suites() {
  awk '
    match($0, /Test +#[0-9]+: [^ ]+/) {
      name = substr($0, RSTART, RLENGTH); sub(/Test +#[0-9]+: /, "", name)
      suite = name; sub(/\..*/, "", suite)
      if (!(suite in seen)) { seen[suite] = 1; order[++n] = suite }
      if ($0 ~ / Passed +[0-9.]+ sec/) ok[suite]++
      else if ($0 ~ /\*\*\*Skipped /) skipped[suite]++
      else bad[suite]++
    }
    END {
      for (i = 1; i <= n; i++) {
        s = order[i]
        line = sprintf("  %-44s %4d passed", s, ok[s])
        if (skipped[s]) line = line sprintf(", %d skipped", skipped[s])
        if (bad[s]) line = line sprintf(", %d FAILED", bad[s])
        print line
      }
    }' "$1"
}

# What ctest printed besides its progress lines: the output of each failed test, in full.
print_failures() {
  awk '
    /^ *Start +[0-9]+:/ { next }
    / Passed +[0-9.]+ sec/ { next }
    /tests passed, [0-9]+ tests failed/ { exit }
    { print }' "$1"
}

for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  build_log="build/$preset/build.log"
  if ! cmake --build --preset "$preset" -j "$jobs" >"$build_log" 2>&1; then
    grep -E -B2 -A12 'error|FAILED' "$build_log" | head -200
    echo "$passed passed, 1 failed"
    exit 1
  fi
  echo "== $preset tests"
  log="build/$preset/ctest.log"
  status=0
  ctest --preset "$preset" -j "$jobs" >"$log" 2>&1 || status=$?
  summarise_suites "$log"
  summary=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$summary" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")
    # ctest counts a skipped test among the passed ones; here it is told apart.
    skips=$(grep -c '\*\*\*Skipped ' "$log" || true)
    passed=$((passed + total - bad - skips))
    skipped=$((skipped + skips))
    failed=$((failed + bad))
  fi
  if [ "$status" -ne 0 ]; then
    echo "== failures of the $preset tests (the whole log: $log)"
    print_failures "$log"
    echo "$passed passed, $((failed > 0 ? failed : 1)) failed"
    exit "$status"
  fi
done
if [ -x tests/fuzz/run-all.sh ]; then
  echo "== fuzzers (short run)"
  tests/fuzz/run-all.sh "${OSTREL_FUZZ_SECONDS:-5}"
fi
echo "== build folders (remove with: rm -rf build)"
du -sh build/* 2>/dev/null | sed 's/^/  /'
skip_note=""
[ "$skipped" -eq 0 ] || skip_note=" ($skipped skipped)"
echo "$passed passed, $failed failed$skip_note"
