#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each one from its seed corpus, the given total time split among them.
#
#   tests/fuzz/run-all.sh SECONDS [JOBS]
#
# JOBS targets run at a time (default 1), each for SECONDS * JOBS / targets, so the whole run
# takes about SECONDS. New inputs go to build/fuzz/corpus/<target>/, never into the checkout;
# an input that breaks a target is kept as build/fuzz/findings/<target>-crash-*, and then the
# script fails. The last lines give each target's executions.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

total=${1:?usage: tests/fuzz/run-all.sh SECONDS [JOBS]}
jobs=${2:-1}
build=$root/build/fuzz

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset fuzz >/dev/null
fi
# The build's log is shown only when it fails.
build_log="$build/build.log"
mkdir -p "$build"
if ! cmake --build --preset fuzz --target ostrel_fuzzers -j "$(nproc)" >"$build_log" 2>&1; then
  cat "$build_log" >&2
  exit 1
fi

mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "run-all.sh: no fuzz targets were built" >&2
  exit 1
fi
each=$((total * jobs / ${#targets[@]}))
[ "$each" -ge 1 ] || each=1

logs=$build/fuzz-logs
mkdir -p "$logs" "$build/findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local binary=$1 name
  name=$(basename "$binary")
  name=${name#fuzz_}
  local work=$build/corpus/$name
  mkdir -p "$work"
  local seeds=$root/tests/fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=
  "$binary" -max_total_time="$each" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" "$work" $seeds >"$logs/$name.log" 2>&1
}

failed=()
pids=()
names=()
for binary in "${targets[@]}"; do
  run_one "$binary" &
  pids+=($!)
  names+=("$(basename "$binary")")
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    if ! wait "${pids[0]}"; then failed+=("${names[0]}"); fi
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then failed+=("${names[$i]}"); fi
done

for binary in "${targets[@]}"; do
  name=$(basename "$binary")
  name=${name#fuzz_}
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" | tail -1)
  printf '%-22s %12s executions\n' "$name" "${runs:-?}"
done

if [ "${#failed[@]}" -gt 0 ]; then
  for name in "${failed[@]}"; do
    echo "== finding in ${name#fuzz_} ($logs/${name#fuzz_}.log):" >&2
    tail -40 "$logs/${name#fuzz_}.log" >&2
  done
  exit 1
fi
