#!/usr/bin/env bash
# The dry run's names and destination paths are quoted exactly as
# `ls --quoting-style=shell-escape` quotes them, and a shell reads each line
# back into its fields, the name whole.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
ls --quoting-style=shell-escape -d / >/dev/null 2>&1 ||
  { echo "skipped: this ls has no --quoting-style=shell-escape"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d /tmp/quotamov-quoting-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The names ls is asked about, under the same relative paths as the lines'
# (each at most 8 characters before the dot, or it would be no bundle).
mkdir -p "$work/in" "$work/out" "$work/ls/out"
# shellcheck disable=SC2016 # the dollar and backquote are the names' own
names=('00ff0001.mo0' 'x 1 2.mo0' "it's.mo0" 'a$b`c.mo0' 'é ö.mo0' $'a\xffb.mo0' '"q".mo0'
  "it's \$x.mo0")
for name in "${names[@]}"; do
  printf '1234' >"$work/in/$name"
  touch "$work/ls/$name" "$work/ls/out/$name"
done
lines=$(cd "$work" && "$build_dir/quotamov" -n in out 1G)
for name in "${names[@]}"; do
  quoted=$(cd "$work/ls" && ls --quoting-style=shell-escape -d -- "$name")
  dest=$(cd "$work/ls" && ls --quoting-style=shell-escape -d -- "out/$name")
  grep -qxF "move $quoted 4 $dest" <<<"$lines" ||
    fail "no line 'move $quoted 4 $dest' in:
$lines"
done
# Read back by the shell: the second field of each line is a name in the inbound.
fields=()
while IFS= read -r line; do
  [[ $line == move\ * ]] || continue
  eval "fields=($line)"
  [[ ${#fields[@]} == 4 && -f $work/in/${fields[1]} && ${fields[3]} == "out/${fields[1]}" ]] ||
    fail "'$line' reads back as ${#fields[@]} fields: ${fields[*]}"
done <<<"$lines"
echo "ok"
