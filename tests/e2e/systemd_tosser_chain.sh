#!/usr/bin/env bash
# The chain from the mailer to the tosser, as the README sets it up, with
# Debian's mailer and tosser packages as they install, under a real systemd
# (see systemd_lib.sh, package mode). Node A packs echomail into bundles and
# sends them over binkp on 127.0.0.1 to node B, whose binkd.service receives
# them into /var/spool/ftn/inb; quotamov.path starts the service, which hands
# them over to /var/spool/ftn/unpack and raises its flag; quotamov-toss.path
# starts the tosser on that directory. Every message arrives once, and
# nothing is left in either directory.
#
# With `packets` as the second argument, node A also sends a netmail as a
# loose packet, which the service hands over too (--packets) and the tosser
# tosses from the same directory.
#
# With `unpacked-verify`, the service runs with --unpacked --verify and a
# limit a few bundles unpack to: every run hands over no more than the limit
# in unpacked bytes (or one bundle), and a bundle cut short in the inbound is
# never handed over, told once, until it is whole.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
with_packets=${2:-}
source "$(dirname "$0")/systemd_lib.sh"
fail() {
  echo "FAIL: $*"
  in_ns sh -c 'tail -n 20 /var/log/binkd/binkd.log /var/spool/ftn/crashmail.log; ls -la /var/spool/ftn/inb /var/spool/ftn/unpack' 2>&1 || true
  journal quotamov.service | tail -n 10 || true
  journal quotamov-toss.service | tail -n 10 || true
  exit 1
}
systemd_needs
for tool in cpack dpkg-deb dpkg-shlibdeps binkd crashmail crashwrite zip unzip ss; do
  command -v $tool >/dev/null || PATH=$PATH:/usr/sbin command -v $tool >/dev/null ||
    { echo "skipped: $tool is not installed"; exit 77; }
done
mode=$with_packets
[[ $mode == unpacked-verify ]] && with_packets=
if [[ -n $with_packets ]] && ! "$build_dir/quotamov" --help 2>&1 | grep -q -- '--packets'; then
  echo "skipped: awaits the program's --packets option (loose packets handed over with the bundles)"
  exit 77
fi
systemd_prepare tosser "$build_dir" package
systemd_boot basic.target
in_ns dpkg -i "$sd_work/quotamov.deb" >"$sd_work/dpkg.log" 2>&1 || { cat "$sd_work/dpkg.log"; fail "dpkg -i"; }

# Node B, set up as the README says: the mailer's node and link ...
for ((attempt = 0; attempt < 20; attempt++)); do
  port=$((20000 + RANDOM % 40000))
  ss -Hltn "sport = :$port" | grep -q . || break
done
in_ns sh -ec "cat >/etc/binkd/binkd.cfg" <<EOF_B
domain fidonet /var/spool/ftn/outb 2
address 2:1/2@fidonet
sysname "Node B"
sysop "Sysop B"
location "loopback"
nodeinfo 115200,TCP,BINKP
log /var/log/binkd/binkd.log
loglevel 4
conlog 0
inbound /var/spool/ftn/inb
inbound-nonsecure /var/spool/ftn/inb
iport $port
listen 127.0.0.1
node 2:1/1@fidonet - secret
EOF_B
# ... and the tosser's configuration, from Debian's example, its own files
# writable by ftn, its directory too (the tosser locks the file by making
# another beside it).
in_ns sh -ec 'install -d -g ftn -m 0775 /etc/crashmail
  install -d -o ftn -g ftn /var/spool/ftn/msg /var/spool/ftn/tmp
  cat >/etc/crashmail/crashmail.prefs' <<'EOF_PREFS'
SYSOP "Sysop B"
LOGFILE "/var/spool/ftn/crashmail.log"
LOGLEVEL 3
DUPEFILE "/var/spool/ftn/crashmail.dupes" 5000
DUPEMODE IGNORE
INBOUND "/var/spool/ftn/inb"
OUTBOUND "/var/spool/ftn/outb"
TEMPDIR "/tmp"
CREATEPKTDIR "/var/spool/ftn/tmp"
PACKETDIR "/var/spool/ftn/outb"
STATSFILE "/var/spool/ftn/crashmail.stats"
WEEKDAYNAMING
PACKER "ZIP" "/usr/bin/zip -jq %a %f" "/usr/bin/unzip -joq %a" "PK"
AKA 2:1/2
NODE 2:1/1 "ZIP" ""
NETMAIL "NETMAIL" 2:1/2 MSG "/var/spool/ftn/msg/netmail"
AREA "BAD" 2:1/2 MSG "/var/spool/ftn/msg/bad"
AREA "CHAIN.TEST" 2:1/2 MSG "/var/spool/ftn/msg/echo"
EXPORT %2:1/1
EOF_PREFS
if [[ -n $with_packets ]]; then
  in_ns sed -i 's|^OPTIONS="|OPTIONS="--packets |; s|--packets --packets|--packets|' /etc/default/quotamov
fi
unpacked_limit=12000
if [[ $mode == unpacked-verify ]]; then
  # Without --top-up, so that each run hands over up to the limit whatever
  # the tosser has yet to take.
  in_ns sed -i "s|^OPTIONS=\"--top-up |OPTIONS=\"--unpacked --verify |; s|^LIMIT=.*|LIMIT=$unpacked_limit|" \
    /etc/default/quotamov
  in_ns grep -q '^OPTIONS="--unpacked --verify ' /etc/default/quotamov || fail "options not set"
fi
in_ns systemctl start binkd.service
wait_until 10 sh -c "ss -Hltn 'sport = :$port' | grep -q ." || fail "node B's binkd does not listen"
in_ns systemctl enable --now quotamov.timer quotamov.path quotamov-toss.path 2>/dev/null

# Node A: its tosser packs the messages into bundles for B, its mailer sends.
a=/var/lib/node-a
in_ns mkdir -p $a/in $a/outb $a/tmp $a/msg $a/write
in_ns sh -ec "cat >$a/crashmail.prefs" <<EOF_A
SYSOP "Sysop A"
LOGFILE "$a/crashmail.log"
LOGLEVEL 3
DUPEFILE "$a/dupes" 5000
DUPEMODE IGNORE
MAXPKTSIZE 2
MAXBUNDLESIZE 4
INBOUND "$a/in"
OUTBOUND "$a/outb"
TEMPDIR "$a/tmp"
CREATEPKTDIR "$a/tmp"
PACKETDIR "$a/outb"
STATSFILE "$a/stats"
WEEKDAYNAMING
PACKER "ZIP" "zip -jq %a %f" "unzip -joq %a" "PK"
AKA 2:1/1
NODE 2:1/2 "ZIP" ""
AREA "BAD" 2:1/1 MSG "$a/msg/bad"
AREA "CHAIN.TEST" 2:1/1 MSG "$a/msg/echo"
EXPORT 2:1/2
EOF_A
in_ns sh -ec "cat >$a/binkd.cfg" <<EOF_A
domain fidonet $a/outb 2
address 2:1/1@fidonet
sysname "Node A"
sysop "Sysop A"
location "loopback"
nodeinfo 115200,TCP,BINKP
log $a/binkd.log
loglevel 4
conlog 0
inbound $a/in
inbound-nonsecure $a/in
node 2:1/2@fidonet 127.0.0.1:$port secret
EOF_A
total=30
for ((i = 1; i <= total; i++)); do
  in_ns sh -ec "{ echo message-$i; head -c 900 /dev/urandom | base64; } >$a/text
    crashwrite DIR $a/write FROMNAME 'Sysop A' FROMADDR 2:1/1 TONAME All SUBJECT 'test $i' \
      AREA CHAIN.TEST ORIGIN 'node a' TEXT $a/text >/dev/null"
done
in_ns crashmail SETTINGS $a/crashmail.prefs TOSSDIR $a/write NOSECURITY >/dev/null
if [[ -n $with_packets ]]; then
  # A netmail for B, sent as a loose packet (an .out file in the outbound).
  in_ns sh -ec "mkdir $a/net; echo netmail-1 >$a/text
    crashwrite DIR $a/net FROMNAME 'Sysop A' FROMADDR 2:1/1 TONAME 'Sysop B' TOADDR 2:1/2 \
      SUBJECT netmail TEXT $a/text >/dev/null
    mv $a/net/*.pkt $a/outb/00010002.out"
fi
cut=0000dead.fr0
if [[ $mode == unpacked-verify ]]; then
  # One of the bundles, cut short as a broken transfer leaves it, under a
  # name of its own in B's inbound.
  first=$(in_ns find $a/outb -type f -iname '*.[smtwf][uoehra][0-9a-z]' | head -n 1)
  in_ns sh -ec "cp '$first' /tmp/whole-bundle
    size=\$(stat -c %s /tmp/whole-bundle)
    head -c \$((size / 2)) /tmp/whole-bundle >/tmp/$cut
    chown ftn:ftn /tmp/$cut; mv /tmp/$cut /var/spool/ftn/inb/$cut"
fi
bundles=$(in_ns find $a/outb -type f | grep -ciE '\.(su|mo|tu|we|th|fr|sa)[0-9a-z]$' || true)
((bundles >= 2)) || fail "node A packed $bundles bundles"
in_ns binkd -p $a/binkd.cfg >/dev/null 2>&1 || fail "node A's binkd session failed: $(in_ns tail -n 5 $a/binkd.log)"

# Every message once in B's message base, nothing left on the way.
arrived() { in_ns sh -c 'find /var/spool/ftn/msg/echo -name "*.msg" -exec grep -aoh "message-[0-9]*" {} + 2>/dev/null' | sort; }
expected=$(seq 1 $total | sed 's/^/message-/' | sort)
tossed() {
  [[ $(arrived) == "$expected" ]] &&
    ! in_ns ls /var/spool/ftn/inb /var/spool/ftn/unpack | grep -v ':$' | grep -vx "$cut" | grep -q .
}
# With the limit met run by run, the timer's next runs come at once: each
# look that finds mail still waiting starts one.
if [[ $mode == unpacked-verify ]]; then
  # shellcheck disable=SC2317  # run by wait_until
  tossed_or_run() { tossed || { in_ns systemctl start quotamov.service; false; }; }
  wait_until 60 tossed_or_run || fail "messages arrived: $(arrived | wc -l) of $total"
fi
wait_until 60 tossed || fail "messages arrived: $(arrived | wc -l) of $total, $(arrived | uniq -d | wc -l) twice"
[[ -z $(in_ns find /var/spool/ftn/msg/bad -name '*.msg' 2>/dev/null) ]] || fail "messages in the bad area"
if [[ -n $with_packets ]]; then
  in_ns sh -c 'grep -rlaq netmail-1 /var/spool/ftn/msg/netmail' || fail "the loose packet's netmail did not arrive"
fi
if [[ $mode == unpacked-verify ]]; then
  # Each run's summary: what it handed over unpacks to no more than the
  # limit, unless it handed over one bundle alone.
  runs=0
  while IFS= read -r line; do
    moved=$(sed -n 's/^quotamov: moved \([0-9,]*\) bundles\{0,1\} .*/\1/p' <<<"$line" | tr -d ,)
    unpacked=$(sed -n 's/.* bytes\{0,1\}, \([0-9,]*\) unpacked).*/\1/p' <<<"$line" | tr -d ,)
    [[ -n $moved && -n $unpacked ]] || fail "a summary without unpacked bytes: $line"
    ((moved <= 1 || unpacked <= unpacked_limit)) || fail "a run handed over $unpacked unpacked bytes: $line"
    ((moved == 0)) || runs=$((runs + 1))
  done < <(journal quotamov.service | grep '^quotamov: moved ')
  ((runs >= 2)) || fail "the limit took $runs runs that moved"
  in_ns test -f /var/spool/ftn/inb/$cut || fail "the bundle cut short was handed over"
  told=$(journal quotamov.service | grep -c "^quotamov: Damaged /var/spool/ftn/inb/$cut: " || true)
  ((told == 1)) || fail "the bundle cut short was told $told times"
  # Its transfer completes: it moves, and the tosser takes it (its messages
  # are dupes, ignored).
  in_ns sh -ec "chown ftn:ftn /tmp/whole-bundle; mv /tmp/whole-bundle /var/spool/ftn/inb/$cut"
  # shellcheck disable=SC2317  # run by wait_until
  gone() { ! in_ns ls /var/spool/ftn/inb /var/spool/ftn/unpack | grep -v ':$' | grep -q .; }
  # shellcheck disable=SC2317  # run by wait_until
  gone_or_run() { gone || { in_ns systemctl start quotamov.service; false; }; }
  wait_until 60 gone_or_run || fail "the whole bundle was not handed over"
  echo "ok: $total messages in $bundles bundles, $runs runs within $unpacked_limit unpacked bytes, the cut bundle held until whole"
  exit 0
fi
echo "ok: $total messages in $bundles bundles${with_packets:+ and a loose packet}"
