#!/usr/bin/env bash
# The text files of the Windows zip: every line of the README and of the
# manual ends in CR LF, and no word of the manual is broken by a hyphen at a
# line's end, so that a search in an editor finds it.
set -euo pipefail
dir=$1
fail() { echo "FAIL: $*"; exit 1; }
for file in README.md quotamov.txt; do
  [[ -s $dir/$file ]] || fail "no $file"
  bare=$(grep -c $'[^\r]$\|^$' "$dir/$file" || true)
  ((bare == 0)) || fail "$file has $bare lines without CR LF"
done
# A hyphen (ASCII or U+2010) right after a letter at a line's end.
broken=$(grep -E $'[[:alpha:]](-|\xe2\x80\x90)\r$' "$dir/quotamov.txt" || true)
[[ -z $broken ]] || fail "hyphenated words in the manual: $broken"
echo "ok"
