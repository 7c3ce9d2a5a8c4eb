# The preamble of the benchmark scripts: strict mode, the build they time, the programs they
# need, a work folder of their own and the core count that goes with every figure.
# A script sources it as: . "$(dirname "$(realpath "$0")")/../common.sh"
set -euo pipefail

# The root of this checkout.
checkout_root=$(cd "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/.." && pwd)

# The Release build to time: OSTREL_BUILD_DIR, else build/release in this checkout.
bench_build_dir() {
  echo "${OSTREL_BUILD_DIR:-$checkout_root/build/release}"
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

# bench_host_setup NAME: the start of a script that times the ostrel host. Sets `build` and
# `host`, checks that the host and hyperfine are there, makes the work folder NAME and points
# OSTREL_REGISTRY at a registry file of its own in it.
bench_host_setup() {
  build=$(bench_build_dir)
  host=$build/bin/ostrel
  bench_require "$host" "build the ostrel host in $build first"
  bench_require_hyperfine
  bench_work_dir "$1"
  export OSTREL_REGISTRY=$work/registry.reg
}

# Registers the service and the control of that build in that registry.
bench_register_libraries() {
  "$host" register "$build/lib/ostrel-scripting.so" "$build/lib/Quorvane.ocx" >/dev/null
}
