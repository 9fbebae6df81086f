#!/usr/bin/env bash
# The build's demo target, started in a real terminal (an isolated tmux
# server, 80 x 25) as `cmake --workflow --preset demo` starts it: while it runs
# the terminal shows the program's windows (the frame, the banner, the survey
# of the drives and 'Moving' lines scrolling); afterwards the screen is given
# back and the demo's summary and the place of its files follow, and the
# unpacking directory it made in the tmpfs is gone. Then, without a tmpfs
# and without a terminal, the demo hands the bundles over within one
# filesystem instead.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$(dirname "$0")/terminal_lib.sh" demo

work=$(mktemp -d /tmp/quotamov-demo-e2e-XXXXXX)
# A tmpfs of this test's own, so that what the demo leaves there is seen.
shm=
if [[ -d /dev/shm && -w /dev/shm ]]; then shm=$(mktemp -d /dev/shm/quotamov-demo-e2e-XXXXXX); fi
cleanup() {
  stop_server
  rm -rf "$work"
  if [[ -n $shm ]]; then rm -rf "$shm"; fi
}
trap cleanup EXIT


title="Parcel Quota Mover Version 0.30 - Released for Non-Commercial Distribution"
frame_top="╔$(printf '═%.0s' {1..78})╗"
frame_bottom="╚$(printf '═%.0s' {1..78})╝"
# Why the rows in `rows` are not the windows at work, or nothing.
windows_problem() {
  [[ ${rows[0]:-} == "$frame_top" ]] || { echo "row 1 is not the top of the frame"; return; }
  [[ ${rows[1]:-} == "║$title"*"║" ]] || { echo "row 2 is not the banner"; return; }
  [[ ${rows[23]:-} == "$frame_bottom" ]] || { echo "row 24 is not the bottom of the frame"; return; }
  printf '%s\n' "${rows[@]:3:4}" | grep -qE '^║(Source|Destination|Work) drive has [0-9]+ of [0-9]+ bytes free +║$' ||
    { echo "no survey of the drives"; return; }
  (($(printf '%s\n' "${rows[@]:7:16}" | grep -cE "^║ 'Moving' [0-9]{8}\.(su|mo|tu|we|th|fr|sa)0 +║$") >= 3)) ||
    { echo "fewer than three 'Moving' lines"; return; }
}

tm -f /dev/null new-session -d -x 80 -y 25 \
  "env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/tmp TERM=screen LC_ALL=C.UTF-8 SHM_DIR='$shm' PS1='$ ' bash --norc --noprofile"
tm send-keys "cmake --build '$build_dir' --target demo; echo \$? >'$work/rc'" Enter

# Sampled while it runs; a sample taken in the middle of a redraw may be
# half drawn, so any one good sample will do.
problem="the windows were never seen"
for ((i = 0; i < 1200; i++)); do
  [[ -s $work/rc ]] && break
  if [[ $(tm display -p '#{alternate_on}') == 1 ]]; then
    mapfile -t rows < <(tm capture-pane -p)
    problem=$(windows_problem)
    [[ -z $problem ]] && break
  fi
  sleep 0.05
done
[[ -z $problem ]] || fail "$problem: $(printf '%s\n' "${rows[@]}")"

for ((i = 0; i < 1200; i++)); do
  [[ -s $work/rc ]] && break
  sleep 0.1
done
[[ -s $work/rc ]] || fail "the demo did not end"
[[ $(cat "$work/rc") == 0 ]] || fail "the demo failed"
[[ $(tm display -p '#{alternate_on}') == 0 ]] || fail "the screen was not given back"
after=$(tm capture-pane -p -S -100)
for line in "quotamov ended with exit code 0 after" "  inbound before:" "  inbound after:" \
  "  unpacking directory:" "  QUOTAMOV.LOG:" "The files are in $build_dir/demo:"; do
  grep -qF -- "$line" <<<"$after" || fail "the summary lacks: $line"
done
if grep -qE '[╔═╗║╚╝]' <<<"$after"; then fail "a trace of the windows is left"; fi
left=$(find "$build_dir/demo/inbound" -type f | wc -l)
((left > 0)) || fail "the limit let every bundle through"
[[ -s $build_dir/demo/QUOTAMOV.LOG ]] || fail "no log in $build_dir/demo"
if [[ -n $shm ]]; then
  grep -qF "on another filesystem, so each bundle is copied" <<<"$after" ||
    fail "the tmpfs was not used"
  [[ -z $(ls -A "$shm") ]] || fail "left in the tmpfs: $(ls -A "$shm")"
fi

# No tmpfs, no terminal: the unpacking directory stays next to the inbound.
out=$(SHM_DIR=$work/none bash "$source_dir/scripts/demo.sh" "$build_dir/quotamov" "$work/demo" 2>&1) ||
  { echo "$out"; fail "the demo without a tmpfs failed"; }
grep -qF "on the same filesystem, so each bundle is renamed" <<<"$out" || { echo "$out"; fail "no fallback"; }
moved=$(find "$work/demo/unpack" -type f | wc -l)
((moved > 0)) || { echo "$out"; fail "nothing was handed over without a tmpfs"; }
echo "ok"
