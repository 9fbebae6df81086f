#!/usr/bin/env bash
# What --verify adds to a run: COUNT ZIP bundles that unpack to 4 MiB each
# (deflated echomail-like text, about 170 KB as a file; the check inflates
# every member and compares its CRC-32), moved within the
# work disk (a rename, which reads nothing without the check) and from the
# work disk onto a tmpfs (a copy, which reads every bundle anyway), with and
# without --verify, the two sides alternating first round by round. Warm
# page cache. Prints per workload the median time per bundle of each side
# and what the check adds.
# Usage: bench/verify_bench.sh [path/to/quotamov]
# Environment: WORK_DIR (default /var/tmp), SHM_DIR (default /dev/shm),
# ROUNDS (default 5), COUNT (default 200).
set -euo pipefail
quotamov=$(realpath "${1:-$(dirname "$0")/../build/quotamov}")
[[ -x $quotamov ]] || { echo "no quotamov at $quotamov: build it first" >&2; exit 2; }
command -v zip >/dev/null || { echo "zip is not installed" >&2; exit 2; }
rounds=${ROUNDS:-5}
count=${COUNT:-200}
work=$(mktemp -d "${WORK_DIR:-/var/tmp}/quotamov-verify-XXXXXX")
shm=$(mktemp -d "${SHM_DIR:-/dev/shm}/quotamov-verify-XXXXXX")
trap 'rm -rf "$work" "$shm"' EXIT

# One bundle, copied COUNT times under the names of a week.
mkdir "$work/packet"
{ seq -f "AREA:FIDONET.TEST message %g from 2:5020/1 to All, Re: the quota" 1 1000000 || true; } |
  head -c $((4 << 20)) >"$work/packet/0000FFFE.PKT"
(cd "$work/packet" && zip -q -X ../bundle.zip 0000FFFE.PKT)
bundle_size=$(stat -c %s "$work/bundle.zip")
fill() {
  local dir=$1 i
  mkdir -p "$dir"
  for ((i = 0; i < count; i++)); do cp "$work/bundle.zip" "$(printf '%s/%08X.MO0' "$dir" "$i")"; done
}

# Seconds of one run from IN to OUT, with the options given.
run() {
  local in=$1 out=$2 start end
  shift 2
  start=$(date +%s.%N)
  (cd "$work" && "$quotamov" -q "$@" "$in" "$out" 4294967295) >/dev/null
  end=$(date +%s.%N)
  [[ -z $(ls "$in") ]] || { echo "a run left bundles" >&2; exit 1; }
  echo "$end - $start" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for workload in within across; do
  : >"$work/plain" && : >"$work/checked"
  for ((round = 0; round < rounds; round++)); do
    # Alternate which side runs first.
    sides=(plain checked)
    ((round % 2 == 0)) || sides=(checked plain)
    for side in "${sides[@]}"; do
      rm -rf "$work/in" "$work/out" "$shm/out"
      fill "$work/in"
      out=$work/out
      [[ $workload == across ]] && out=$shm/out
      mkdir -p "$out"
      options=()
      [[ $side == checked ]] && options=(--verify)
      run "$work/in" "$out" "${options[@]}" >>"$work/$side"
    done
  done
  plain=$(median <"$work/plain")
  checked=$(median <"$work/checked")
  printf '%-7s %d bundles of %d bytes: plain %.3f ms/bundle, --verify %.3f ms/bundle, adds %.3f ms/bundle (%.0f MB/s unpacked)\n' \
    "$workload" "$count" "$bundle_size" \
    "$(echo "$plain * 1000 / $count" | bc -l)" "$(echo "$checked * 1000 / $count" | bc -l)" \
    "$(echo "($checked - $plain) * 1000 / $count" | bc -l)" \
    "$(echo "4194304 * $count / ($checked - $plain) / 1000000" | bc -l)"
done
