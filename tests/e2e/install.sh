#!/usr/bin/env bash
# `cmake --install` puts the program and its manual page where a user looks.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d /tmp/quotamov-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for file in bin/quotamov share/man/man1/quotamov.1; do
  if [[ ! -f $prefix/$file ]]; then
    echo "missing after install: $file"
    find "$prefix" -type f
    exit 1
  fi
done
[[ -x $prefix/bin/quotamov ]] || { echo "bin/quotamov is not executable"; exit 1; }

# The installed program runs on its own.
output=$("$prefix/bin/quotamov")
grep -q 'QUOTAMOV <Source Dir> <Destination Dir> <Max Size in bytes>' <<<"$output" ||
  { echo "the installed program printed:"; echo "$output"; exit 1; }
