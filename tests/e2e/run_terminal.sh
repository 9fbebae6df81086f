#!/usr/bin/env bash
# A run in a real terminal (an isolated tmux server, 80 x 25): while it is in
# full-screen mode the pane shows the double frame and the window banner
# (and the run has the terminal library mapped);
# afterwards the pane shows what it showed before, the command line, the
# banner printed on standard output and the one-line summary, nothing of the
# windows, and the run exited 0. Then, on a terminal that cannot be drawn on
# (TERM=dumb), the banner and the summary are all that reach the terminal.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
[[ -x $build_dir/quotamov ]] || { echo "no quotamov in $build_dir"; exit 1; }
source "$(dirname "$0")/terminal_lib.sh" terminal

work=$(mktemp -d /tmp/quotamov-terminal-XXXXXX)
run_pid=
cleanup() {
  if [[ -n $run_pid ]] && kill -0 "$run_pid" 2>/dev/null; then
    kill -CONT "$run_pid" 2>/dev/null || true
    kill -TERM "$run_pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      kill -0 "$run_pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT



# Zero-byte bundles: the run moves them all, slowly enough to be caught in
# full-screen mode.
mkdir "$work/in" "$work/out"
for ((i = 1; i <= 5000; i++)); do : >"$work/in/$(printf '%08x' "$i").mo0"; done
notice=$("$build_dir/quotamov" | sed -n 3p)
[[ -n $notice ]] || fail "no notice line in the usage output"
title="Parcel Quota Mover Version 0.30 - Released for Non-Commercial Distribution"

# The shell runs without job control, so that a stopped run does not hand
# the terminal back to it.
tm -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
  "env PATH='$build_dir:$PATH' PS1='$ ' bash --norc --noprofile"
marker_shown() { pane | grep -qx QUOTAMOV-MARKER; }
wait_until 50 prompt_last || fail "no shell prompt"
tm send-keys "set +m; echo QUOTAMOV-MARKER" Enter
wait_until 50 marker_shown || fail "the marker line did not appear"
wait_until 50 prompt_last || fail "no prompt after the marker"
before=$(pane_lines)

command_line="quotamov in out 4000000000 2>err; echo \$? >rc"
tm send-keys "$command_line" Enter
shell_pid=$(tm display -p '#{pane_pid}')
find_run() { run_pid=$(pgrep -P "$shell_pid" -x quotamov || true); [[ -n $run_pid ]]; }
wait_until 100 find_run || fail "the run did not start"

# Stop the run once the terminal is in full-screen mode and look at the
# screen while nothing changes it. A stop in the middle of a redraw shows a
# half-drawn screen: then the run goes on and is stopped again later.
title_row="║$title"
notice_row="║$notice"
frame_top="╔$(printf '═%.0s' {1..78})╗"
frame_bottom="╚$(printf '═%.0s' {1..78})╝"
# Why the rows in `rows` are not the run's windows, or nothing.
windows_problem() {
  # Loaded when there is a terminal to draw on (a headless run never maps it).
  grep -q 'libncursesw' "/proc/$run_pid/maps" || { echo "the terminal library is not mapped"; return; }
  [[ ${rows[0]} == "$frame_top" ]] || { echo "row 1 is not the top of the frame"; return; }
  [[ ${rows[23]:-} == "$frame_bottom" ]] || { echo "row 24 is not the bottom of the frame"; return; }
  [[ -z ${rows[24]:-} ]] || { echo "row 25 was drawn on"; return; }
  [[ ${rows[1]} == "$title_row"*"║" && ${#rows[1]} -eq 80 ]] || { echo "row 2 is not the banner"; return; }
  [[ ${rows[2]} == "$notice_row"*"║" && ${#rows[2]} -eq 80 ]] || { echo "row 3 is not the notice"; return; }
  for ((row = 3; row < 23; row++)); do
    [[ ${rows[row]} == "║"*"║" && ${#rows[row]} -eq 80 ]] ||
      { echo "row $((row + 1)) is not inside the frame"; return; }
  done
}
catch_screen windows_problem
[[ -z $problem ]] || fail "$problem: $(printf '%s\n' "${rows[@]}")"

# The run ends by itself and gives the terminal back.
wait_until 300 test -s "$work/rc" || fail "the run did not end"
wait_until 50 normal_screen || fail "still in full-screen mode after the run"
wait_until 50 prompt_last || fail "no prompt after the run"
[[ $(cat "$work/rc") == 0 ]] || fail "exit code $(cat "$work/rc"), standard error: $(cat "$work/err")"
[[ ! -s $work/err ]] || fail "standard error: $(cat "$work/err")"
moved=$(find "$work/out" -name '*.mo0' | wc -l)
[[ $moved == 5000 ]] || fail "$moved of 5000 bundles moved"

after=$(pane_lines)
expected="$(sed '$d' <<<"$before")
\$ $command_line

$title
$notice

quotamov: moved 5,000 bundles (0 bytes); 0 left
\$"
if [[ $after != "$expected" ]]; then
  diff <(echo "$expected") <(echo "$after") || true
  fail "the pane after the run is not the pane before, the command, the banner and the summary"
fi
if grep -qE "[╔═╗║╚╝]|Moving" <<<"$after"; then fail "a trace of the windows is left"; fi

# TERM=dumb: no cursor addressing, so nothing but the banner and the summary
# is written.
if command -v script >/dev/null; then
  mkdir "$work/in2" "$work/out2"
  : >"$work/in2/00000001.sa0"
  raw=$(cd "$work" && TERM=dumb script -qec "'$build_dir/quotamov' in2 out2 100" /dev/null |
    od -An -c | tr -s ' \n' ' ')
  banner=$(printf '\r\n%s\r\n%s\r\n\r\n%s\r\n' "$title" "$notice" \
    "quotamov: moved 1 bundle (0 bytes); 0 left" | od -An -c | tr -s ' \n' ' ')
  [[ $raw == "$banner" ]] || fail "TERM=dumb wrote more than the banner and the summary: $raw"
  [[ -f $work/out2/00000001.sa0 ]] || fail "TERM=dumb: the bundle was not moved"
  # A failed run: its message, then the summary; with -q nothing at all on
  # standard output.
  raw=$(cd "$work" && TERM=dumb script -qec "'$build_dir/quotamov' nosuch out2 100" /dev/null) || true
  [[ $raw == *$'\r\nUnable to get into source dir nosuch/: No such file or directory\r\nquotamov: moved 0 bundles (0 bytes); 0 left\r' ]] ||
    fail "a failed run does not end in its message and the summary: $raw"
  : >"$work/in2/00000002.sa0"
  raw=$(cd "$work" && TERM=dumb script -qec "'$build_dir/quotamov' -q in2 out2 100" /dev/null)
  [[ -z $raw ]] || fail "-q wrote on the terminal: $raw"
fi
echo "ok"
