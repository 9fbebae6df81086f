#!/usr/bin/env bash
# Loose packets against bundles: one run (the dry run, then a real one) over
# COUNT empty packets named as tossers name them (eight hex digits), and the
# same over COUNT empty bundles, in a tmpfs, with a destination that holds
# COUNT packets of those names already, so that every packet goes under a
# fresh name. Prints the median time and peak memory of each over ROUNDS.
# Usage: bench/packets_bench.sh [path/to/quotamov]
# Environment: SHM_DIR (a tmpfs, default /dev/shm), COUNT (default 20000),
# ROUNDS (default 5).
set -euo pipefail

quotamov=$(realpath "${1:-$(dirname "$0")/../build/quotamov}")
[[ -x $quotamov ]] || { echo "no quotamov at $quotamov: build it first" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 2; }
count=${COUNT:-20000}
rounds=${ROUNDS:-5}
work=$(mktemp -d "${SHM_DIR:-/dev/shm}/quotamov-packets-XXXXXX")
trap 'rm -rf "$work"' EXIT

# NAME EXTENSION DIR: COUNT empty files NAME-numbered in DIR.
make_files() {
  mkdir -p "$3"
  (cd "$3" && seq -f "%08g" 1 "$count" | sed "s/\$/.$2/" | xargs touch)
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# LABEL EXTENSION OPTIONS...: the median seconds and KiB of ROUNDS runs.
measure() {
  local label=$1 extension=$2 times=() peaks=() round
  shift 2
  for ((round = 1; round <= rounds; round++)); do
    rm -rf "$work/in" "$work/out"
    make_files x "$extension" "$work/in"
    make_files x "$extension" "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/time" "$quotamov" -q "$@" "$work/in" "$work/out" 4294967295 \
      >/dev/null
    read -r seconds peak <"$work/time"
    times+=("$seconds")
    peaks+=("$peak")
  done
  printf '%-28s %8s s %8s KiB\n' "$label" "$(printf '%s\n' "${times[@]}" | median)" \
    "$(printf '%s\n' "${peaks[@]}" | median)"
}

(cd "$work" && measure "bundles, dry run" mo0 -n)
(cd "$work" && measure "packets, dry run" pkt -n --packets)
(cd "$work" && measure "bundles, moved" mo0)
(cd "$work" && measure "packets, moved" pkt --packets)
