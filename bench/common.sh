# The preamble of the benchmark scripts: strict mode, the build they time, the programs they
# need, a work folder of their own and the core count that goes with every figure.
# A script sources it as: . "$(dirname "$(realpath "$0")")/../common.sh"
set -euo pipefail

bench_root=$(cd "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/.." && pwd)

# The Release build to time: OSTREL_BUILD_DIR, else build/release in this checkout.
bench_build_dir() {
  echo "${OSTREL_BUILD_DIR:-$bench_root/build/release}"
}

# bench_require PATH MESSAGE: stops with status 2 and MESSAGE unless PATH exists.
bench_require() {
  [ -e "$1" ] || { echo "$2" >&2; exit 2; }
}

bench_require_hyperfine() {
  command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install -y hyperfine)" >&2; exit 2; }
}

# bench_work_dir NAME: sets `work` to a fresh folder under TMPDIR, removed when the script exits.
bench_work_dir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

bench_print_cores() {
  echo "cores: $(nproc)"
}
