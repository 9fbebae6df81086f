#!/usr/bin/env bash
# Whole runs of quotamov.exe under Wine, headless (standard output is a
# file): on one drive the bundles are renamed, to drive Q: (another volume,
# when the tests' prefix has one) they are copied. Each run exits 0, moves
# every bundle whole, prints only the banner, and logs one line per bundle
# ending in exactly one CR LF.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
export WINEPREFIX=$2 WINEDEBUG=-all
[[ -f $build_dir/quotamov.exe ]] || { echo "no quotamov.exe in $build_dir"; exit 1; }
command -v wine >/dev/null || { echo "skipped: wine is not installed"; exit 77; }

work=$(mktemp -d "$build_dir/windows-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# run_to DEST_ARGUMENT DEST_UNIX_DIR
run_to() {
  local dest=$1 dest_dir=$2 name
  rm -rf "$work/in" "$work/QUOTAMOV.LOG"
  mkdir -p "$work/in" "$dest_dir"
  for name in 00000001.su0 00000002.mo1 00000003.tu0; do
    head -c 3000 /dev/urandom >"$work/in/$name"
    cp "$work/in/$name" "$work/$name.expected"
  done
  (cd "$work" && wine "$build_dir/quotamov.exe" in "$dest" 1000000 >stdout 2>stderr) ||
    fail "exit code $? to $dest: $(cat "$work/stderr")"
  [[ ! -s $work/stderr ]] || fail "standard error: $(cat "$work/stderr")"
  [[ -z $(ls -A "$work/in") ]] || fail "left in the inbound: $(ls -A "$work/in")"
  for name in 00000001.su0 00000002.mo1 00000003.tu0; do
    cmp -s "$work/$name.expected" "$dest_dir/$name" || fail "$name is not whole in $dest"
  done
  [[ $(find "$dest_dir" -mindepth 1 -maxdepth 1 | wc -l) == 3 ]] ||
    fail "more than the bundles in $dest: $(find "$dest_dir" -mindepth 1)"
  grep -q "Version 0.30" "$work/stdout" || fail "no banner: $(cat "$work/stdout")"
  if LC_ALL=C grep -q $'\e' "$work/stdout"; then fail "escape codes on standard output"; fi
  [[ $(grep -c $'Moved file .*\r$' "$work/QUOTAMOV.LOG") == 3 ]] ||
    fail "log: $(od -c "$work/QUOTAMOV.LOG" | head)"
  if grep -q $'\r\r' "$work/QUOTAMOV.LOG"; then fail "a log line ends in CR CR LF"; fi
  grep -q 'Moved file .*\\00000001.su0' "$work/QUOTAMOV.LOG" ||
    fail "the log does not name the bundle with a backslash: $(cat "$work/QUOTAMOV.LOG")"
}

run_to out "$work/out"
second=$WINEPREFIX/dosdevices/q:
if [[ -L $second ]]; then
  rm -rf "$second/run"
  run_to 'Q:\run' "$second/run"
  rm -rf "$second/run"
fi
echo ok
