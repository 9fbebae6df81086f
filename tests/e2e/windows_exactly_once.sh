#!/usr/bin/env bash
# Whole runs of quotamov.exe under Wine that must move each bundle exactly
# once, whatever the paths look like:
# - a move cut short after its copy was named (the copy whole in the
#   destination, read-only or not, the source still there) is completed;
# - one directory given twice, in any of its spellings, is refused and
#   loses nothing;
# - a directory reached as \\?\Z:\... and one as Z:\... are one drive: the
#   bundle is renamed, not copied;
# - a source where no lock file can be made is a failure to get into it,
#   never a wait for another run; a lock file left read-only is used.
# Drive letters of its own map directories of its own (Q: is the tests'
# second drive, when the prefix has one).
set -euo pipefail
build_dir=$(cd "$1" && pwd)
export WINEPREFIX=$2 WINEDEBUG=-all
[[ -f $build_dir/quotamov.exe ]] || { echo "no quotamov.exe in $build_dir"; exit 1; }
command -v wine >/dev/null || { echo "skipped: wine is not installed"; exit 77; }

work=$(mktemp -d "$build_dir/windows-exactly-once-XXXXXX")
alias_drive=$WINEPREFIX/dosdevices/s:
readonly_drive=$WINEPREFIX/dosdevices/t:
cleanup() {
  rm -f "$alias_drive" "$readonly_drive"
  if mountpoint -q "$work/ro" 2>/dev/null; then umount "$work/ro"; fi
  rm -rf "$work" "${second_work:-}"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# The Windows path of a directory of the host.
winpath() { local path=${1//\//\\}; echo "Z:$path"; }

# run SOURCE DEST: the program in $work, its exit code in `code`.
run() {
  code=0
  (cd "$work" && timeout 60 wine "$build_dir/quotamov.exe" "$1" "$2" 1000000 >stdout 2>stderr) ||
    code=$?
  [[ $code != 124 ]] || fail "the run $1 -> $2 did not end: $(cat "$work/stdout")"
}
moved_lines() {
  if [[ -f $work/QUOTAMOV.LOG ]]; then grep -c 'Moved file' "$work/QUOTAMOV.LOG" || true; else echo 0; fi
}

# fresh_inbound: two bundles in $work/in, their bytes kept aside.
fresh_inbound() {
  rm -rf "$work/in" "$work/out" "$work/QUOTAMOV.LOG" "$work/expected"
  mkdir -p "$work/in" "$work/out" "$work/expected"
  local name
  for name in 00000001.mo0 00000002.tu0; do
    head -c 5000 /dev/urandom >"$work/in/$name"
    cp "$work/in/$name" "$work/expected/$name"
  done
}

# Each bundle whole in DIR, and nothing else there.
all_whole_in() {
  local dir=$1 name
  for name in 00000001.mo0 00000002.tu0; do
    cmp -s "$work/expected/$name" "$dir/$name" || fail "$name is not whole in $dir ($2)"
  done
  [[ $(find "$dir" -mindepth 1 -maxdepth 1 | wc -l) == 2 ]] ||
    fail "more than the bundles in $dir ($2): $(find "$dir" -mindepth 1)"
}

# 1. A move cut short after naming its copy, to another drive and on one.
second=$WINEPREFIX/dosdevices/q:
destinations=("out|$work/out")
if [[ -L $second ]]; then
  second_work=$(readlink -f "$second")/exactly-once-$$
  destinations+=("Q:\\exactly-once-$$|$second_work")
fi
for destination in "${destinations[@]}"; do
  dest=${destination%%|*} dest_dir=${destination#*|}
  for mode in 644 444; do
    fresh_inbound
    rm -rf "$dest_dir" && mkdir -p "$dest_dir"
    cp "$work/in/00000001.mo0" "$dest_dir/"
    chmod "$mode" "$dest_dir/00000001.mo0"
    run in "$dest"
    [[ $code == 0 ]] || fail "interrupted move to $dest, copy mode $mode: exit $code: $(cat "$work/stderr")"
    [[ -z $(ls -A "$work/in") ]] || fail "left in the inbound ($dest, $mode): $(ls -A "$work/in")"
    all_whole_in "$dest_dir" "$dest, copy mode $mode"
    [[ $(moved_lines) == 2 ]] || fail "log ($dest, $mode): $(cat "$work/QUOTAMOV.LOG")"
    [[ $(stat -c %a "$dest_dir/00000001.mo0") == "$mode" ]] ||
      fail "the completed copy's attributes changed ($dest, $mode)"
  done
  rm -rf "$dest_dir"
done

# 2. One directory given twice, written in different ways.
ln -sfn "$work/in" "$alias_drive"
in_win=$(winpath "$work/in")
for pair in "in|in" "$in_win|\\\\?\\$in_win" "${in_win,,}\\|${in_win//\\//}/" "$in_win|S:\\" \
  "S:|in"; do
  fresh_inbound
  dest=${pair#*|}
  run "${pair%%|*}" "$dest"
  [[ $code == 1 ]] || fail "$pair: exit $code, not 1"
  # Refused before anything is tried, the directories named as given.
  grep -qF "quotamov: ${pair%%|*} and $dest are the same directory" "$work/stderr" ||
    fail "$pair: standard error: $(cat "$work/stderr")"
  all_whole_in "$work/in" "$pair"
  [[ $(moved_lines) == 0 ]] || fail "$pair: moves logged: $(cat "$work/QUOTAMOV.LOG")"
done

# 3. \\?\ and a drive letter: one drive, so each bundle is renamed (it keeps
# its inode). Without the alias: Wine tells a volume by the drive letter that
# maps a directory most closely.
rm -f "$alias_drive"
fresh_inbound
inode=$(stat -c %i "$work/in/00000001.mo0")
run "\\\\?\\$in_win" "$(winpath "$work/out")"
[[ $code == 0 ]] || fail "\\\\?\\ to a drive letter: exit $code: $(cat "$work/stderr")"
all_whole_in "$work/out" "\\\\?\\ to a drive letter"
[[ $(stat -c %i "$work/out/00000001.mo0") == "$inode" ]] || fail "the bundle was copied, not renamed"

# 4. The lock: a lock file left read-only is used (Windows keeps it, Wine
# deletes it as any lock file); a read-only drive is a directory the run
# cannot get into.
fresh_inbound
: >"$work/in/QUOTAMOV.LCK"
chmod 444 "$work/in/QUOTAMOV.LCK"
run in out
[[ $code == 0 ]] || fail "read-only lock file: exit $code: $(cat "$work/stderr")"
if grep -q Waiting "$work/stdout"; then fail "read-only lock file: the run waited"; fi
rm -f "$work/in/QUOTAMOV.LCK"
all_whole_in "$work/out" "read-only lock file"
mkdir -p "$work/ro"
if mount -t tmpfs -o size=1m tmpfs "$work/ro" 2>/dev/null; then
  head -c 100 /dev/urandom >"$work/ro/00000001.mo0"
  mount -o remount,ro "$work/ro"
  ln -sfn "$work/ro" "$readonly_drive"
  # shellcheck disable=SC1003  # the drive's root, its backslash and all
  run 'T:\' out
  [[ $code == 1 ]] || fail "read-only drive: exit $code: $(cat "$work/stdout")"
  if grep -q Waiting "$work/stdout"; then fail "read-only drive: the run waited"; fi
  grep -qF 'Unable to get into source dir T:\: ' "$work/stderr" ||
    fail "read-only drive: standard error: $(cat "$work/stderr")"
else
  echo "no tmpfs (not root): the read-only drive is not tried"
fi
echo ok
