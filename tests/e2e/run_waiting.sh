#!/usr/bin/env bash
# A run in a real terminal (an isolated tmux server, 80 x 25) on an inbound
# that another run holds: its waiting line stands on the normal screen,
# under the banner, while no window is open and nothing has moved; once the
# other run lets go it takes the screen, moves the bundles, gives the screen
# back, and the pane shows the banner, the waiting line and the summary.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
[[ -x $build_dir/quotamov ]] || { echo "no quotamov in $build_dir"; exit 1; }
command -v flock >/dev/null || { echo "skipped: flock is not installed"; exit 77; }
source "$(dirname "$0")/terminal_lib.sh" waiting

work=$(mktemp -d /tmp/quotamov-waiting-XXXXXX)
holder=
cleanup() {
  if [[ -n $holder ]]; then kill "$holder" 2>/dev/null || true; fi
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

waiting_shown() { pane | grep -qx "$waiting"; }

mkdir "$work/in" "$work/out"
for ((i = 1; i <= 200; i++)); do : >"$work/in/$(printf '%08x' "$i").we0"; done
waiting="Waiting for another quotamov run on in/ to finish"

# The other run: a process that holds the same lock a run takes, until it
# is killed.
(exec 9<"$work/in" && flock 9 && exec sleep 300) &
holder=$!
lock_held() { ! flock -n "$work/in" true; }
wait_until 50 lock_held || fail "the lock holder did not start"

tm -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
  "env PATH='$build_dir:$PATH' PS1='$ ' bash --norc --noprofile"
wait_until 50 prompt_last || fail "no shell prompt"
command_line="quotamov in out 4000000000 2>err; echo \$? >rc"
tm send-keys "$command_line" Enter

wait_until 50 waiting_shown || fail "the waiting line is not on the screen"
sleep 0.5
normal_screen || fail "a window opened while the run waits"
[[ -z $(find "$work/out" -mindepth 1) ]] || fail "a bundle moved while the run waits"

kill "$holder"
holder=
wait_until 100 test -s "$work/rc" || fail "the run did not end once the lock was free"
[[ $(cat "$work/rc") == 0 ]] || fail "exit status $(cat "$work/rc"): $(cat "$work/err")"
[[ ! -s $work/err ]] || fail "standard error: $(cat "$work/err")"
wait_until 50 normal_screen || fail "still in full-screen mode after the run"
wait_until 50 prompt_last || fail "no prompt after the run"
moved=$(find "$work/out" -type f | wc -l)
[[ $moved == 200 ]] || fail "$moved of 200 bundles moved"
title="Parcel Quota Mover Version 0.30 - Released for Non-Commercial Distribution"
notice=$("$build_dir/quotamov" | sed -n 3p)
expected="\$ $command_line

$title
$notice

$waiting
quotamov: moved 200 bundles (0 bytes); 0 left
\$"
after=$(pane_lines | tail -n 8)
[[ $after == "$expected" ]] || fail "the pane does not end in the command, the banner and the waiting line"
echo "ok"
