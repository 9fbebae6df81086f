#!/bin/bash
# Runs an end-to-end script and, when it skips (exit 77), keeps the reason it
# gave (its last line that speaks of skipping, else its last line) where the
# report at the end of the ctest run finds it.
# Usage: noting_skips.sh NOTES_DIR TEST_NAME SCRIPT [ARGUMENT...]
notes=$1 name=$2 script=$3
shift 3
output=$(mktemp)
trap 'rm -f "$output"' EXIT
bash "$script" "$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
if ((status == 77)) && [[ -d $notes ]]; then
  reason=$(grep -i 'skip' "$output" | tail -n 1)
  [[ -n $reason ]] || reason=$(grep -v '^[[:space:]]*$' "$output" | tail -n 1)
  printf '%s: %s\n' "$name" "${reason:-no reason given}" >"$notes/$name"
fi
exit "$status"
