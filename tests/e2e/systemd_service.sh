#!/usr/bin/env bash
# The package's service, sandbox and all, run by a real systemd (see
# systemd_lib.sh): as ftn it moves a bundle owned by root from the inbound
# to the unpacking directory on another filesystem. The copy cannot be given
# root's ownership; the system call filter answers the attempt with EPERM,
# and the copy keeps the bundle's mode and time all the same. Without that
# answer the filter kills the run, and the bundle stays whole: so the move
# really went through the filtered call. The options in /etc/default/quotamov
# reach the program as arguments of their own.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/systemd_lib.sh"
fail() { echo "FAIL: $*"; exit 1; }
systemd_needs
systemd_prepare service "$build_dir"
# A default file kept from before it had OPTIONS: the line is missing.
sed -i '/^OPTIONS=/d' "$sd_work/default"
systemd_boot basic.target

inb=/var/spool/ftn/inb unpack=/var/spool/ftn/unpack
# A bundle as the mailer leaves it: root's, readable by group ftn, old.
in_ns sh -ec "head -c 700 /dev/urandom >$inb/0000abcd.mo0
  chown 0:$ftn_gid $inb/0000abcd.mo0
  chmod 640 $inb/0000abcd.mo0
  touch -d '2020-01-02 03:04:05' $inb/0000abcd.mo0"
# A run's lock file stays in the inbound: it is no mail.
listing() { in_ns sh -c "cd $1 && ls -A --ignore=.quotamov-inbound.lock"; }
checksum() { in_ns sh -c "sha256sum <$1"; }
bytes=$(checksum $inb/0000abcd.mo0)
drop_in() { printf '[Service]\n%s\n' "$2" >"$sd_work/units/quotamov.service.d/$1.conf"; in_ns systemctl daemon-reload; }

# The filter's default answer to the owner change: the run is killed.
drop_in control 'SystemCallErrorNumber='
result=$(run_service)
[[ $result == "signal 31" ]] || fail "without EPERM the filter should kill the run (SIGSYS), got: $result"
[[ $(listing $inb) == 0000abcd.mo0 && -z $(listing $unpack) ]] ||
  fail "a killed run left: inbound $(listing $inb), unpacking directory $(listing $unpack)"
[[ $(checksum $inb/0000abcd.mo0) == "$bytes" ]] || fail "a killed run changed the bundle"
rm "$sd_work/units/quotamov.service.d/control.conf"
in_ns systemctl daemon-reload

# The service as shipped.
result=$(run_service)
[[ $result == "success 0" ]] || { cat "$sd_work/systemd.log"; fail "the shipped service: $result"; }
[[ -z $(listing $inb) && $(listing $unpack) == 0000abcd.mo0 ]] ||
  fail "not moved: inbound $(listing $inb), unpacking directory $(listing $unpack)"
[[ $(checksum $unpack/0000abcd.mo0) == "$bytes" ]] || fail "the copy differs"
copy=$(in_ns stat -c '%u %a %y' $unpack/0000abcd.mo0)
[[ $copy == "$ftn_uid 640 2020-01-02 03:04:05.000000000 "* ]] ||
  fail "the copy should be ftn's (root's was refused) with the bundle's mode and time: $copy"
in_ns grep -q "Moved file $unpack/0000abcd.mo0" /var/log/quotamov/QUOTAMOV.LOG ||
  fail "no log line: $(in_ns cat /var/log/quotamov/QUOTAMOV.LOG)"

# Two options in OPTIONS: a dry run (its lines kept, which the unit throws
# away) that nothing refused as one unknown option.
sed -i 's/^LIMIT=.*/LIMIT=4000/; $a OPTIONS="--quiet --dry-run"' "$sd_work/etc-default/quotamov"
drop_in output "StandardOutput=truncate:$sd_work/stdout"
in_ns sh -ec "head -c 300 /dev/urandom >$inb/0000abcd.tu0; chown $ftn_uid:$ftn_gid $inb/0000abcd.tu0"
log_before=$(in_ns cat /var/log/quotamov/QUOTAMOV.LOG)
result=$(run_service)
[[ $result == "success 0" ]] || fail "OPTIONS=\"--quiet --dry-run\": $result"
expected="move 0000abcd.tu0 300 $unpack/0000abcd.tu0
limit 4000"
[[ $(cat "$sd_work/stdout") == "$expected" ]] || fail "the dry run printed: $(cat "$sd_work/stdout")"
[[ $(listing $inb) == 0000abcd.tu0 && $(listing $unpack) == 0000abcd.mo0 ]] ||
  fail "the dry run moved: inbound $(listing $inb), unpacking directory $(listing $unpack)"
[[ $(in_ns cat /var/log/quotamov/QUOTAMOV.LOG) == "$log_before" ]] || fail "the dry run wrote to the log"
echo "ok"
