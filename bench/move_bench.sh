#!/usr/bin/env bash
# quotamov against the fair peer for each workload, on the same files, paired
# round by round with the order alternating (odd rounds quotamov first, even
# rounds the peer first), so that neither always meets a warmer page cache:
#   same fs:         10,000 and 100,000 bundles of 1 KiB on the work disk: mv
#   tmpfs:           10,000 bundles of 1 KiB within a tmpfs, log on disk: mv
#   disk -> tmpfs:   200 bundles of 1 MiB: mv
#   tmpfs -> disk:   200 bundles of 1 MiB: mv, then sync -f of the unpack
#                    directory (quotamov's copies are on disk when it ends)
#   sparse:          one bundle of 4.5 GiB holding 4 KiB of data, tmpfs to
#                    disk: cp --sparse=auto, sync -f, rm
#   crowded inbound: 1,000 bundles among 100,000 other files, same fs: mv
#   empty bundles:   100,000 and 1,000,000 empty bundles within a tmpfs: mv;
#                    time per bundle for linearity, peak memory per entry
# Prints per workload the median time per bundle of each, the ratio of the
# medians, the spread (lowest-highest) of the per-round ratios and both peak
# memories, and the machine's load before and after.
# Usage: bench/move_bench.sh [path/to/quotamov]
# Environment: WORK_DIR (scratch on the work disk, default /var/tmp), SHM_DIR
# (a tmpfs, default /dev/shm), ROUNDS (default 7), BIG_COUNT (default 100000),
# HUGE_COUNT (default 1000000), HUGE_ROUNDS (default ROUNDS), ONLY (a pattern:
# run only the workloads whose label matches), COMPARE (another quotamov
# build: tmpfs -> disk is also run paired against it).
set -euo pipefail

quotamov=${1:-$(dirname "$0")/../build/quotamov}
quotamov=$(realpath "$quotamov")
[[ -x $quotamov ]] || { echo "no quotamov at $quotamov: build it first" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs GNU time (/usr/bin/time) for the peak memory" >&2; exit 2; }
rounds=${ROUNDS:-7}
big_count=${BIG_COUNT:-100000}
huge_count=${HUGE_COUNT:-1000000}
huge_rounds=${HUGE_ROUNDS:-$rounds}
only=${ONLY:-}
compare=${COMPARE:+$(realpath "$COMPARE")}
shm_root=${SHM_DIR:-/dev/shm}
limit=4294967295 # every bundle passes; the first is always taken

work=$(mktemp -d "${WORK_DIR:-/var/tmp}/quotamov-bench-XXXXXX")
shm=$(mktemp -d "$shm_root/quotamov-bench-XXXXXX")
trap 'rm -rf "$work" "$shm"' EXIT
mkdir -p "$work/cwd"

days=(su mo tu we th fr sa)

# Fills directory $1 with $2 bundles of $3 bytes spread over the weekdays
# (split writes all the files of one weekday in one process).
random_bundles() {
  local dir=$1 count=$2 size=$3 i
  for i in "${!days[@]}"; do
    local share=$(((count + 6 - i) / 7))
    ((share > 0)) || continue
    head -c $((share * size)) /dev/urandom |
      (cd "$dir" && split -b "$size" -a 7 -d --additional-suffix=".${days[i]}0" - "$i")
  done
}

empty_bundles() { (cd "$1" && seq 0 $(($2 - 1)) | awk '{ printf "%08x.mo0\n", $1 }' | xargs touch); }

# 4.5 GiB long, 4 KiB of data in the middle.
sparse_bundle() {
  truncate -s 4608M "$1/0000abcd.su0"
  head -c 4096 /dev/urandom | dd of="$1/0000abcd.su0" bs=4096 seek=500000 conv=notrunc status=none
}

clutter() { head -c $(($2 * 16)) /dev/zero | (cd "$1" && split -b 16 -a 7 -d --additional-suffix=".txt" - x); }

count_bundles() { find "$1" -maxdepth 1 -type f -name '*.??0' | wc -l; }

# The sides of a pair: $1 inbound, $2 unpack.
side_quotamov() { (cd "$work/cwd" && "$quotamov" "$1" "$2" "$limit" </dev/null >/dev/null); }
# mv of the bundles alone, in as few processes as the argument space allows.
side_mv() { (cd "$1" && printf '%s\0' *.??0 | xargs -0 mv -t "$2" --); }
side_mv_sync() { side_mv "$@" && sync -f "$2"; }
side_compare() { (cd "$work/cwd" && "$compare" "$1" "$2" "$limit" </dev/null >/dev/null); }
side_cp_sparse() {
  (cd "$1" && printf '%s\0' *.??0 | xargs -0 cp --sparse=auto -t "$2" --) && sync -f "$2" &&
    (cd "$1" && printf '%s\0' *.??0 | xargs -0 rm --)
}

# A fresh inbound $2 and an empty unpack $3 for workload $1.
prepare() {
  local kind=$1 inbound=$2 unpack=$3 count=$4 size=$5
  rm -rf "$inbound" "$unpack" "$work/cwd"/*
  mkdir -p "$inbound" "$unpack"
  case $kind in
    random) random_bundles "$inbound" "$count" "$size" ;;
    crowded) random_bundles "$inbound" "$count" "$size" && clutter "$inbound" "$big_count" ;;
    empty) empty_bundles "$inbound" "$count" ;;
    sparse) sparse_bundle "$inbound" ;;
  esac
}

# Runs side $1 on $2 $3 after dirty data is written back, so that each pays
# only for its own flushes; prints the nanoseconds it took.
timed() {
  sync
  local start end
  start=$(date +%s%N)
  "$1" "$2" "$3"
  end=$(date +%s%N)
  echo $((end - start))
}

peak_kib() { /usr/bin/time -f %M bash -c "$(declare -f "$1" side_mv); quotamov='$quotamov' compare='$compare' limit=$limit work='$work'; $1 '$2' '$3'" 2>&1 >/dev/null | tail -1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

results=()

# One workload: $1 label, $2 kind of inbound, $3 inbound, $4 unpack,
# $5 bundles, $6 size, $7 the peer's side, $8 rounds.
workload() {
  local label=$1 kind=$2 inbound=$3 unpack=$4 count=$5 size=$6 peer=$7 n=${8:-$rounds}
  [[ -z $only || $label == *$only* ]] || return 0
  local q=() p=() ratios=() round side
  for ((round = 1; round <= n; round++)); do
    local order=(side_quotamov "$peer")
    ((round % 2)) || order=("$peer" side_quotamov)
    for side in "${order[@]}"; do
      prepare "$kind" "$inbound" "$unpack" "$count" "$size"
      local t
      t=$(timed "$side" "$inbound" "$unpack")
      [[ $(count_bundles "$unpack") -eq $count ]] || { echo "$label: $side moved too few" >&2; exit 1; }
      if [[ $side == side_quotamov ]]; then q+=("$t"); else p+=("$t"); fi
    done
    ratios+=("$(awk -v a="${q[-1]}" -v b="${p[-1]}" 'BEGIN { printf "%.3f", a / b }')")
  done
  prepare "$kind" "$inbound" "$unpack" "$count" "$size"
  local peak_q peak_p
  peak_q=$(peak_kib side_quotamov "$inbound" "$unpack")
  prepare "$kind" "$inbound" "$unpack" "$count" "$size"
  peak_p=$(peak_kib "$peer" "$inbound" "$unpack")
  rm -rf "$inbound" "$unpack"
  local mq mp lo hi
  mq=$(printf '%s\n' "${q[@]}" | median)
  mp=$(printf '%s\n' "${p[@]}" | median)
  lo=$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)
  hi=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)
  local line
  line=$(awk -v label="$label" -v q="$mq" -v p="$mp" -v n="$count" -v lo="$lo" -v hi="$hi" \
    -v pq="$peak_q" -v pp="$peak_p" -v peer="${peer#side_}" -v r="$n" 'BEGIN {
    printf "%-30s %-9s %3d %11.2f %11.2f %6.2fx  %5.2f-%-5.2f %9s %9s\n", label, peer, r,
      q / n / 1000, p / n / 1000, q / p, lo, hi, pq, pp }')
  echo "$line"
  results+=("$label $mq $peak_q")
}

fs_of() { df -PT "$1" | awk 'NR == 2 { print $2 " (" $1 ")" }'; }

echo "quotamov:  $quotamov"
[[ -z $compare ]] || echo "compare:   $compare"
echo "work disk: $work on $(fs_of "$work")"
echo "tmpfs:     $shm on $(fs_of "$shm")"
echo "machine:   $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "median of paired rounds, order alternating; time per bundle in microseconds; peaks in KiB"
printf "%-30s %-9s %3s %11s %11s %7s  %-11s %9s %9s\n" "workload" "peer" "n" "quotamov" "peer" \
  "ratio" "spread" "peak q" "peak peer"
workload "same fs: 10000 x 1 KiB" random "$work/in" "$work/unpack" 10000 1024 side_mv
workload "same fs: $big_count x 1 KiB" random "$work/in" "$work/unpack" "$big_count" 1024 side_mv
workload "tmpfs: 10000 x 1 KiB" random "$shm/in" "$shm/unpack" 10000 1024 side_mv
workload "disk -> tmpfs: 200 x 1 MiB" random "$work/in" "$shm/unpack" 200 $((1 << 20)) side_mv
workload "tmpfs -> disk: 200 x 1 MiB" random "$shm/in" "$work/unpack" 200 $((1 << 20)) side_mv_sync
[[ -z $compare ]] ||
  workload "tmpfs -> disk, against COMPARE" random "$shm/in" "$work/unpack" 200 $((1 << 20)) side_compare
workload "sparse 4.5 GiB, tmpfs -> disk" sparse "$shm/in" "$work/unpack" 1 0 side_cp_sparse
workload "1000 among $big_count others" crowded "$work/in" "$work/unpack" 1000 1024 side_mv
workload "tmpfs: $big_count empty" empty "$shm/in" "$shm/unpack" "$big_count" 0 side_mv
workload "tmpfs: $huge_count empty" empty "$shm/in" "$shm/unpack" "$huge_count" 0 side_mv "$huge_rounds"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Linearity and memory per inbound entry, from the two empty workloads.
small="" large=""
for r in "${results[@]}"; do
  case $r in
    "tmpfs: $big_count empty "*) small=${r##*empty } ;;
    "tmpfs: $huge_count empty "*) large=${r##*empty } ;;
  esac
done
if [[ -n $small && -n $large ]]; then
  read -r t1 m1 <<<"$small"
  read -r t2 m2 <<<"$large"
  awk -v t1="$t1" -v t2="$t2" -v m1="$m1" -v m2="$m2" -v n1="$big_count" -v n2="$huge_count" 'BEGIN {
    printf "empty bundles: %.2f us a bundle at %d, %.2f at %d (%.2fx); %.0f bytes of peak memory an inbound entry\n",
      t1 / n1 / 1000, n1, t2 / n2 / 1000, n2, (t2 / n2) / (t1 / n1), (m2 - m1) * 1024 / (n2 - n1) }'
fi
