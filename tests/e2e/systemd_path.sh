#!/usr/bin/env bash
# The package's path unit under a real systemd (see systemd_lib.sh): a
# bundle renamed into the inbound starts the service; a batch that arrives
# within the service's pause makes one run; and the runs' own changes to the
# inbound (the probe file, the bundles moved out) start no further run,
# although each run leaves bundles behind (the limit takes one at a time). A
# service that started itself again would run every few seconds and soon
# trip systemd's start limit, which fails the path unit.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/systemd_lib.sh"
fail() { echo "FAIL: $*"; exit 1; }
systemd_needs
systemd_prepare path "$build_dir"
systemd_watch_inbound
arrivals() {  # NAME...: one every 0.3 s, as a batch comes in over a link
  local name
  for name; do arrive "$name"; sleep 0.3; done
}
idle_after() {  # RUNS: that many runs so far, the service done
  (($(service_starts) == $1)) && ! in_ns systemctl is-active --quiet quotamov.service &&
    [[ $(in_ns systemctl show -p ActiveState --value quotamov.service) == inactive ]]
}

# A quiet inbound starts nothing.
sleep 1
[[ $(in_ns systemctl show -p ActiveState --value quotamov.service) == inactive ]] ||
  fail "the watch started the service without an arrival"

arrive 00000001.mo0
wait_until "$sd_deadline" idle_after 1 || fail "one arrival: $(service_starts) runs"
(($(entries /var/spool/ftn/unpack) == 1)) || fail "one arrival: nothing moved"

arrivals 00000002.tu0 00000003.tu0 00000004.tu0 00000005.tu0 00000006.tu0 00000007.tu0
wait_until "$sd_deadline" idle_after 2 ||
  fail "six arrivals within 2 s: $(service_starts) runs in all, not 2"
moved=$(entries /var/spool/ftn/unpack) waiting=$(entries /var/spool/ftn/inb)
((moved == 2 && waiting == 5)) || fail "the limit takes one a run: $moved moved, $waiting waiting"

# Longer than two rounds of a service that starts itself again.
sleep 8
(($(service_starts) == 2)) || fail "the runs started more runs: $(service_starts) in all"
state=$(in_ns systemctl show -p ActiveState --value quotamov.path)
state+=/$(in_ns systemctl show -p Result --value quotamov.path)
[[ $state == active/success ]] || fail "the path unit is $state"
echo "ok"
