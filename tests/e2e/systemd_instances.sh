#!/usr/bin/env bash
# Several inbounds (see systemd_lib.sh): quotamov@inb and quotamov@insecure,
# each with its own /etc/default/quotamov-NAME, hand over from their own
# inbound, each into its own log, metrics and flag, and the template's path
# unit starts its own instance when mail is renamed into the inbound it is
# named after. The plain unit is untouched by them.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/systemd_lib.sh"
fail() { echo "FAIL: $*"; exit 1; }
systemd_needs
systemd_prepare instances "$build_dir"
mkdir "$sd_work/spool/ftn/insecure"
chown "$ftn_uid:$ftn_gid" "$sd_work/spool/ftn/insecure"
for name in inb insecure; do
  sed -e "s|^SOURCE=.*|SOURCE=/var/spool/ftn/$name|" \
    -e "s|^DEST=.*|DEST=/var/spool/ftn/unpack|" \
    -e "s|^OPTIONS=.*|OPTIONS=\"--flag /var/spool/ftn/toss-$name.now --metrics /var/lib/quotamov/quotamov-$name.prom\"|" \
    "$sd_source_dir/packaging/quotamov.default" >"$sd_work/etc-default/quotamov-$name"
done
systemd_boot basic.target
bundle() {  # DIR NAME: 400 bytes of ftn's, renamed in as a mailer does
  in_ns sh -ec "cd $1; head -c 400 /dev/urandom >.$2; chown $ftn_uid:$ftn_gid .$2; mv .$2 $2"
}
bundle /var/spool/ftn/inb 00000001.mo0
bundle /var/spool/ftn/insecure 00000002.mo0

for name in inb insecure; do
  result=$(run_service "quotamov@$name.service")
  [[ $result == "success 0" ]] || fail "quotamov@$name: $result"
done
[[ $(in_ns ls /var/spool/ftn/unpack | paste -sd ' ') == "00000001.mo0 00000002.mo0" ]] ||
  fail "not both delivered: $(in_ns ls -A /var/spool/ftn/unpack)"
for name in inb insecure; do
  number=1
  [[ $name == inb ]] || number=2
  in_ns grep -q "Moved file /var/spool/ftn/unpack/0000000$number.mo0" \
    "/var/log/quotamov/$name/QUOTAMOV.LOG" || fail "quotamov@$name: its own log lacks its bundle"
  (($(in_ns grep -c 'Moved file' "/var/log/quotamov/$name/QUOTAMOV.LOG") == 1)) ||
    fail "quotamov@$name: its log holds the other's line"
  in_ns test -f "/var/spool/ftn/toss-$name.now" || fail "quotamov@$name raised no flag"
  in_ns grep -q "source=\"/var/spool/ftn/$name/\"" "/var/lib/quotamov/quotamov-$name.prom" ||
    fail "quotamov@$name: its metrics are not its inbound's: $(in_ns cat /var/lib/quotamov/quotamov-$name.prom)"
done
in_ns test ! -e /var/log/quotamov/QUOTAMOV.LOG || fail "the plain unit's log was written"

# The instance's path unit watches the inbound it is named after.
in_ns systemctl start quotamov@insecure.path
bundle /var/spool/ftn/insecure 00000003.tu0
wait_until "$sd_deadline" in_ns test -e /var/spool/ftn/unpack/00000003.tu0 ||
  fail "quotamov@insecure.path did not hand the arrival over"
[[ $(in_ns systemctl show -p ActiveState --value quotamov.service) == inactive ]] ||
  fail "the plain service was started"
echo ok
