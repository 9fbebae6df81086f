#!/usr/bin/env bash
# Copies across filesystems with one thread against several: 200 bundles of
# 1 MiB from a tmpfs onto the work disk, committed as the program commits a
# batch (copy_workers_probe.cpp), paired round by round with the order
# alternating. Prints the median time of each, the ratio and its spread.
# Usage: bench/copy_workers.sh
# Environment: WORK_DIR (default /var/tmp), SHM_DIR (default /dev/shm),
# ROUNDS (default 9), WORKERS (default 4), COUNT (default 200).
set -euo pipefail

rounds=${ROUNDS:-9}
workers=${WORKERS:-4}
count=${COUNT:-200}
work=$(mktemp -d "${WORK_DIR:-/var/tmp}/quotamov-workers-XXXXXX")
shm=$(mktemp -d "${SHM_DIR:-/dev/shm}/quotamov-workers-XXXXXX")
trap 'rm -rf "$work" "$shm"' EXIT
c++ -O2 -std=c++20 -pthread "$(dirname "$0")/copy_workers_probe.cpp" -o "$work/probe"

one() {
  rm -rf "$shm/in" "$work/out"
  mkdir "$shm/in" "$work/out"
  head -c $((count << 20)) /dev/urandom | (cd "$shm/in" && split -b 1M -a 4 -d --additional-suffix=.su0 - 0)
  sync
  "$work/probe" "$shm/in" "$work/out" "$1"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
single=() several=() ratios=()
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2)); then
    single+=("$(one 1)")
    several+=("$(one "$workers")")
  else
    several+=("$(one "$workers")")
    single+=("$(one 1)")
  fi
  ratios+=("$(awk -v a="${several[-1]}" -v b="${single[-1]}" 'BEGIN { printf "%.3f", a / b }')")
done
a=$(printf '%s\n' "${single[@]}" | median)
b=$(printf '%s\n' "${several[@]}" | median)
awk -v a="$a" -v b="$b" -v w="$workers" -v n="$rounds" -v lo="$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)" \
  -v hi="$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)" 'BEGIN {
  printf "median of %d rounds: 1 thread %.0f ms, %d threads %.0f ms: %.2fx (rounds %.2f-%.2f)\n", n, a / 1000, w, b / 1000, b / a, lo, hi }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
