#!/usr/bin/env bash
# Every run of the service leaves exactly one summary line in the journal
# (see systemd_lib.sh), the one a terminal shows when the screen is given
# back: a run that moved a bundle and a run that moved nothing alike.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
"$build_dir/quotamov" --help 2>&1 | grep -q -- '--verbose' ||
  { echo "skipped: awaits the program's summary outside a terminal (-v/--verbose)"; exit 77; }
source "$(dirname "$0")/systemd_lib.sh"
fail() { echo "FAIL: $*"; exit 1; }
systemd_needs
systemd_prepare summary "$build_dir"
systemd_boot basic.target
in_ns sh -ec "head -c 500 /dev/urandom >/var/spool/ftn/inb/0000abcd.mo0
  chown $ftn_uid:$ftn_gid /var/spool/ftn/inb/0000abcd.mo0"
summaries() { journal quotamov.service | grep -c '^quotamov: moved ' || true; }
for run in 1 2; do
  result=$(run_service)
  [[ $result == "success 0" ]] || fail "run $run: $result"
  (($(summaries) == run)) || fail "after run $run, $(summaries) summary lines:
$(journal quotamov.service)"
done
journal quotamov.service | grep -q '^quotamov: moved 1 bundle' || fail "the first run's summary: $(journal quotamov.service)"
journal quotamov.service | grep -q '^quotamov: moved 0 bundles' || fail "the second run's summary: $(journal quotamov.service)"
echo "ok"
