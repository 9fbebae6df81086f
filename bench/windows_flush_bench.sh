#!/usr/bin/env bash
# What flushing costs the Windows build under Wine: runs of N small bundles
# from a tmpfs drive (U:) to a directory on the build's disk (its flushes
# are the disk's), timed. Compare builds (a variant without one of the
# flushes) by giving their build directories in turn.
#   bench/windows_flush_bench.sh BUILD_DIR [N]
# Needs root for the tmpfs.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
count=${2:-1000}
export WINEPREFIX=$build_dir/wine WINEDEBUG=-all
work=$(mktemp -d "$build_dir/flush-bench-XXXXXX")
drive=$WINEPREFIX/dosdevices/u:
cleanup() {
  rm -f "$drive"
  if mountpoint -q "$work/u"; then umount "$work/u"; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/u" "$work/out"
mount -t tmpfs -o size=256m tmpfs "$work/u"
ln -sfn "$work/u" "$drive"
wineserver -p 2>/dev/null || true
for round in 1 2 3; do
  rm -rf "$work/u/in" "$work/out"/* "$work/QUOTAMOV.LOG"
  mkdir "$work/u/in"
  for ((i = 1; i <= count; i++)); do printf '%04096d' "$i" >"$work/u/in/$(printf '%08x' "$i").mo0"; done
  start=$(date +%s.%N)
  (cd "$work" && wine "$build_dir/quotamov.exe" 'U:\in' out 100000000 >/dev/null)
  end=$(date +%s.%N)
  echo "round $round: $count bundles in $(echo "$end - $start" | bc) s"
done
