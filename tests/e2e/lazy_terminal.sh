#!/usr/bin/env bash
# The terminal library is loaded only by a run that has a terminal to draw
# on: a run into a pipe or a file never maps it (the dynamic loader's own
# account, LD_DEBUG=libs), and a run on a terminal where the library cannot
# be loaded says so on standard error and goes on in plain lines, moving
# every bundle. (That the library is mapped and draws on a real terminal is
# checked by run_terminal.sh.)
set -euo pipefail
build_dir=$(cd "$1" && pwd)
program=$build_dir/quotamov
[[ -x $program ]] || { echo "no quotamov in $build_dir"; exit 1; }
work=$(mktemp -d /tmp/quotamov-lazy-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$work/in" "$work/out"
: >"$work/in/00000001.mo0"
# Headless, with a terminal on standard error and TERM set, as from a shell
# with its output redirected.
(cd "$work" && TERM=xterm LD_DEBUG=libs "$program" in out 100 >"$work/stdout" 2>"$work/loader") ||
  fail "the headless run failed: $(tail -n 5 "$work/loader")"
grep -q 'libc\.so\.6' "$work/loader" || fail "the dynamic loader gave no account of the libraries"
if grep -qE 'lib(ncurses|tinfo)' "$work/loader"; then
  fail "a headless run loaded the terminal library: $(grep -E 'lib(ncurses|tinfo)' "$work/loader" | head -n 3)"
fi
[[ -f $work/out/00000001.mo0 ]] || fail "the headless run did not move the bundle"

# The library made unloadable (an empty file bound over it, in a mount
# namespace of this test's own), on a terminal that `script` provides.
if [[ $(id -u) != 0 ]] || ! command -v script >/dev/null || ! unshare -m true 2>/dev/null; then
  echo "skipped: needs root, script and a mount namespace for the missing library"
  exit 77
fi
# awk reads the whole list: leaving at the first match could end ldconfig
# with SIGPIPE while it still writes, which pipefail makes this script's end.
library=$(ldconfig -p | awk '/libncursesw\.so\.6 .*x86-64/ && !found { print $NF; found = 1 }')
[[ -n $library ]] || fail "ldconfig does not know the wide terminal library"
: >"$work/in/00000002.mo0"
# shellcheck disable=SC2016 # expanded by the inner shell
raw=$(cd "$work" && TERM=xterm unshare -m bash -c \
  'mount --bind /dev/null "$(realpath "$1")" && script -qec "\"$2\" in out 100; echo rc=\$?" /dev/null' \
  _ "$library" "$program")
[[ $raw == *"The screen cannot be drawn ("*"); going on without it"* ]] ||
  fail "no message that the screen cannot be drawn: $raw"
[[ $raw == *"quotamov: moved 1 bundle (0 bytes); 0 left"*"rc=0"* ]] ||
  fail "the run without the library did not end in its summary and exit 0: $raw"
if grep -qE $'\e\\[' <<<"$raw"; then fail "escape codes were written without the library: $raw"; fi
[[ -f $work/out/00000002.mo0 ]] || fail "the run without the library did not move the bundle"
echo "ok"
