#!/usr/bin/env bash
# Builds the runtime's benchmarks in Release and reports medians of ten repetitions.
# Usage: bench/com/run.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target com_runtime_bench
echo "cores: $(nproc)"
"$build/bin/com_runtime_bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
  --benchmark_filter='.*' | grep -E 'median|Benchmark|^-'
