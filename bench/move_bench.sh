#!/usr/bin/env bash
# Time per bundle of quotamov against plain mv of the same files:
#   same filesystem:   10,000 small bundles, inbound and unpack on one disk
#   across filesystems:   200 bundles of 1 MiB, inbound on the work disk,
#                         unpack on a tmpfs (/dev/shm)
#   and, for comparison only, the other way round: unpack on the work disk,
#   where quotamov's flush of each copied bundle before deleting its source
#   costs a real disk write that mv does not make.
# Usage: bench/move_bench.sh [path/to/quotamov]
# Environment: WORK_DIR (scratch on the work disk, default: a new directory
# under /var/tmp), SHM_DIR (default /dev/shm), ROUNDS (default 3; the best
# round counts), SMALL_COUNT, LARGE_COUNT.
set -euo pipefail

quotamov=${1:-$(dirname "$0")/../build/quotamov}
quotamov=$(realpath "$quotamov")
[[ -x $quotamov ]] || { echo "no quotamov at $quotamov: build it first" >&2; exit 2; }
rounds=${ROUNDS:-3}
small_count=${SMALL_COUNT:-10000}
large_count=${LARGE_COUNT:-200}
shm_root=${SHM_DIR:-/dev/shm}
limit=4294967295 # every bundle passes

work=$(mktemp -d "${WORK_DIR:-/var/tmp}/quotamov-bench-XXXXXX")
shm=$(mktemp -d "$shm_root/quotamov-bench-XXXXXX")
trap 'rm -rf "$work" "$shm"' EXIT

days=(su mo tu we th fr sa)

# Fills directory $1 with $2 bundles of $3 bytes, spread over the weekdays,
# named like mail bundles (8 hex-like characters, weekday and a digit).
generate() {
  local dir=$1 count=$2 size=$3 i
  rm -rf "$dir"
  mkdir -p "$dir"
  for i in "${!days[@]}"; do
    local share=$(((count + 6 - i) / 7))
    ((share > 0)) || continue
    # split writes all the files of one weekday in one process.
    head -c $((share * size)) /dev/urandom |
      (cd "$dir" && split -b "$size" -a 7 -d --additional-suffix=".${days[i]}0" - "$i")
  done
}

count_files() { find "$1" -maxdepth 1 -type f -name '*[0-9]' | wc -l; }

now_ns() { date +%s%N; }

# Runs "$@" with dirty data written back first, so that the timed run pays
# only for its own flushes; prints the nanoseconds it took.
timed() {
  sync
  local start end
  start=$(now_ns)
  "$@"
  end=$(now_ns)
  echo $((end - start))
}

run_quotamov() { (cd "$work/cwd" && "$quotamov" "$1" "$2" "$limit" </dev/null >/dev/null); }
run_mv() { (cd "$1" && mv -- * "$2"/); }

# One scenario: $1 label, $2 inbound, $3 unpack, $4 count, $5 size.
scenario() {
  local label=$1 inbound=$2 unpack=$3 count=$4 size=$5
  local best_q='' best_m='' round ns
  for ((round = 1; round <= rounds; round++)); do
    generate "$inbound" "$count" "$size"
    rm -rf "$unpack" "$work/cwd"
    mkdir -p "$unpack" "$work/cwd"
    ns=$(timed run_quotamov "$inbound" "$unpack")
    [[ $(count_files "$unpack") -eq $count ]] || { echo "quotamov moved too few" >&2; exit 1; }
    [[ -z $best_q || $ns -lt $best_q ]] && best_q=$ns

    generate "$inbound" "$count" "$size"
    rm -rf "$unpack"
    mkdir -p "$unpack"
    ns=$(timed run_mv "$inbound" "$unpack")
    [[ $(count_files "$unpack") -eq $count ]] || { echo "mv moved too few" >&2; exit 1; }
    [[ -z $best_m || $ns -lt $best_m ]] && best_m=$ns
  done
  awk -v label="$label" -v q="$best_q" -v m="$best_m" -v n="$count" 'BEGIN {
    printf "%-34s %12.1f %12.1f %8.2fx\n", label, q / n / 1000, m / n / 1000, q / m }'
}

fs_of() { df -PT "$1" | awk 'NR == 2 { print $2 " (" $1 ")" }'; }

echo "quotamov: $quotamov"
echo "work disk: $work on $(fs_of "$work")"
echo "tmpfs:     $shm on $(fs_of "$shm")"
echo "best of $rounds rounds; time per bundle in microseconds"
printf "%-34s %12s %12s %9s\n" "scenario" "quotamov" "mv" "ratio"
scenario "same fs: $small_count x 512 B" "$work/in" "$work/unpack" "$small_count" 512
scenario "across fs: $large_count x 1 MiB" "$work/in" "$shm/unpack" "$large_count" $((1 << 20))
scenario "across fs, onto the disk (no aim)" "$shm/in" "$work/unpack" "$large_count" $((1 << 20))
