#!/usr/bin/env bash
# Runs clang-tidy, with the repository's .clang-tidy, on every C++ source in
# the compile database of a build (build/, as the default preset makes it, or
# the directory given), several at a time. Prints the findings of each
# source that has any and exits non-zero then; prints one line otherwise.
#   scripts/tidy.sh [build-directory]   (TIDY_JOBS: how many at once, 6)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${TIDY_JOBS:-6}
database=$build/compile_commands.json
if [[ ! -f $database ]]; then
  echo "tidy: no $database; configure first (cmake --preset default)" >&2
  exit 2
fi

# Sources that the checks still find fault with (functions above the
# complexity limit, copies of arguments): each leaves this list once it is
# reworked.
pending=(
  tests/cli/run_test.cpp
  tests/engine/copy_workers_test.cpp
)

# CMake writes each entry's source on a line of its own.
sources=()
while IFS= read -r source; do
  relative=${source#"$PWD"/}
  [[ $relative == "$source" ]] && continue # not this repository's
  for skipped in "${pending[@]}"; do
    [[ $relative == "$skipped" ]] && continue 2
  done
  sources+=("$relative")
done < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" | sort -u)

if ((${#sources[@]} == 0)); then
  echo "tidy: no sources in $database" >&2
  exit 2
fi

# Each source's findings are printed together, and only when there are any.
# shellcheck disable=SC2016  # expanded by the sh that runs it, once a source
check_one='out=$(clang-tidy -p "$0" --quiet "$1" 2>&1) || { printf "%s\n" "$out"; exit 1; }'
if printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} sh -c "$check_one" "$build" {}; then
  echo "tidy: ${#sources[@]} sources clean (${#pending[@]} pending)"
else
  echo "tidy: findings above" >&2
  exit 1
fi
