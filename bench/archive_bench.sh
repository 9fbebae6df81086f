#!/usr/bin/env bash
# The archive readers on bundles larger than the tests': how long reading the
# directory and checking the whole bundle take, against `unzip -tqq` (which
# checks the same CRCs), and the peak memory of each (GNU time's maximum
# resident set, where /usr/bin/time is installed). Warm page cache: this
# measures the readers, not the disk.
# Usage: bench/archive_bench.sh
# Environment: WORK_DIR (default /var/tmp), SIZE_MIB (default 200),
# MEMBERS (default 20000).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${WORK_DIR:-/var/tmp}/quotamov-archive-XXXXXX")
trap 'rm -rf "$work"' EXIT
size_mib=${SIZE_MIB:-200}
members=${MEMBERS:-20000}

rooms=$work/include/transfer/rules
mkdir -p "$rooms"
ln -s "$here/src/transfer/rules/archive" "$rooms/archive"
c++ -O2 -std=c++20 -I"$work/include" "$here/bench/archive_probe.cpp" \
  "$here"/src/transfer/rules/archive/*.cpp -lz -o "$work/probe"

# Echomail-like text (compresses about four to one), in four members, and
# many small members.
mkdir "$work/big" "$work/many"
for part in 1 2 3 4; do
  { seq -f "AREA:FIDONET.TEST message %g from 2:5020/1 to All, Re: the quota" 1 100000000 || true; } |
    head -c $((size_mib << 18)) >"$work/big/part$part.pkt"
done
(cd "$work/big" && zip -q -X ../big.zip ./*.pkt)
(cd "$work/many" && for ((i = 0; i < members; i++)); do printf 'message %d\r\n' "$i" >"m$i.pkt"; done &&
  zip -q -X ../many.zip ./*.pkt)
cat "$work/big.zip" >/dev/null

timed() {
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f "%e s, %M KiB peak" "$@" 2>&1 >/dev/null | tail -1
  else
    local start
    start=$(date +%s.%N)
    "$@" >/dev/null
    echo "$(echo "$(date +%s.%N) - $start" | bc) s"
  fi
}

echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for archive in big many; do
  file=$work/$archive.zip
  echo "$archive.zip: $(stat -c %s "$file") bytes"
  echo "  readers (kind members unpacked directory-s verify-s verdict): $("$work/probe" "$file")"
  echo "  readers, whole run: $(timed "$work/probe" "$file")"
  echo "  unzip -tqq: $(timed unzip -tqq "$file")"
done
