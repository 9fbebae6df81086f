#!/usr/bin/env bash
# The Debian package installed with dpkg beside Debian's mailer package, on
# a machine run by a real systemd (see systemd_lib.sh, package mode): with
# nothing made by hand, its unpacking directory is there, owned by ftn, and
# the first run hands over a bundle waiting in the mailer's inbound; with
# the path unit enabled, a bundle renamed into the inbound is handed over
# within seconds. `dpkg -r` stops every unit of the package, the instances
# of its templates too, and leaves none to start; `dpkg --purge` leaves no
# link, no unit loaded, no configuration, log or metrics. The user ftn and
# the mail handed over stay.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/systemd_lib.sh"
fail() { echo "FAIL: $*"; exit 1; }
systemd_needs
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed: no package to install"; exit 77; }
done
[[ -f /lib/systemd/system/binkd.service ]] || { echo "skipped: Debian's binkd is not installed"; exit 77; }
systemd_prepare package "$build_dir" package
systemd_boot basic.target
inb=/var/spool/ftn/inb unpack=/var/spool/ftn/unpack
in_ns dpkg -i "$sd_work/quotamov.deb" >"$sd_work/dpkg.log" 2>&1 || { cat "$sd_work/dpkg.log"; fail "dpkg -i"; }

[[ $(in_ns stat -c '%U:%G %a' $unpack) == "ftn:ftn 770" ]] ||
  fail "the unpacking directory: $(in_ns stat -c '%U:%G %a' $unpack 2>&1)"
arrive() {  # NAME: as binkd receives a file, under a temporary name renamed at the end
  in_ns su -s /bin/sh ftn -c "cd $inb; head -c 700 /dev/urandom >$1.dt; mv $1.dt $1"
}
arrive 0000abcd.mo0
result=$(run_service)
[[ $result == "success 0" ]] || { journal quotamov.service; fail "the first run: $result"; }
[[ $(in_ns ls $unpack) == 0000abcd.mo0 ]] || fail "the first run moved nothing: $(in_ns ls -A $inb)"

# The path unit, with the shipped options.
in_ns systemctl enable --now quotamov.path quotamov.timer 2>/dev/null
arrive 0000abcd.tu0
start=$SECONDS
wait_until 15 in_ns test -e $unpack/0000abcd.tu0 ||
  fail "the path unit's run did not hand over a bundle renamed in: $(journal quotamov.service | tail -n 3)"
echo "handed over $((SECONDS - start)) s after it was renamed in"

# An instance of the template, and the tosser's path unit, enabled too.
in_ns sh -c 'sed "s|^DEST=.*|DEST=/var/spool/ftn/unpack2|" /etc/default/quotamov >/etc/default/quotamov-inb'
in_ns systemctl enable --now quotamov@inb.timer quotamov-toss.path 2>/dev/null
# Each unit systemd knows of: NAME=LOAD/ACTIVE.
units() { in_ns systemctl list-units --all --plain --no-legend 'quotamov*' | awk '{ print $1 "=" $2 "/" $3 }' | sort | paste -sd ' '; }
active=$(units)
for unit in quotamov.path quotamov.timer quotamov@inb.timer quotamov-toss.path; do
  [[ " $active " == *" $unit=loaded/active "* ]] || fail "$unit is not active before removal: $active"
done

in_ns dpkg -r quotamov >"$sd_work/dpkg.log" 2>&1 || { cat "$sd_work/dpkg.log"; fail "dpkg -r"; }
left=$(units)
[[ $left != */active* ]] || fail "still active after dpkg -r: $left"
for unit in quotamov.path quotamov.timer quotamov-toss.path; do
  state=$(in_ns systemctl is-enabled "$unit" 2>/dev/null || true)
  [[ $state != enabled ]] || fail "$unit is still enabled after dpkg -r"
  in_ns systemctl start "$unit" 2>/dev/null && fail "$unit can be started after dpkg -r"
done
in_ns test -f /etc/default/quotamov || fail "dpkg -r removed the configuration"

in_ns dpkg --purge quotamov >"$sd_work/dpkg.log" 2>&1 || { cat "$sd_work/dpkg.log"; fail "dpkg --purge"; }
links=$(in_ns find /etc/systemd/system -name '*quotamov*')
[[ -z $links ]] || fail "links left after purge: $links"
in_ns systemctl daemon-reload
# A unit that failed before is remembered as such, neither loaded nor active.
left=$(units)
[[ " $left " != *=loaded/* && $left != */active* ]] || fail "units loaded or active after purge: $left"
for path in /etc/default/quotamov /etc/default/quotamov-inb /etc/logrotate.d/quotamov \
  /var/log/quotamov /var/lib/quotamov; do
  in_ns test ! -e "$path" || fail "$path is left after purge"
done
in_ns getent passwd ftn >/dev/null || fail "purge removed the user ftn"
[[ $(in_ns ls $unpack | paste -sd ' ') == "0000abcd.mo0 0000abcd.tu0" ]] ||
  fail "purge removed the mail handed over"
echo "ok"
