#!/usr/bin/env bash
# Builds the runtime's benchmarks in Release and reports medians of ten repetitions.
# Usage: bench/com/run.sh [build-folder]
. "$(dirname "$(realpath "$0")")/../common.sh"
build="${1:-$checkout_root/build-bench}"
cmake -S "$checkout_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target com_runtime_bench
bench_print_cores
"$build/bin/com_runtime_bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
  --benchmark_filter='.*' | grep -E 'median|Benchmark|^-'
