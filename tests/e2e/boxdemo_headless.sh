#!/usr/bin/env bash
# The message boxes with nothing drawn: standard output is not a terminal, so
# each box takes one byte of standard input as its key, no escape code is
# written, and at the end of the input the boxes stop waiting (the
# confirmation's answer is then no).
set -euo pipefail
boxdemo=$1/boxdemo
[[ -x $boxdemo ]] || { echo "no $boxdemo"; exit 1; }

status=0
check() {  # keys, expected standard output
  local out
  out=$(printf '%b' "$1" | TERM=xterm timeout 10 "$boxdemo" 2>&1 | od -An -c | tr -s ' ')
  local want
  want=$(printf '%b' "$2" | od -An -c | tr -s ' ')
  if [[ $out != "$want" ]]; then
    echo "FAIL: keys '$1': got [$out], want [$want]"
    status=1
  fi
}

check 'aby' 'yes\n'
check '\r\tY' 'yes\n'
# Escape ends the notice; the bytes after it are passed over by the confirmation.
check 'a\033[AxN' 'no\n'
check 'ab' 'no\n'
check '' 'no\n'
((status == 0)) && echo "boxdemo without a terminal: pass"
exit "$status"
