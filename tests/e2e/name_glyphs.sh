#!/usr/bin/env bash
# Bundle names that are no ASCII, on a real terminal (an isolated tmux server,
# 80 x 25, UTF-8): while the run is in full-screen mode its 'Moving' lines
# show each name one cell per character: a letter the screen's character set
# has (ü) as that letter, one it has not (ж) as '?', never the bytes of its
# UTF-8 as characters of their own.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
[[ -x $build_dir/quotamov ]] || { echo "no quotamov in $build_dir"; exit 1; }
source "$(dirname "$0")/terminal_lib.sh" names

work=$(mktemp -d /tmp/quotamov-names-XXXXXX)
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

# Zero-byte bundles, enough to catch the run in full-screen mode; ж and ü
# take two bytes each, so each name part is eight bytes.
mkdir "$work/in" "$work/out"
for ((i = 1; i <= 3000; i++)); do : >"$work/in/$(printf 'ж%04xü' "$i").mo0"; done

tm -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
  "env PATH='$build_dir:$PATH' PS1='$ ' bash --norc --noprofile"
wait_until 50 prompt_last || fail "no shell prompt"
tm send-keys "set +m; quotamov in out 4000000000 2>err; echo \$? >rc" Enter
shell_pid=$(tm display -p '#{pane_pid}')
find_run() { run_pid=$(pgrep -P "$shell_pid" -x quotamov || true); [[ -n $run_pid ]]; }
wait_until 100 find_run || fail "the run did not start"

# Why the rows in `rows` show no 'Moving' line of such a name, or nothing.
names_problem() {
  local row seen=''
  for row in "${rows[@]}"; do
    [[ $row == *"╨"* || $row == *"├"* ]] && { echo "a name drawn byte by byte: $row"; return; }
    [[ $row =~ "'Moving' ?"[0-9a-f]{4}"ü.mo0" ]] && seen=1
  done
  [[ -n $seen ]] || echo "no 'Moving' line of a name"
}
catch_screen names_problem
[[ -z $problem ]] || fail "$problem: $(printf '%s\n' "${rows[@]}")"

wait_until 300 test -s "$work/rc" || fail "the run did not end"
[[ $(cat "$work/rc") == 0 ]] || fail "exit code $(cat "$work/rc"), standard error: $(cat "$work/err")"
moved=$(find "$work/out" -name '*.mo0' | wc -l)
[[ $moved == 3000 ]] || fail "$moved of 3000 bundles moved"
echo "ok"
