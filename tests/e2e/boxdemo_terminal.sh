#!/usr/bin/env bash
# The message boxes in a real terminal: boxdemo under an isolated tmux server
# shows an alert, a notice and a confirmation over its screen of text. Special
# keys arrive as escape sequences and must count as one key each: an arrow ends
# the alert without also ending the notice, and an arrow leaves the
# confirmation waiting. Afterwards the pane is as it was, plus the answer.
set -euo pipefail
build=$1
boxdemo=$build/boxdemo

[[ -x $boxdemo ]] || { echo "no $boxdemo"; exit 1; }
source "$(dirname "$0")/terminal_lib.sh" boxdemo
trap stop_server EXIT

# Waits (at most about 10 s) until the command "$@" succeeds.
wait_for_it() { wait_until 100 "$@" || fail "waited in vain for: $*"; }
shows() { pane | grep -qF -- "$1"; }
wait_for() { wait_for_it shows "$1"; }
# The shell waits at its prompt after the line $1 (or, with no $1, on an empty
# pane): what is typed now shows once, on the prompt's line.
at_prompt_after() {
  local lines
  lines=$(pane | sed '/^$/d')
  if (($#)); then [[ $(tail -n 2 <<<"$lines") == "$1"$'\n$' ]]; else [[ $lines == '$' ]]; fi
}

# Holds for a moment, then checks that the pane still shows $1 and not $2:
# a key that was taken as several would have moved on by then.
still_showing() {
  sleep 0.5
  local now
  now=$(pane)
  grep -qF -- "$1" <<<"$now" || fail "no longer showing: $1"
  ! grep -qF -- "$2" <<<"$now" || fail "went on to: $2"
}

# A plain shell with a fixed prompt in an 80 x 25 pane, in a UTF-8 locale.
tm -f /dev/null new-session -d -x 80 -y 25 \
  "env -i PATH=/usr/bin:/bin HOME=/tmp TERM=screen LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile"
wait_for_it at_prompt_after
tm send-keys 'echo text before boxdemo' Enter
wait_for_it at_prompt_after 'text before boxdemo'
# The command stands typed but not started: this is the screen to come back.
tm send-keys "'$boxdemo'; echo \"exit=\$?\""
wait_for 'echo "exit=$?"'
before=$(pane)

tm send-keys Enter
wait_for 'An alert: yellow on red, with the bell.'
[[ $(tm display -p '#{alternate_on}') == 1 ]] || fail "boxdemo is not in full-screen mode"

tm send-keys Down  # an arrow ends the alert, and only the alert
wait_for 'A notice: white on green.'
still_showing 'A notice: white on green.' 'A confirmation'

tm send-keys F1
wait_for '(Y/N) ...'
box=$(pane)
for glyph in '┌' '┐' '└' '┘' '─' '│'; do
  grep -qF -- "$glyph" <<<"$box" || fail "no $glyph of the frame on the screen"
done
grep -qF '│A confirmation: answer yes or no. │' <<<"$box" || fail "the question is not in the box"
grep -qF '│ (Y/N) ...                        │' <<<"$box" || fail "the prompt is not in the box"

tm send-keys Up  # passed over: the confirmation keeps waiting
still_showing '(Y/N) ...' 'exit='

tm send-keys y
wait_for_it at_prompt_after 'exit=0'
after=$(pane)
[[ $(tm display -p '#{alternate_on}') == 0 ]] || fail "the terminal was not given back"

expected=$(printf '%s\nyes\nexit=0\n$' "$before")
strip() { sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' <<<"$1"; }
if [[ $(strip "$after") != "$(strip "$expected")" ]]; then
  diff <(strip "$expected") <(strip "$after") || true
  fail "the pane is not as it was before boxdemo, plus its answer"
fi
echo "boxdemo in a terminal: pass"
