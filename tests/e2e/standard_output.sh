#!/usr/bin/env bash
# Standard output that cannot be written does not decide whether mail moves:
# on a full device and on a closed pipe the run moves its bundles, keeps its
# exit code, and says once on standard error what became of its output.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
[[ -x $build_dir/quotamov ]] || { echo "no quotamov in $build_dir"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d /tmp/quotamov-stdout-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

fresh() {
  rm -rf in out QUOTAMOV.LOG
  mkdir in out
  echo bundle >in/00000001.mo0
}

check() {  # what, exit code, expected standard error
  local rc
  rc=$(cat rc)
  [[ $rc == "$2" ]] || fail "$1: exit code $rc, standard error: $(cat err)"
  [[ $(cat err) == "$3" ]] || fail "$1: standard error: $(cat err)"
}

moved() { [[ -f out/00000001.mo0 && ! -e in/00000001.mo0 ]]; }

if [[ -w /dev/full ]]; then
  fresh
  set +e; "$build_dir/quotamov" in out 100 >/dev/full 2>err; echo $? >rc; set -e
  check "full device" 0 "quotamov: standard output: No space left on device"
  moved || fail "full device: the bundle did not move"
fi

# The reader is gone before the banner is written.
fresh
{ sleep 0.3; "$build_dir/quotamov" in out 100 2>err; echo $? >rc; } | true
check "closed pipe" 0 "quotamov: standard output: Broken pipe"
moved || fail "closed pipe: the bundle did not move"

# A failed run keeps its own exit code and message; the output's line follows.
fresh
set +e; "$build_dir/quotamov" nosuch out 100 >/dev/full 2>err; echo $? >rc; set -e
[[ -w /dev/full ]] && check "failed run" 1 "Unable to get into source dir nosuch/: No such file or directory
quotamov: standard output: No space left on device"

# Output that goes nowhere is no failure.
fresh
set +e; "$build_dir/quotamov" in out 100 >/dev/null 2>err; echo $? >rc; set -e
check "/dev/null" 0 ""
echo "ok"
