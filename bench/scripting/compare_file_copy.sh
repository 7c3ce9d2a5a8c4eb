#!/usr/bin/env bash
# CopyFile of one 1 GiB file against cp followed by sync, on every core and under
# taskset -c 0,1: alternating pairs (ROUNDS, default 7), medians. With XFS=1 (root, mkfs.xfs
# and loop devices) the same pair runs once more inside a loop-mounted XFS image, where both
# sides clone the file's extents instead of copying them.
#   usage: compare_file_copy.sh BUILD_DIR [WORK_DIR]; BUILD_DIR is a Release build
set -euo pipefail
build=$(realpath "${1:?usage: compare_file_copy.sh BUILD_DIR [WORK_DIR]}")
work=$(realpath "${2:-$(mktemp -d "${TMPDIR:-/tmp}/ostrel-filecopy-bench.XXXXXX")}")
here=$(dirname "$(realpath "$0")")
tool="$build/bin/fso_tool"
[ -x "$tool" ] || { echo "no $tool: build the target fso_tool first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install -y hyperfine)" >&2; exit 1; }
source "$here/../support/alternate.sh"
rounds=${ROUNDS:-7}
echo "cores: $(nproc)"

# pair FOLDER LABEL: times CopyFile and cp of FOLDER/big to FOLDER/big.copy, both synced.
pair() {
  local folder=$1 label=$2
  [ -f "$folder/big" ] || head -c $((1 << 30)) /dev/urandom >"$folder/big"
  sync
  local prepare="rm -f '$folder/big.copy' && sync"
  for pin in "" "taskset -c 0,1 "; do
    echo "CopyFile of 1 GiB vs cp && sync, $label${pin:+, taskset -c 0,1}"
    alternate "$rounds" \
      "CopyFile:$pin'$tool' copyfile '$folder/big' '$folder/big.copy'" \
      "cp && sync:${pin}sh -c \"cp '$folder/big' '$folder/big.copy' && sync\"" \
      -- --prepare "$prepare"
  done
  rm -f "$folder/big.copy"
}

pair "$work" "$(df --output=fstype "$work" | tail -1)"

if [ "${XFS:-0}" = 1 ]; then
  truncate -s 4G "$work/xfs.img"
  mkfs.xfs -q -f "$work/xfs.img"
  mkdir -p "$work/xfs"
  mount -o loop "$work/xfs.img" "$work/xfs"
  trap 'umount "$work/xfs"; rm -f "$work/xfs.img"' EXIT
  pair "$work/xfs" "loop-mounted XFS (extents shared)"
  rm -f "$work/xfs/big"
fi
