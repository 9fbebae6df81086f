#!/usr/bin/env bash
# No setting of the shipped service makes a bundle vanish (see
# systemd_lib.sh). A destination in /tmp or /var/tmp (the machine's own: the
# unit has no private /tmp, which systemd would delete with the bundles
# moved into it), or under /home, which ProtectHome=yes hides, is refused
# before anything moves, with a line in the journal that names the directory
# and the setting; once a drop-in lets the service write there, the bundle
# is delivered into the machine's own directory and stays there.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/systemd_lib.sh"
fail() { echo "FAIL: $*"; exit 1; }
systemd_needs
systemd_prepare sandbox "$build_dir"
systemd_boot basic.target
inb=/var/spool/ftn/inb
in_ns sh -ec "head -c 500 /dev/urandom >$inb/0000abcd.mo0; chown $ftn_uid:$ftn_gid $inb/0000abcd.mo0
  for dir in /tmp/unpack /var/tmp/unpack /home/ftn-unpack /dev/shm/unpack; do
    install -d -o $ftn_uid -g $ftn_gid \$dir
  done
  chmod 1777 /tmp"
set_dest() {
  in_ns sed -i "s|^DEST=.*|DEST=$1|" /etc/default/quotamov
}
drop_in() {  # SETTINGS...: the service's drop-in, or none
  if (($#)); then
    printf '[Service]\n%s\n' "$@" >"$sd_work/units/quotamov.service.d/dirs.conf"
  else
    rm -f "$sd_work/units/quotamov.service.d/dirs.conf"
  fi
  in_ns systemctl daemon-reload
}

# Each destination the sandbox keeps the service from, and the setting named.
while read -r dest setting; do
  set_dest "$dest"
  before=$(journal quotamov.service | wc -l)
  result=$(run_service)
  [[ $result == exit-code* ]] || fail "DEST=$dest: $result"
  said=$(journal quotamov.service | tail -n +$((before + 1)))
  grep -F "DEST=$dest " <<<"$said" | grep -qF "$setting" ||
    fail "DEST=$dest: the journal does not name the directory and $setting:
$said"
  [[ $(in_ns ls $inb) == 0000abcd.mo0 ]] || fail "DEST=$dest: the bundle left the inbound"
  [[ -z $(in_ns find "$dest" -mindepth 1 -maxdepth 1 ! -name unpack) ]] ||
    fail "DEST=$dest: something was moved there: $(in_ns ls -A "$dest")"
done <<'EOF_CASES'
/tmp/unpack ProtectSystem=strict
/tmp ProtectSystem=strict
/var/tmp/unpack ProtectSystem=strict
/home/ftn-unpack ProtectHome=yes
EOF_CASES

# Let through, the destination is the machine's own: the bundle is there
# after the run has ended.
set_dest /tmp/unpack
drop_in ReadWritePaths=/tmp/unpack
result=$(run_service)
[[ $result == "success 0" ]] || fail "DEST=/tmp/unpack with ReadWritePaths=: $result"
[[ $(in_ns ls /tmp/unpack) == 0000abcd.mo0 && -z $(in_ns ls $inb) ]] ||
  fail "DEST=/tmp/unpack: not in the machine's /tmp after the run: $(in_ns ls -A /tmp/unpack)"

in_ns sh -ec "head -c 500 /dev/urandom >$inb/0000abcd.tu0; chown $ftn_uid:$ftn_gid $inb/0000abcd.tu0"
set_dest /home/ftn-unpack
drop_in ProtectHome=read-only ReadWritePaths=/home/ftn-unpack
result=$(run_service)
[[ $result == "success 0" ]] || fail "DEST=/home/ftn-unpack let through: $result"
[[ $(in_ns ls /home/ftn-unpack) == 0000abcd.tu0 ]] || fail "DEST=/home/ftn-unpack: not delivered"

# /dev/shm, which PrivateDevices=yes leaves the machine's own.
in_ns sh -ec "head -c 500 /dev/urandom >$inb/0000abcd.we0; chown $ftn_uid:$ftn_gid $inb/0000abcd.we0"
set_dest /dev/shm/unpack
drop_in
result=$(run_service)
[[ $result == "success 0" && $(in_ns ls /dev/shm/unpack) == 0000abcd.we0 ]] ||
  fail "DEST=/dev/shm/unpack: $result, there after the run: $(in_ns ls -A /dev/shm/unpack)"
echo "ok"
