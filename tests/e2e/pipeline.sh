#!/usr/bin/env bash
# A real mail pipeline on 127.0.0.1. Node A's tosser packs echomail into
# bundles; A's mailer sends them, at a limited rate, to node B's mailer; while
# B's mailer is still receiving, quotamov runs again and again, handing the
# bundles over from B's inbound to B's unpacking directory (on another
# filesystem where there is one) under a limit smaller than the whole; B's
# tosser tosses what arrives, after every second run, so that bundles also
# wait. Checked: every message arrives exactly once, every bundle handed over
# holds the bytes A sent (none moved while partial), each one is handed over
# once, and every run keeps its quota.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
quotamov=$build_dir/quotamov
[[ -x $quotamov ]] || { echo "no quotamov in $build_dir"; exit 1; }
PATH=$PATH:/usr/sbin:/sbin
for tool in binkd crashmail crashwrite zip unzip ss sha256sum; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

limit=12000           # two or three bundles
rounds=6              # sessions from A to B
messages_per_round=25 # some six bundles of up to 4 KiB (the tosser makes ten at most)
rate=60k              # bytes a second from A to B: faster than the runs take them

work=$(mktemp -d /tmp/quotamov-pipeline-XXXXXX)
unpack_parent=$work
if [[ -d /dev/shm && -w /dev/shm ]]; then unpack_parent=$(mktemp -d /dev/shm/quotamov-pipeline-XXXXXX); fi
server=
client=
cleanup() {
  local pid
  # Node A's mailer first, then the shell that runs node A.
  [[ -z $client ]] || pkill -P "$client" 2>/dev/null || true
  for pid in $client $server; do kill "$pid" 2>/dev/null || true; done
  for pid in $client $server; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  [[ $unpack_parent == "$work" ]] || rm -rf "$unpack_parent"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in "$work"/a/binkd.log "$work"/b/binkd.log "$work"/b/crashmail.log "$work"/runs; do
    [[ -f $log ]] && { echo "--- $log"; tail -n 20 "$log"; }
  done
  exit 1
}

# The options of every run: once the program keeps the unpacking directory
# itself under the limit (--top-up), the test asks for that and checks it.
options=()
mkdir -p "$work/probe/in" "$work/probe/out"
if (cd "$work/probe" && "$quotamov" --top-up in out 0 </dev/null >/dev/null 2>&1); then
  options=(--top-up --settle 0 --metrics "$work/quotamov.prom" --flag "$work/toss.now")
fi

a=$work/a
b=$work/b
unpack=$unpack_parent/unpack
mkdir -p "$a"/{in,outb,tmp,msg,write} "$b"/{in,outb,tmp,msg} "$unpack"

# The tossers: both pack and unpack with zip; B keeps duplicates (no dupe
# check), so that a bundle tossed twice shows as a message twice.
tosser_config() { # node, its address, its link, the link's flag on the area, inbound, file
  cat >"$6" <<EOF
SYSOP "Sysop $1"
LOGFILE "$work/$1/crashmail.log"
LOGLEVEL 3
DUPEFILE "$work/$1/dupes" 5000
DUPEMODE IGNORE
MAXPKTSIZE 2
MAXBUNDLESIZE 4
INBOUND "$5"
OUTBOUND "$work/$1/outb"
TEMPDIR "$work/$1/tmp"
CREATEPKTDIR "$work/$1/tmp"
PACKETDIR "$work/$1/outb"
STATSFILE "$work/$1/stats"
WEEKDAYNAMING
PACKER "ZIP" "zip -jq %a %f" "unzip -joq %a" "PK"
AKA $2
NODE $3 "ZIP" ""
AREA "BAD" $2 MSG "$work/$1/msg/bad"
AREA "PIPELINE.TEST" $2 MSG "$work/$1/msg/echo"
EXPORT $4$3
EOF
}
tosser_config a 2:1/1 2:1/2 "" "$a/in" "$a/crashmail.prefs"
tosser_config b 2:1/2 2:1/1 "%" "$unpack" "$b/crashmail.prefs"
bundles_in() {
  find "$1" -maxdepth 1 -type f -iregex '.*\.\(su\|mo\|tu\|we\|th\|fr\|sa\)[0-9a-z]?$'
}
toss() { crashmail SETTINGS "$1/crashmail.prefs" "${@:2}" >/dev/null; }

# The mailers: B listens on a free port of 127.0.0.1; A calls it after each
# toss and quits when its outbound is empty.
mailer_config() { # node, its address, its link, the link's host
  cat <<EOF
domain fidonet $work/$1/outb 2
address $2@fidonet
sysname "Node $1"
sysop "Sysop $1"
location "loopback"
nodeinfo 115200,TCP,BINKP
log $work/$1/binkd.log
loglevel 4
conlog 0
inbound $work/$1/in
inbound-nonsecure $work/$1/in
limit-rate all $rate *
node $3@fidonet $4 secret
EOF
}
listening() { ss -Hltn "sport = :$1" | grep -q .; }
for ((attempt = 0; attempt < 20; attempt++)); do
  port=$((20000 + RANDOM % 40000))
  listening "$port" && continue
  { mailer_config b 2:1/2 2:1/1 - && echo "iport $port" && echo "listen 127.0.0.1"; } >"$b/binkd.cfg"
  binkd -s "$b/binkd.cfg" >/dev/null 2>&1 &
  server=$!
  for ((i = 0; i < 50; i++)); do
    listening "$port" && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  listening "$port" && kill -0 "$server" 2>/dev/null && break
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
done
[[ -n $server ]] || fail "node B's mailer does not listen"
mailer_config a 2:1/1 2:1/2 "127.0.0.1:$port" >"$a/binkd.cfg"

# Node A, in the background: round after round it writes messages, tosses
# them into bundles for B (their checksums kept), and sends them. The tosser
# names a round's bundles after the second it packs them in, so rounds are
# more than a second apart.
total=$((rounds * messages_per_round))
: >"$work/sent.sha"
: >"$work/sent.bytes"
(
  for ((round = 0; round < rounds; round++)); do
    for ((i = 1; i <= messages_per_round; i++)); do
      number=$((round * messages_per_round + i))
      { echo "message-$number"; head -c $((300 + RANDOM % 1200)) /dev/urandom | base64; } >"$work/text"
      crashwrite DIR "$a/write" FROMNAME "Sysop a" FROMADDR 2:1/1 TONAME All SUBJECT "test $number" \
        AREA PIPELINE.TEST ORIGIN "node a" TEXT "$work/text" >/dev/null
    done
    toss "$a" TOSSDIR "$a/write" NOSECURITY
    bundles_in "$a/outb" | xargs -r sha256sum | cut -d' ' -f1 >>"$work/sent.sha"
    bundles_in "$a/outb" | xargs -r cat | wc -c >>"$work/sent.bytes"
    binkd -p "$a/binkd.cfg" >/dev/null 2>&1
    sleep 1
  done
) &
client=$!

listing() { (cd "$unpack" && find . -maxdepth 1 -type f -printf '%f %s\n' | sort); }
bundles_in_inbound() { bundles_in "$b/in" | grep -q .; }
inbound_bytes() { bundles_in "$b/in" | xargs -r cat | wc -c; }
partials_in_inbound() { find "$b/in" -maxdepth 1 -type f \( -name '*.dt' -o -name '*.hr' \) | grep -q .; }

# quotamov, run after run, while the mailer receives.
: >"$work/delivered.sha"
: >"$work/runs"
runs=0
runs_while_receiving=0
runs_over_limit=0
for ((run = 1; run <= 400; run++)); do
  # The mailer is receiving a file right now: its partial file is there.
  receiving=0
  partials_in_inbound && receiving=1
  before=$(listing)
  offered=$(inbound_bytes)
  status=0
  (cd "$work" && "$quotamov" "${options[@]}" "$b/in" "$unpack" "$limit" </dev/null >/dev/null 2>"$work/err") ||
    status=$?
  ((status == 0)) || fail "run $run: exit status $status: $(cat "$work/err")"
  [[ ! -s $work/err ]] || fail "run $run wrote to standard error: $(cat "$work/err")"
  after=$(listing)
  moved=$(comm -13 <(echo "$before") <(echo "$after") | sed '/^$/d')
  if [[ -n $moved ]]; then
    runs=$((runs + 1))
    runs_while_receiving=$((runs_while_receiving + receiving))
    ((offered <= limit)) || runs_over_limit=$((runs_over_limit + 1))
    count=$(wc -l <<<"$moved")
    bytes=$(awk '{ n += $2 } END { print n + 0 }' <<<"$moved")
    waiting=$(awk '{ n += $2 } END { print n + 0 }' <<<"$before")
    echo "run $run: moved $count bundles, $bytes bytes; $waiting bytes were waiting, $offered offered; the mailer receiving: $receiving" >>"$work/runs"
    # The quota: the bytes moved, and with --top-up those already waiting,
    # stay within the limit, unless the run moved a single bundle (into an
    # empty unpacking directory, with --top-up).
    counted=$bytes
    first_allowed=1
    if ((${#options[@]})); then
      [[ -f $work/toss.now ]] || fail "run $run moved bundles and raised no flag"
      rm -f "$work/toss.now"
      counted=$((bytes + waiting))
      [[ -z $before ]] || first_allowed=0
    fi
    if ((counted > limit)) && ! ((count == 1 && first_allowed)); then
      fail "run $run counted $counted bytes for a limit of $limit: $moved"
    fi
    while read -r name _; do
      sha=$(sha256sum "$unpack/$name" | cut -d' ' -f1)
      grep -qx "$sha" "$work/sent.sha" || fail "run $run handed over $name, which is not a bundle node A sent"
      echo "$sha" >>"$work/delivered.sha"
    done <<<"$moved"
  elif [[ -f $work/toss.now ]]; then
    fail "run $run moved nothing and raised the flag"
  fi
  # B tosses after every second run, so bundles also wait in between.
  ((run % 2)) || toss "$b" TOSS
  if ! kill -0 "$client" 2>/dev/null && ! bundles_in_inbound && ! partials_in_inbound; then break; fi
  sleep 0.2
done
kill -0 "$client" 2>/dev/null && fail "node A did not finish"
status=0
wait "$client" || status=$?
client=
((status == 0)) || fail "node A: exit status $status"
bundles_in_inbound && fail "bundles are left in node B's inbound"
toss "$b" TOSS
[[ -z $(listing) ]] || fail "node B's tosser left bundles: $(listing)"

sort -o "$work/sent.sha" "$work/sent.sha"
sort -o "$work/delivered.sha" "$work/delivered.sha"
sent=$(wc -l <"$work/sent.sha")
sent_bytes=$(awk '{ n += $1 } END { print n + 0 }' "$work/sent.bytes")
((sent >= 2 * rounds && sent_bytes > 4 * limit)) || fail "node A sent only $sent bundles, $sent_bytes bytes"
cmp -s "$work/sent.sha" "$work/delivered.sha" ||
  fail "bundles sent and handed over differ (left: sent only, right: handed over only):
$(comm -3 "$work/sent.sha" "$work/delivered.sha")"
((runs_while_receiving > 0)) || fail "no run moved a bundle while the mailer was receiving"
((runs_over_limit > 0)) || fail "no run found more bundles than the limit"

# The last run's metrics: it ended well and left nothing in the inbound.
if ((${#options[@]})); then
  for sample in 'quotamov_last_exit_code{[^}]*} 0' 'quotamov_inbound_bundles{[^}]*} 0'; do
    grep -qx "$sample" "$work/quotamov.prom" || fail "the metrics lack $sample: $(cat "$work/quotamov.prom")"
  done
fi

# Every message once in B's message base, none in its bad area.
arrived=$(find "$b/msg/echo" -name '*.msg' -exec grep -aoh 'message-[0-9]*' {} + | sort)
expected=$(seq 1 "$total" | sed 's/^/message-/' | sort)
[[ $arrived == "$expected" ]] ||
  fail "messages differ (left: sent only, right: arrived only or twice):
$(diff <(echo "$expected") <(echo "$arrived") | grep '^[<>]' | head)"
[[ -z $(find "$b/msg" -path '*bad*' -name '*.msg' 2>/dev/null) ]] || fail "node B's tosser put messages in its bad area"
echo "ok: $total messages in $sent bundles ($sent_bytes bytes), $runs runs that moved," \
  "$runs_while_receiving of them while the mailer was receiving; options: ${options[*]:-none}"
