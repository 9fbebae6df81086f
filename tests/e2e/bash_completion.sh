#!/usr/bin/env bash
# The package's bash completion offers every option `quotamov --help` lists
# (and no other), a file after --flag, --metrics and --log, and only directories for
# the source and the destination.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
bash_completion=/usr/share/bash-completion/bash_completion
[[ -f $bash_completion ]] ||
  { echo "skipped: the bash-completion package is not installed (apt-get install bash-completion)"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d /tmp/quotamov-completion-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/inb" "$work/unpack"
touch "$work/info.txt"

complete_line() {  # WORDS...: what completing the last word offers, sorted
  (cd "$work" && bash -c '
    source "$1" >/dev/null 2>&1
    source "$2"
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _quotamov quotamov "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "
  ' sh "$bash_completion" "$source_dir/packaging/quotamov.bash-completion" "$@")
}

options=$("$build_dir/quotamov" --help | grep -oE '^ +(-[a-zA-Z], )?--[a-z-]+' | tr -d ', ' |
  sed 's/^\(-[a-zA-Z]\)\(--\)/\1 \2/' | tr ' ' '\n' | { cat; echo --; } | sort | paste -sd ' ')
[[ $(complete_line quotamov -) == "$options" ]] ||
  fail "the options offered: $(complete_line quotamov -); --help lists: $options"

while IFS='|' read -r words offered; do
  read -ra line <<<"$words"
  [[ $words == *' ' ]] && line+=('')
  got=$(complete_line "${line[@]}")
  [[ $got == "$offered" ]] || fail "'$words': $got, not $offered"
done <<'EOF_CASES'
quotamov --to|--top-up
quotamov |inb unpack
quotamov -q inb |inb unpack
quotamov --flag in|inb info.txt
quotamov --log in|inb info.txt
quotamov --log x.log |inb unpack
quotamov --settle |
quotamov inb unpack |
EOF_CASES
echo "ok"
