#!/usr/bin/env bash
# A run on a terminal smaller than the 80 x 25 screen (an isolated tmux
# server) shows the part of the screen that holds the cursor: once the
# 'Moving' lines have filled the inner window, the pane's bottom row is the
# cursor's, the row above it the bundle just moved, and each row starts with
# the frame's left edge (the top of the screen has scrolled out of view, the
# left edge has not).
set -euo pipefail
build_dir=$(cd "$1" && pwd)
[[ -x $build_dir/quotamov ]] || { echo "no quotamov in $build_dir"; exit 1; }
source "$(dirname "$0")/terminal_lib.sh" small

work=$(mktemp -d /tmp/quotamov-small-XXXXXX)
# One server per size: a new session on a server that is still shutting
# down fails.
server_base=$server
size=
run_pid=
cleanup() {
  if [[ -n $run_pid ]]; then kill -CONT "$run_pid" 2>/dev/null || true; fi
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

# Why the stopped run's pane is not the cursor's part of the screen, or nothing.
view_problem() {
  local width=$1 height=$2 cursor_y cursor_x row
  cursor_y=$(tm display -p '#{cursor_y}')
  cursor_x=$(tm display -p '#{cursor_x}')
  ((cursor_y == height - 1)) || { echo "the cursor is on row $((cursor_y + 1))"; return; }
  ((${#rows[@]} == height)) || { echo "${#rows[@]} rows captured"; return; }
  # The inner window starts in column 3; its next line is still empty.
  ((cursor_x == 2)) || { echo "the cursor is in column $((cursor_x + 1))"; return; }
  [[ ${rows[height - 2]} == "║ 'Moving' "*.??0* ]] || { echo "no 'Moving' line above the cursor"; return; }
  for ((row = 0; row < height; row++)); do
    [[ ${rows[row]} == "║"* ]] || { echo "row $((row + 1)) does not start with the frame"; return; }
    [[ ${rows[row]} != *"Version"* ]] || { echo "the banner is still in view"; return; }
  done
}

mkdir "$work/in" "$work/out"
for ((i = 1; i <= 5000; i++)); do : >"$work/in/$(printf '%08x' "$i").mo0"; done

for size in 80x15 50x12; do
  width=${size%x*} height=${size#*x}
  mv "$work"/out/* "$work/in/" 2>/dev/null || true
  rm -f "$work/rc"
  stop_server
  server=$server_base-$size
  tm -f /dev/null new-session -d -x "$width" -y "$height" -c "$work" \
    "env PS1='$ ' bash --norc --noprofile"
  tm send-keys "set +m; '$build_dir/quotamov' in out 4000000000 2>err; echo \$? >rc" Enter
  shell_pid=$(tm display -p '#{pane_pid}')
  find_run() { run_pid=$(pgrep -P "$shell_pid" -x quotamov || true); [[ -n $run_pid ]]; }
  wait_until 100 find_run || fail "($size) the run did not start"

  # Stopped in the middle of a redraw the pane is half drawn: then the run
  # goes on and is looked at again later.
  catch_screen view_problem "$width" "$height"
  [[ -z $problem ]] || fail "($size) $problem: $(printf '%s\n' "${rows[@]}")"

  wait_until 300 test -s "$work/rc" || fail "($size) the run did not end"
  [[ $(cat "$work/rc") == 0 ]] || fail "($size) exit code $(cat "$work/rc"): $(cat "$work/err")"
  run_pid=
done
echo "ok"
