# alternate ROUNDS NAME:COMMAND... -- [hyperfine options]: runs the commands in turn, once
# each per round, so that every round is one set of alternating runs under the same load; the
# order turns by one each round, so that no command always runs first (the first run of a
# hyperfine process is the slowest). Prints each command's median over the rounds and the
# first one's ratio to each other's, with the load average before the first round and after
# the last.
# Sourced by the side-by-side scripts; needs hyperfine and python3.
alternate() {
  local rounds=$1
  shift
  local commands=() options=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do commands+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  options=("$@")
  local out
  out=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-alternate-XXXXXX")
  local n=${#commands[@]} names=()
  for c in "${commands[@]}"; do names+=("${c%%:*}"); done
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  for ((i = 1; i <= rounds; i++)); do
    local args=()
    for ((k = 0; k < n; k++)); do
      local c=${commands[$(((k + i) % n))]}
      args+=(-n "${c%%:*}" "${c#*:}")
    done
    hyperfine --style none --runs 1 "${options[@]}" --export-json "$out/$i.json" "${args[@]}" \
      >/dev/null
  done
  echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
  python3 - "$out" "$rounds" "${names[@]}" <<'PY'
import json, statistics, sys
out, rounds, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
times = {}
for i in range(1, rounds + 1):
    for r in json.load(open(f"{out}/{i}.json"))["results"]:
        times.setdefault(r["command"], []).append(r["times"][0])
medians = {name: statistics.median(times[name]) for name in names}
for name in names:
    print(f"  {name:28} median {medians[name] * 1000:9.1f} ms over {len(times[name])} runs")
ours = names[0]
for name in names[1:]:
    ratio = medians[ours] / medians[name]
    print(f"  {ours} takes {ratio:.2f} of {name} ({1 / ratio:.2f} times as fast)")
    each = [t / o for t, o in zip(times[ours], times[name])]
    print(f"    round by round: {' '.join(f'{r:.2f}' for r in each)} (worst {max(each):.2f})")
PY
  rm -rf "$out"
}
