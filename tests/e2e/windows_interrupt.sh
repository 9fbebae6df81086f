#!/usr/bin/env bash
# Ctrl-C in Wine's console (on the terminal of an isolated tmux server)
# while a run copies 3,000 bundles to another drive (U:, a tmpfs of its own
# when one can be mounted; else it renames them on one drive). The run stops at a safe
# point: it ends with the code a Ctrl-C gives (STATUS_CONTROL_C_EXIT), no
# temporary file is left, no bundle is in both directories, each bundle in
# the destination has its log line, and the next run moves the rest.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
export WINEPREFIX=$2 WINEDEBUG=-all
source "$(dirname "$0")/terminal_lib.sh" wine-interrupt
command -v wine >/dev/null || { echo "skipped: wine is not installed"; exit 77; }

work=$(mktemp -d "$build_dir/windows-interrupt-XXXXXX")
drive=$WINEPREFIX/dosdevices/u:
cleanup() {
  stop_server
  rm -f "$drive"
  if mountpoint -q "$work/u" 2>/dev/null; then umount "$work/u"; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/u"
if mount -t tmpfs -o size=64m tmpfs "$work/u" 2>/dev/null; then
  ln -sfn "$work/u" "$drive"
  dest='U:\out' dest_dir=$work/u/out
else
  echo "no tmpfs (not root): the bundles are renamed on one drive"
  dest=out dest_dir=$work/out
fi

count=3000
limit=10000000  # within U:'s free space, or only the first bundle would go
ended() { [[ -s $work/rc ]]; }
# The entries of a directory, hidden ones left out.
entries() { find "$1" -mindepth 1 -maxdepth 1 -not -name '.*' "${@:2}"; }
arrived() { [[ -n $(entries "$dest_dir") ]]; }
# One run, stopped by Ctrl-C once its first bundles arrive. Wine's console
# now and then delivers no Ctrl-C to a program at all (seen on a freshly
# started Wine server): a run that moved every bundle never saw one and is
# made again, a few times. A run that stopped short and still ended with 0
# fails at once: the stop must end with the code a Ctrl-C gives.
for ((attempt = 1; attempt <= 3; attempt++)); do
  stop_server
  rm -rf "$work/in" "$dest_dir" "$work/rc" "$work/QUOTAMOV.LOG"
  mkdir "$work/in" "$dest_dir"
  for ((i = 1; i <= count; i++)); do printf '%01000d' "$i" >"$work/in/$(printf '%08x' "$i").mo0"; done
  tm -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
    "wine '$build_dir/quotamov.exe' in '$dest' $limit 2>err; echo \$? >rc; sleep 60"
  wait_until 600 arrived || fail "no bundle arrived: $(cat "$work/err" "$work/rc" 2>&1)"
  [[ ! -s $work/rc ]] || fail "the run ended before it could be stopped"
  for ((press = 0; press < 30; press++)); do
    tm send-keys C-c
    if wait_until 5 ended; then break; fi
  done
  ended || fail "the run did not end after Ctrl-C"
  [[ $(cat "$work/rc") == 0 ]] || break
  moved=$(find "$dest_dir" -maxdepth 1 -name "*.mo0" | wc -l)
  [[ $moved == "$count" ]] ||
    fail "stopped after $moved of $count bundles with exit code 0: $(cat "$work/err")"
  echo "attempt $attempt: no Ctrl-C reached the run"
done
# STATUS_CONTROL_C_EXIT (0xC000013A), as the exit status of Wine's process.
[[ $(cat "$work/rc") == $((0xC000013A & 0xFF)) ]] ||
  fail "exit code $(cat "$work/rc"): $(cat "$work/err")"

moved=$(entries "$dest_dir" -name '*.mo0' | wc -l)
left=$(entries "$work/in" -name '*.mo0' | wc -l)
[[ $moved -lt $count ]] || fail "every bundle was moved: the run was not stopped"
echo "stopped after $moved of $count bundles"
if find "$dest_dir" -mindepth 1 -not -name '*.mo0' | grep .; then fail "left in the destination"; fi
if find "$work/in" -mindepth 1 -not -name '*.mo0' | grep .; then fail "left in the inbound"; fi
[[ $((moved + left)) == "$count" ]] || fail "$moved moved and $left left of $count"
logged=$(grep -c 'Moved file' "$work/QUOTAMOV.LOG" || true)
[[ $logged == "$moved" ]] || fail "$logged moves logged, $moved bundles moved"

(cd "$work" && wine "$build_dir/quotamov.exe" in "$dest" $limit >stdout 2>err2) ||
  fail "the next run: exit $?: $(cat "$work/err2")"
[[ -z $(find "$work/in" -mindepth 1) ]] || fail "the next run left $(entries "$work/in" | wc -l) bundles"
[[ $(entries "$dest_dir" | wc -l) == "$count" ]] || fail "$(entries "$dest_dir" | wc -l) of $count moved"
for ((i = 1; i <= count; i += 97)); do
  [[ $(cat "$dest_dir/$(printf '%08x' "$i").mo0") == $(printf '%01000d' "$i") ]] ||
    fail "bundle $i is not whole"
done
echo ok
