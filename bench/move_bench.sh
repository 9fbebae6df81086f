#!/usr/bin/env bash
# quotamov against the commands a sysop would use instead and against three
# floors (bench/rename_floor.c: the least a durable rename mover does;
# bench/guarded_rename_floor.c: the least one with quotamov's guarantees
# does, its calls in quotamov's order; bench/copy_floor.c: the least a
# durable copier does), on the same files:
#   renames:  10,000 and BIG_COUNT bundles of 1 KiB, on the work disk and on a
#             tmpfs; mv and both rename floors
#   empty:    SCALE (1e3 to 1e6) empty bundles within a tmpfs; mv and both
#             rename floors; time, user time and peak memory per bundle
#   crowded:  1,000 bundles among BIG_COUNT other files on the work disk
#   copies:   tmpfs -> disk (200 x 1 MiB, 2,000 x 64 KiB, 20 x 50 MiB) and
#             disk -> tmpfs (200 x 1 MiB, 2,000 x 64 KiB); mv (then sync -f),
#             cp (sync -f, rm), rsync --remove-source-files (sync -f) and the
#             copy floor
#   sparse:   one bundle of 4.5 GiB holding 4 KiB, tmpfs -> disk; cp, sync -f,
#             rm
# Each round makes a fresh inbound for every side and runs the sides in an
# order rotated by one each round, so that no side always comes first or
# last. Every run must exit 0 and move every bundle; quotamov's runs must log
# one line per bundle. Prints, per workload and side, the median time and
# user time per bundle, quotamov's time over the side's (ratio of the
# medians), the spread (lowest-highest) of the per-round ratios and the
# median peak memory; then the empty-bundle scale.
# Usage: bench/move_bench.sh [path/to/quotamov]
# Environment: WORK_DIR (scratch on the work disk, default /var/tmp), SHM_DIR
# (a tmpfs, default /dev/shm), ROUNDS (default 7), BIG_COUNT (default
# 100000), SCALE (default "1000 10000 100000 1000000"), HUGE_ROUNDS (rounds
# at the largest count of SCALE, default ROUNDS), ONLY (run only the
# workloads whose label holds this text), COMPARE (another quotamov build,
# run as one more side of every workload), CC (default cc).
set -euo pipefail

quotamov=$(realpath "${1:-$(dirname "$0")/../build/quotamov}")
[[ -x $quotamov ]] || { echo "no quotamov at $quotamov: build it first" >&2; exit 2; }
compare=${COMPARE:+$(realpath "$COMPARE")}
[[ -z $compare || -x $compare ]] || { echo "no program at COMPARE=$COMPARE" >&2; exit 2; }
rounds=${ROUNDS:-7}
big_count=${BIG_COUNT:-100000}
read -r -a scale <<<"${SCALE:-1000 10000 100000 1000000}"
huge_rounds=${HUGE_ROUNDS:-$rounds}
only=${ONLY:-}
limit=4294967295 # every bundle passes
bench_dir=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${WORK_DIR:-/var/tmp}/quotamov-bench-XXXXXX")
shm=$(mktemp -d "${SHM_DIR:-/dev/shm}/quotamov-bench-XXXXXX")
trap 'rm -rf "$work" "$shm"' EXIT
mkdir -p "$work/cwd" "$work/bin"

# The floors and the runner, built here, not part of the program.
for tool in rename_floor guarded_rename_floor copy_floor measure; do
  "${CC:-cc}" -O2 -Wall -Wextra -pthread -o "$work/bin/$tool" "$bench_dir/$tool.c"
done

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

# A fresh inbound $2 and an empty unpack $3 for workload kind $1.
prepare() {
  local kind=$1 inbound=$2 unpack=$3 count=$4 size=$5
  rm -rf "$inbound" "$unpack" "$work/cwd"
  mkdir -p "$inbound" "$unpack" "$work/cwd"
  case $kind in
    random) random_bundles "$inbound" "$count" "$size" ;;
    crowded) random_bundles "$inbound" "$count" "$size" && clutter "$inbound" "$big_count" ;;
    empty) empty_bundles "$inbound" "$count" ;;
    sparse) sparse_bundle "$inbound" ;;
  esac
}

# The peers, as bash -c scripts of the inbound ($1) and unpack ($2): the
# bundles alone, in as few processes as the argument space allows.
bundles='printf "%s\0" *.??0'
declare -A peer_script=(
  [mv]="cd \"\$1\" && $bundles | xargs -0 mv -t \"\$2\" --"
  [mv+sync]="cd \"\$1\" && $bundles | xargs -0 mv -t \"\$2\" -- && sync -f \"\$2\""
  [cp+sync+rm]="cd \"\$1\" && $bundles | xargs -0 cp -t \"\$2\" -- && sync -f \"\$2\" && $bundles | xargs -0 rm --"
  [rsync+sync]="cd \"\$1\" && $bundles | rsync -a --remove-source-files --from0 --files-from=- ./ \"\$2\"/ && sync -f \"\$2\""
)

# Runs side $1 on inbound $2 and unpack $3 of $4 bundles after dirty data is
# written back (so that each pays only for its own flushes), checks it, and
# prints "wall_ns user_us sys_us peak_kib".
run_side() {
  local side=$1 inbound=$2 unpack=$3 count=$4 status=0
  local figures=$work/figures
  sync
  case $side in
    quotamov | compare)
      local program=$quotamov
      [[ $side == quotamov ]] || program=$compare
      # The log goes into a scratch directory on the work disk, as a sysop's.
      (cd "$work/cwd" && exec "$work/bin/measure" "$figures" "$program" "$inbound" "$unpack" "$limit" \
        </dev/null >/dev/null) || status=$?
      ;;
    rename-floor | copy-floor)
      "$work/bin/measure" "$figures" "$work/bin/${side/-/_}" "$inbound" "$unpack" || status=$?
      ;;
    guarded-floor)
      # Its log where quotamov's goes.
      "$work/bin/measure" "$figures" "$work/bin/guarded_rename_floor" "$inbound" "$unpack" \
        "$work/cwd/FLOOR.LOG" || status=$?
      ;;
    *) "$work/bin/measure" "$figures" bash -c "${peer_script[$side]}" _ "$inbound" "$unpack" || status=$? ;;
  esac
  ((status == 0)) || { echo "$side exited $status" >&2; exit 1; }
  local moved left
  moved=$(count_bundles "$unpack")
  left=$(count_bundles "$inbound")
  ((moved == count && left == 0)) || { echo "$side moved $moved of $count, left $left" >&2; exit 1; }
  if [[ $side == quotamov || $side == compare ]]; then
    local logged
    logged=$(grep -c ' Moved file ' "$work/cwd/QUOTAMOV.LOG" || true)
    ((logged == count)) || { echo "$side logged $logged moves of $count" >&2; exit 1; }
  elif [[ $side == guarded-floor ]]; then
    local lines
    lines=$(grep -c ' Moved file ' "$work/cwd/FLOOR.LOG" || true)
    ((lines == count)) || { echo "$side logged $lines moves of $count" >&2; exit 1; }
  fi
  cat "$figures"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
lowest() { sort -g | head -1; }
highest() { sort -g | tail -1; }

scale_lines=()

# One workload: $1 label, $2 kind of inbound, $3 inbound, $4 unpack,
# $5 bundles, $6 size, $7 rounds, then the sides beside quotamov.
workload() {
  local label=$1 kind=$2 inbound=$3 unpack=$4 count=$5 size=$6 n=$7
  shift 7
  [[ -z $only || $label == *$only* ]] || return 0
  local sides=(quotamov ${compare:+compare} "$@")
  local k=${#sides[@]} round i
  declare -A wall=() user=() peak=() ratios=() this=()
  for ((round = 0; round < n; round++)); do
    for ((i = 0; i < k; i++)); do
      local side=${sides[(i + round) % k]} w u m
      prepare "$kind" "$inbound" "$unpack" "$count" "$size"
      read -r w u _ m < <(run_side "$side" "$inbound" "$unpack" "$count")
      [[ -n $m ]] || exit 1
      this[$side]=$w
      wall[$side]+="$w "
      user[$side]+="$u "
      peak[$side]+="$m "
    done
    for side in "${sides[@]:1}"; do
      ratios[$side]+="$(awk -v a="${this[quotamov]}" -v b="${this[$side]}" 'BEGIN { printf "%.3f", a / b }') "
    done
  done
  rm -rf "$inbound" "$unpack"
  local mq
  mq=$(tr ' ' '\n' <<<"${wall[quotamov]}" | grep . | median)
  for side in "${sides[@]}"; do
    local mw mu mm lo=1 hi=1
    mw=$(tr ' ' '\n' <<<"${wall[$side]}" | grep . | median)
    mu=$(tr ' ' '\n' <<<"${user[$side]}" | grep . | median)
    mm=$(tr ' ' '\n' <<<"${peak[$side]}" | grep . | median)
    if [[ $side != quotamov ]]; then
      lo=$(tr ' ' '\n' <<<"${ratios[$side]}" | grep . | lowest)
      hi=$(tr ' ' '\n' <<<"${ratios[$side]}" | grep . | highest)
    fi
    awk -v label="$label" -v side="$side" -v r="$n" -v n="$count" -v w="$mw" -v q="$mq" \
      -v u="$mu" -v m="$mm" -v lo="$lo" -v hi="$hi" 'BEGIN {
      printf "%-38s %-13s %2d %10.0f %10.2f %10.2f %6.2fx  %5.2f-%-5.2f %8d\n", label, side, r,
        w / 1e6, w / n / 1000, u / n, q / w, lo, hi, m }'
    [[ $kind != empty ]] || scale_lines+=("$side $count $mw $mu $mm")
  done
}

fs_of() { df -PT "$1" | awk 'NR == 2 { print $2 " (" $1 ")" }'; }

echo "quotamov:  $quotamov"
[[ -z $compare ]] || echo "compare:   $compare"
echo "work disk: $work on $(fs_of "$work")"
echo "tmpfs:     $shm on $(fs_of "$shm")"
echo "machine:   $(nproc) cores; $(uptime)"
echo "median of the rounds; ms the run, us a bundle (time, user time), quotamov's time over"
echo "the side's (ratio of the medians) and the spread of the rounds' ratios, peak KiB"
printf "%-38s %-13s %2s %10s %10s %10s %7s  %-11s %8s\n" workload side n ms us/bundle \
  user-us "q/side" spread "peak KiB"
renames=(mv rename-floor guarded-floor)
copies=(mv+sync cp+sync+rm rsync+sync copy-floor)
workload "renames, disk, 10000 x 1 KiB" random "$work/in" "$work/unpack" 10000 1024 "$rounds" "${renames[@]}"
workload "renames, disk, $big_count x 1 KiB" random "$work/in" "$work/unpack" "$big_count" 1024 "$rounds" "${renames[@]}"
workload "renames, tmpfs, 10000 x 1 KiB" random "$shm/in" "$shm/unpack" 10000 1024 "$rounds" "${renames[@]}"
workload "renames, tmpfs, $big_count x 1 KiB" random "$shm/in" "$shm/unpack" "$big_count" 1024 "$rounds" "${renames[@]}"
workload "crowded, disk, 1000 among $big_count" crowded "$work/in" "$work/unpack" 1000 1024 "$rounds" "${renames[@]}"
largest=${scale[-1]}
for count in "${scale[@]}"; do
  n=$rounds
  ((count != largest)) || n=$huge_rounds
  workload "empty, tmpfs, $count" empty "$shm/in" "$shm/unpack" "$count" 0 "$n" "${renames[@]}"
done
workload "copies, tmpfs -> disk, 200 x 1 MiB" random "$shm/in" "$work/unpack" 200 $((1 << 20)) "$rounds" "${copies[@]}"
workload "copies, tmpfs -> disk, 2000 x 64 KiB" random "$shm/in" "$work/unpack" 2000 $((64 << 10)) "$rounds" "${copies[@]}"
workload "copies, tmpfs -> disk, 20 x 50 MiB" random "$shm/in" "$work/unpack" 20 $((50 << 20)) "$rounds" "${copies[@]}"
workload "copies, disk -> tmpfs, 200 x 1 MiB" random "$work/in" "$shm/unpack" 200 $((1 << 20)) "$rounds" "${copies[@]}"
workload "copies, disk -> tmpfs, 2000 x 64 KiB" random "$work/in" "$shm/unpack" 2000 $((64 << 10)) "$rounds" "${copies[@]}"
workload "sparse 4.5 GiB, tmpfs -> disk" sparse "$shm/in" "$work/unpack" 1 0 "$rounds" cp+sync+rm
echo "after:     $(uptime)"

# The scale: time and user time per bundle at each count, and the peak
# memory each inbound entry costs beyond the smallest run's.
if ((${#scale_lines[@]} > 1)); then
  echo "empty bundles, tmpfs: us a bundle (user us) at each count; peak memory beyond the smallest"
  printf '%s\n' "${scale_lines[@]}" | awk '
    { side = $1; n = $2; if (!(side in base_n)) { base_n[side] = n; base_m[side] = $5; order[++sides] = side }
      text[side] = text[side] sprintf("  %d: %.2f (%.2f)", n, $3 / n / 1000, $4 / n)
      if (n == 10000) user10k[side] = $4 / n
      last_n[side] = n; last_m[side] = $5; last_u[side] = $4 / n }
    END { for (i = 1; i <= sides; i++) { s = order[i]
      printf "%-12s%s\n", s, text[s]
      extra = last_n[s] > base_n[s] ? (last_m[s] - base_m[s]) * 1024 / (last_n[s] - base_n[s]) : 0
      printf "%-12s  peak %d KiB at %d, %d KiB at %d: %.0f bytes an entry beyond that", "", base_m[s],
        base_n[s], last_m[s], last_n[s], extra
      if (s in user10k && user10k[s] > 0) printf "; user time a bundle at %d over that at 10000: %.2fx", last_n[s], last_u[s] / user10k[s]
      printf "\n" } }'
fi
