#!/usr/bin/env bash
# A mailer that writes under the final name, with --settle and the path
# unit (see systemd_lib.sh): the run the path unit starts finds the bundle
# too fresh and keeps it, and comes back for it once it has settled,
# without waiting for the timer (not enabled here).
# shellcheck disable=SC2317 # the test below waits for its option: see the skip line
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/systemd_lib.sh"
fail() { echo "FAIL: $*"; exit 1; }
systemd_needs
systemd_prepare settle "$build_dir"
sed -i 's|^OPTIONS=.*|OPTIONS="--top-up --settle 5"|' "$sd_work/default"
systemd_boot basic.target
in_ns systemctl start quotamov.path
in_ns su -s /bin/sh ftn -c 'head -c 700 /dev/urandom >/var/spool/ftn/inb/0000abcd.mo0'
wait_until 20 in_ns test -e /var/spool/ftn/unpack/0000abcd.mo0 ||
  fail "the settled bundle was not handed over: $(journal quotamov.service | tail -n 5)"
echo "ok"
