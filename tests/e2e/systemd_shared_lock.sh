#!/usr/bin/env bash
# Two instances that share an unpacking directory share its quota too (see
# systemd_lib.sh): quotamov@inb and quotamov@insecure, both with --top-up
# and a limit of 1000 bytes, start at once, each with a 600-byte bundle in
# its inbound. The first to lock the destination hands its bundle over; the
# other then finds 600 bytes waiting and keeps its own, so that the two
# together stay within the limit. Each run by itself would hand its bundle
# over into an empty directory.
# shellcheck disable=SC2317 # the test below waits for its option: see the skip line
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/systemd_lib.sh"
fail() { echo "FAIL: $*"; exit 1; }
systemd_needs
systemd_prepare sharedlock "$build_dir"
mkdir "$sd_work/spool/ftn/insecure"
chown "$ftn_uid:$ftn_gid" "$sd_work/spool/ftn/insecure"
for name in inb insecure; do
  sed -e "s|^SOURCE=.*|SOURCE=/var/spool/ftn/$name|" -e "s|^LIMIT=.*|LIMIT=1000|" \
    -e "s|^OPTIONS=.*|OPTIONS=--top-up|" \
    "$sd_source_dir/packaging/quotamov.default" >"$sd_work/etc-default/quotamov-$name"
done
systemd_boot basic.target
for name in inb insecure; do
  in_ns sh -ec "head -c 600 /dev/urandom >/var/spool/ftn/$name/0000000${#name}.mo0
    chown $ftn_uid:$ftn_gid /var/spool/ftn/$name/0000000${#name}.mo0"
done
in_ns systemctl start --no-block quotamov@inb.service quotamov@insecure.service
idle() {
  [[ $(in_ns systemctl show -p ActiveState --value quotamov@inb.service) == inactive &&
     $(in_ns systemctl show -p ActiveState --value quotamov@insecure.service) == inactive ]]
}
sleep 1
wait_until "$sd_deadline" idle || fail "the runs did not end"
for name in inb insecure; do
  [[ $(in_ns systemctl show -p Result --value "quotamov@$name.service") == success ]] ||
    fail "quotamov@$name did not succeed"
done
moved=$(in_ns ls /var/spool/ftn/unpack | wc -l)
((moved == 1)) || fail "the two runs together handed over $moved bundles of 600 bytes for a limit of 1000"
echo "ok"
