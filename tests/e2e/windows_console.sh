#!/usr/bin/env bash
# quotamov.exe in a real console: Wine draws its console on the terminal of
# an isolated tmux server (80 x 25). While the run is on, the pane shows the
# double frame and 'Moving' lines; the run ends by itself with exit code 0
# and every bundle moved. (Wine's terminal console does not repaint the
# user's buffer when the program's own buffer closes, so what the pane shows
# afterwards is not checked here.) A message naming a non-ASCII text shows
# it as written.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
export WINEPREFIX=$2 WINEDEBUG=-all
source "$(dirname "$0")/terminal_lib.sh" wine
command -v wine >/dev/null || { echo "skipped: wine is not installed"; exit 77; }

work=$(mktemp -d "$build_dir/windows-console-XXXXXX")
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/in" "$work/out"
for ((i = 1; i <= 800; i++)); do : >"$work/in/$(printf '%08x' "$i").mo0"; done
tm -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
  "env LC_ALL=C.UTF-8 wine '$build_dir/quotamov.exe' in out 4000000000 2>err; echo \$? >rc; sleep 60"

frame_top="╔$(printf '═%.0s' {1..78})╗"
seen_frame='' seen_moving=''
for ((i = 0; i < 600; i++)); do
  [[ -s $work/rc ]] && break
  pane=$(tm capture-pane -p)
  [[ $(head -n 1 <<<"$pane") == "$frame_top" ]] && seen_frame=1
  grep -q "'Moving' [0-9a-f]\{8\}\.mo0" <<<"$pane" && seen_moving=1
  [[ -n $seen_frame && -n $seen_moving ]] && break
  sleep 0.05
done
[[ -n $seen_frame ]] || fail "the frame was never seen"
[[ -n $seen_moving ]] || fail "no 'Moving' line was seen"
for ((i = 0; i < 600; i++)); do [[ -s $work/rc ]] && break; sleep 0.1; done
[[ -s $work/rc ]] || fail "the run did not end"
[[ $(cat "$work/rc") == 0 ]] || fail "exit code $(cat "$work/rc"): $(cat "$work/err")"
moved=$(find "$work/out" -name '*.mo0' | wc -l)
[[ $moved == 800 ]] || fail "$moved of 800 bundles moved"

# A message with characters beyond ASCII reads in the console as written.
tm new-window -c "$work" \
  "env LC_ALL=C.UTF-8 wine '$build_dir/quotamov.exe' in out 'Größe'; sleep 60"
shown() { pane | grep -qF 'Invalid size limit "Größe": give a number of bytes'; }
wait_until 300 shown || fail "the message with non-ASCII characters was not shown as written"
echo ok
