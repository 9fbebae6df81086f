#!/usr/bin/env bash
# `cmake --install` puts the program, its compressed manual page and the
# copyright file where a user looks. The systemd units and the files under
# /etc are the Debian package's alone.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d /tmp/quotamov-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -type f | sort)
expected=$'./bin/quotamov\n./share/bash-completion/completions/quotamov\n./share/doc/quotamov/README.md'
expected+=$'\n./share/doc/quotamov/copyright\n./share/man/man1/quotamov.1.gz'
[[ $installed == "$expected" ]] || { echo "installed:"; echo "$installed"; exit 1; }
[[ -x $prefix/bin/quotamov ]] || { echo "bin/quotamov is not executable"; exit 1; }

# The installed program runs on its own.
output=$("$prefix/bin/quotamov")
grep -q 'QUOTAMOV <Source Dir> <Destination Dir> <Max Size in bytes>' <<<"$output" ||
  { echo "the installed program printed:"; echo "$output"; exit 1; }
