#!/usr/bin/env bash
# quotamov against plain mv on the same files, paired round by round:
#   same fs:        10,000 and 100,000 bundles of 1 KiB, inbound and unpack on
#                   the work disk
#   disk -> tmpfs:  200 bundles of 1 MiB, unpack on a tmpfs (/dev/shm)
#   tmpfs -> disk:  200 bundles of 1 MiB, unpack on the work disk; quotamov's
#                   copies are on disk when it ends, mv's are not
#   crowded inbound: 1,000 bundles among 100,000 other files, same fs
# Prints per scenario the median time per bundle of each over ROUNDS rounds,
# the spread (lowest-highest ratio of the rounds), and quotamov's peak memory.
# Usage: bench/move_bench.sh [path/to/quotamov]
# Environment: WORK_DIR (scratch on the work disk, default under /var/tmp),
# SHM_DIR (default /dev/shm), ROUNDS (default 5), BIG_COUNT (default 100000).
set -euo pipefail

quotamov=${1:-$(dirname "$0")/../build/quotamov}
quotamov=$(realpath "$quotamov")
[[ -x $quotamov ]] || { echo "no quotamov at $quotamov: build it first" >&2; exit 2; }
rounds=${ROUNDS:-5}
big_count=${BIG_COUNT:-100000}
shm_root=${SHM_DIR:-/dev/shm}
limit=4294967295 # every bundle passes

work=$(mktemp -d "${WORK_DIR:-/var/tmp}/quotamov-bench-XXXXXX")
shm=$(mktemp -d "$shm_root/quotamov-bench-XXXXXX")
trap 'rm -rf "$work" "$shm"' EXIT

days=(su mo tu we th fr sa)

# Fills directory $1 with $2 bundles of $3 bytes spread over the weekdays
# (split writes all the files of one weekday in one process).
generate() {
  local dir=$1 count=$2 size=$3 i
  rm -rf "$dir"
  mkdir -p "$dir"
  for i in "${!days[@]}"; do
    local share=$(((count + 6 - i) / 7))
    ((share > 0)) || continue
    head -c $((share * size)) /dev/urandom |
      (cd "$dir" && split -b "$size" -a 7 -d --additional-suffix=".${days[i]}0" - "$i")
  done
}

# $2 files that are not bundles, added to directory $1.
add_clutter() {
  head -c $(($2 * 16)) /dev/zero | (cd "$1" && split -b 16 -a 7 -d --additional-suffix=".txt" - x)
}

count_bundles() { find "$1" -maxdepth 1 -type f -name '*.??0' | wc -l; }

# Runs "$@" once dirty data is written back, so that each pays only for its
# own flushes; prints the nanoseconds it took.
timed() {
  sync
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $((end - start))
}

run_quotamov() { (cd "$work/cwd" && "$quotamov" "$1" "$2" "$limit" </dev/null >/dev/null); }
# mv of the bundles alone, in as few processes as the argument space allows.
run_mv() { (cd "$1" && printf '%s\0' *.??0 | xargs -0 mv -t "$2" --); }

peak_kib() {
  if [[ -x /usr/bin/time ]]; then
    (cd "$work/cwd" && /usr/bin/time -f %M "$quotamov" "$1" "$2" "$limit" </dev/null 2>&1 >/dev/null | tail -1)
  else
    echo "?"
  fi
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One scenario: $1 label, $2 inbound, $3 unpack, $4 bundles, $5 size,
# $6 other files in the inbound, $7 a remark.
scenario() {
  local label=$1 inbound=$2 unpack=$3 count=$4 size=$5 clutter=$6 remark=${7:-}
  local q=() m=() ratios=() round
  for ((round = 1; round <= rounds; round++)); do
    generate "$inbound" "$count" "$size"
    ((clutter == 0)) || add_clutter "$inbound" "$clutter"
    rm -rf "$unpack" "$work/cwd"
    mkdir -p "$unpack" "$work/cwd"
    q+=("$(timed run_quotamov "$inbound" "$unpack")")
    [[ $(count_bundles "$unpack") -eq $count ]] || { echo "quotamov moved too few" >&2; exit 1; }

    generate "$inbound" "$count" "$size"
    ((clutter == 0)) || add_clutter "$inbound" "$clutter"
    rm -rf "$unpack"
    mkdir -p "$unpack"
    m+=("$(timed run_mv "$inbound" "$unpack")")
    [[ $(count_bundles "$unpack") -eq $count ]] || { echo "mv moved too few" >&2; exit 1; }
    ratios+=("$(awk -v a="${q[-1]}" -v b="${m[-1]}" 'BEGIN { printf "%.3f", a / b }')")
  done
  generate "$inbound" "$count" "$size"
  ((clutter == 0)) || add_clutter "$inbound" "$clutter"
  rm -rf "$unpack" "$work/cwd"
  mkdir -p "$unpack" "$work/cwd"
  local peak
  peak=$(peak_kib "$inbound" "$unpack")
  local mq mm lo hi
  mq=$(printf '%s\n' "${q[@]}" | median)
  mm=$(printf '%s\n' "${m[@]}" | median)
  lo=$(printf '%s\n' "${ratios[@]}" | sort -n | head -1)
  hi=$(printf '%s\n' "${ratios[@]}" | sort -n | tail -1)
  awk -v label="$label" -v q="$mq" -v m="$mm" -v n="$count" -v lo="$lo" -v hi="$hi" \
    -v peak="$peak" -v remark="$remark" 'BEGIN {
    printf "%-32s %10.1f %10.1f %7.2fx  %5.2f-%-5.2f %8s  %s\n", label, q / n / 1000, m / n / 1000,
      q / m, lo, hi, peak, remark }'
}

fs_of() { df -PT "$1" | awk 'NR == 2 { print $2 " (" $1 ")" }'; }

echo "quotamov: $quotamov"
echo "work disk: $work on $(fs_of "$work")"
echo "tmpfs:     $shm on $(fs_of "$shm")"
echo "median of $rounds paired rounds; time per bundle in microseconds"
printf "%-32s %10s %10s %8s  %-11s %8s\n" "scenario" "quotamov" "mv" "ratio" "spread" "peak KiB"
scenario "same fs: 10000 x 1 KiB" "$work/in" "$work/unpack" 10000 1024 0 \
  "quotamov flushes the directories at its end"
scenario "same fs: $big_count x 1 KiB" "$work/in" "$work/unpack" "$big_count" 1024 0
scenario "disk -> tmpfs: 200 x 1 MiB" "$work/in" "$shm/unpack" 200 $((1 << 20)) 0
scenario "tmpfs -> disk: 200 x 1 MiB" "$shm/in" "$work/unpack" 200 $((1 << 20)) 0 \
  "quotamov's copies are on disk, mv's are not"
scenario "1000 among $big_count others" "$work/in" "$work/unpack" 1000 1024 "$big_count"
