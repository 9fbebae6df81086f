#!/usr/bin/env bash
# A trial of quotamov.path under a real systemd, set up as the tests set it
# up (tests/e2e/systemd_lib.sh): systemd as the first process of namespaces
# of its own, the package's units and default file with the program under
# test, an inbound of its own. Bundles are renamed into the inbound as a
# mailer does; every start of the service is counted. It settles when, after
# the last arrival, the count stops growing although each run changes the
# inbound (probe file, moves) and leaves bundles behind (the limit is
# smaller than what arrives).
#   bench/path_unit_trial.sh BUILD_DIR
# Needs root, namespaces with cgroup2, and systemd installed.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/../tests/e2e/systemd_lib.sh"
systemd_needs
systemd_prepare path-trial "$build_dir"
systemd_watch_inbound
echo "quiet inbound, 5 s: $(sleep 5; service_starts) runs"
arrive 00000001.mo0
sleep 5
echo "one bundle in, 5 s later: $(service_starts) runs, $(entries /var/spool/ftn/unpack) moved"
for ((i = 2; i <= 21; i++)); do arrive "$(printf '%08x' "$i").tu0"; sleep 0.5; done
echo "20 more, one each half second: $(service_starts) runs so far"
sleep 10
after_burst=$(service_starts)
echo "10 s later: $after_burst runs, $(entries /var/spool/ftn/unpack) moved, $(entries /var/spool/ftn/inb) waiting"
sleep "${TRIAL_QUIET:-30}"
echo "${TRIAL_QUIET:-30} s more without arrivals: $(service_starts) runs (settled: $((after_burst == $(service_starts) ? 1 : 0)))"
in_ns systemctl show -p ActiveState quotamov.path
if [[ -n ${TRIAL_DEBUG:-} ]]; then in_ns systemctl status --no-pager quotamov.path quotamov.service || true; cat "$sd_work/systemd.log"; fi
