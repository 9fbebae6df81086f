#!/usr/bin/env bash
# The log's time stamp is the local time of the run: with the clock fixed at
# five past midnight on 1 January 2000 every line begins "01-01-00 00:05".
set -euo pipefail
build_dir=$1
command -v faketime >/dev/null || { echo "SKIP: faketime is not installed"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/in" "$scratch/out" "$scratch/cwd"
printf 'first' >"$scratch/in/00FF0001.SU0"
printf 'second' >"$scratch/in/00ff0002.mo1"

check_run() {
  local zone=$1
  rm -f "$scratch/cwd/QUOTAMOV.LOG"
  mv "$scratch"/out/* "$scratch/in/" 2>/dev/null || true
  (cd "$scratch/cwd" &&
    TZ=$zone faketime '2000-01-01 00:05:00' "$build_dir/quotamov" "$scratch/in" "$scratch/out" 100 \
      </dev/null >/dev/null)
  # Two lines within the minute: the same stamp, in the order of the moves.
  local expected
  expected=$(printf '01-01-00 00:05 Moved file %s\r\n01-01-00 00:05 Moved file %s\r\n' \
    "$scratch/out/00FF0001.SU0" "$scratch/out/00ff0002.mo1")
  if [[ "$(cat "$scratch/cwd/QUOTAMOV.LOG")" != "$expected" ]]; then
    echo "FAIL (TZ=$zone): log is:"
    od -c "$scratch/cwd/QUOTAMOV.LOG"
    exit 1
  fi
}

check_run UTC0
# A zone far from UTC: the stamp is local time, not UTC.
check_run XYZ-9
