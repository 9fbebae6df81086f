#!/usr/bin/env bash
# The manual page renders without a single warning, and it explains every
# fatal message the program can write.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
page=$source_dir/doc/quotamov.1
if ! command -v groff >/dev/null; then
  echo "groff is not installed: cannot check the manual page"
  exit 77
fi

# As a terminal shows it: the examples of names hold UTF-8 letters.
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [[ -n $warnings ]]; then
  echo "groff warns about $page:"
  echo "$warnings"
  exit 1
fi
# And as man shows it in the C locale (ASCII) and in UTF-8.
if command -v man >/dev/null; then
  for locale in C C.UTF-8; do
    warnings=$(LANG=$locale LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [[ -n $warnings ]]; then
      echo "man warns about $page in the $locale locale:"
      echo "$warnings"
      exit 1
    fi
  done
fi

# Each message of the run's failures, as the sources spell it.
rendered=$(MANWIDTH=200 groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | tr -s ' ')
status=0
while IFS= read -r message; do
  if ! grep -qF -- "$message" <<<"$rendered"; then
    echo "the manual page does not explain \"$message\""
    status=1
  fi
done < <(grep -ohE '"(Unable to[^"]*|ERROR Copying|ERROR Deleting|Invalid size limit)' \
           "$source_dir"/src/transfer/*.cpp | tr -d '"' | sort -u)
exit $status
