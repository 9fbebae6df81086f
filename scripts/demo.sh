#!/usr/bin/env bash
# Builds a sample inbound in the build directory and hands part of it over to
# an unpacking directory under a 50,000-byte limit.
set -euo pipefail
quotamov=$1
demo=$2
rm -rf "$demo"
mkdir -p "$demo/inbound" "$demo/unpack"
i=0
for ext in mo0 tu1 we2 th3 fr4 sa5 su6 MO7 sa0 tu2; do
  i=$((i + 1))
  head -c $((i * 3000)) /dev/urandom >"$demo/inbound/$(printf '00ff%04x' $i).$ext"
done
echo "inbound before:" && ls -l "$demo/inbound" | tail -n +2
cd "$demo"
status=0
"$quotamov" inbound unpack 50000 || status=$?
echo "exit code: $status"
echo "unpack after:" && ls -l unpack | tail -n +2
echo "QUOTAMOV.LOG:" && cat QUOTAMOV.LOG
exit "$status"
