#!/usr/bin/env bash
# The package's path unit under a real systemd (see systemd_lib.sh): a
# bundle renamed into the inbound starts the service; a batch that arrives
# at once makes one run; and the runs' own changes to the inbound (the probe
# file, the bundles moved out) start no further run, although each run
# leaves bundles behind (the limit takes one at a time). A service that
# started itself again would run every few seconds and soon trip systemd's
# start limit, which fails the path unit.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/systemd_lib.sh"
fail() { echo "FAIL: $*"; exit 1; }
systemd_needs
systemd_prepare path "$build_dir"
sed -i '/^OPTIONS=/d; s/^LIMIT=.*/LIMIT=1000/' "$sd_work/default"
# Each start counted, from outside the sandbox.
printf '[Service]\nExecStartPost=+/bin/sh -c "echo >>%s/runs"\n' "$sd_work" \
  >"$sd_work/units/quotamov.service.d/count.conf"
: >"$sd_work/runs"
systemd_boot quotamov.path

inb=/var/spool/ftn/inb
# Written in a directory of the mailer's on the inbound's filesystem, then
# renamed in (the watch does not see inside it).
in_ns install -d -o "$ftn_uid" "$inb/.part"
arrive() {  # NAME...
  local name
  for name; do
    in_ns sh -ec "head -c 600 /dev/urandom >$inb/.part/$name; mv $inb/.part/$name $inb/$name"
  done
}
runs() { wc -l <"$sd_work/runs"; }
count() { in_ns sh -c "cd $1 && ls | wc -l"; }
idle_after() {  # RUNS: that many runs so far, the service done
  (($(runs) == $1)) && ! in_ns systemctl is-active --quiet quotamov.service &&
    [[ $(in_ns systemctl show -p ActiveState --value quotamov.service) == inactive ]]
}

arrive 00000001.mo0
wait_until "$sd_deadline" idle_after 1 || fail "one arrival: $(runs) runs"
(($(count /var/spool/ftn/unpack) == 1)) || fail "one arrival: nothing moved"

arrive 00000002.tu0 00000003.tu0 00000004.tu0 00000005.tu0 00000006.tu0 00000007.tu0
wait_until "$sd_deadline" idle_after 2 || fail "six arrivals at once: $(runs) runs in all, not 2"
moved=$(count /var/spool/ftn/unpack) waiting=$(in_ns sh -c "cd $inb && ls *.tu0 | wc -l")
((moved == 2 && waiting == 5)) || fail "the limit takes one a run: $moved moved, $waiting waiting"

# Longer than two rounds of a service that starts itself again.
sleep 8
(($(runs) == 2)) || fail "the runs started more runs: $(runs) in all"
state=$(in_ns systemctl show -p ActiveState --value quotamov.path)/$(in_ns systemctl show -p Result --value quotamov.path)
[[ $state == active/success ]] || fail "the path unit is $state"
echo "ok"
