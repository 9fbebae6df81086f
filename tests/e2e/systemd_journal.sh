#!/usr/bin/env bash
# What the service's runs write reaches the journal (see systemd_lib.sh): a
# run that fails because the unpacking directory is missing leaves the
# program's message in `journalctl -u quotamov`, and so does a run that
# goes through, its banner.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/systemd_lib.sh"
fail() { echo "FAIL: $*"; exit 1; }
systemd_needs
systemd_prepare journal "$build_dir"
sed -i 's|^DEST=.*|DEST=/var/spool/ftn/nowhere|' "$sd_work/default"
systemd_boot basic.target
in_ns sh -ec "head -c 500 /dev/urandom >/var/spool/ftn/inb/0000abcd.mo0
  chown $ftn_uid:$ftn_gid /var/spool/ftn/inb/0000abcd.mo0"

result=$(run_service)
[[ $result == "exit-code 1" ]] || fail "a missing unpacking directory: $result"
messages=$(journal quotamov.service)
grep -q '/var/spool/ftn/nowhere' <<<"$messages" ||
  fail "the journal lacks the program's message on the missing directory:
$messages"
[[ $(in_ns ls /var/spool/ftn/inb) == 0000abcd.mo0 ]] || fail "the bundle left the inbound"

# The directory made: the run goes through, and its output is there too.
in_ns install -d -o "$ftn_uid" -g "$ftn_gid" /var/spool/ftn/nowhere
result=$(run_service)
[[ $result == "success 0" ]] || fail "with the directory made: $result"
[[ $(in_ns ls /var/spool/ftn/nowhere) == 0000abcd.mo0 ]] || fail "nothing moved"
[[ $(journal quotamov.service) != "$messages" ]] || fail "the run that went through wrote nothing to the journal"
echo "ok"
