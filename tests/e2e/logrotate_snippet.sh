#!/usr/bin/env bash
# The package's logrotate snippet parses, and rotates QUOTAMOV.LOG by moving
# it aside: the program makes a new log itself, so none is created, the
# previous rotation is compressed, and a missing or empty log is no error.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
snippet=$source_dir/packaging/quotamov.logrotate
logrotate=$(command -v logrotate || command -v /usr/sbin/logrotate || true)
[[ -n $logrotate ]] || { echo "logrotate is not installed: skipped"; exit 77; }
work=$(mktemp -d /tmp/quotamov-logrotate-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; ls -l "$work/log"; exit 1; }

report=$("$logrotate" -d -s "$work/state" "$snippet" 2>&1) || fail "$report"
! grep -qi 'error' <<<"$report" || fail "$report"

# The same rules on a log in the scratch directory, forced.
mkdir "$work/log"
sed "s|/var/log/quotamov/|$work/log/|" "$snippet" >"$work/snippet"
rotate() { "$logrotate" -f -s "$work/state" "$work/snippet" 2>&1 || fail "logrotate failed"; }

rotate  # no log yet
[[ -z $(ls "$work/log") ]] || fail "a missing log was rotated"
: >"$work/log/QUOTAMOV.LOG"
rotate
[[ -f $work/log/QUOTAMOV.LOG && ! -e $work/log/QUOTAMOV.LOG.1 ]] || fail "an empty log was rotated"

printf 'first\r\n' >"$work/log/QUOTAMOV.LOG"
rotate
[[ ! -e $work/log/QUOTAMOV.LOG ]] || fail "a new log was created"
[[ $(cat "$work/log/QUOTAMOV.LOG.1") == $'first\r' ]] || fail "the log was not moved aside"

printf 'second\r\n' >"$work/log/QUOTAMOV.LOG"
rotate
[[ $(cat "$work/log/QUOTAMOV.LOG.1") == $'second\r' ]] || fail "the newest rotation is not plain"
[[ $(zcat "$work/log/QUOTAMOV.LOG.2.gz") == $'first\r' ]] || fail "the older rotation is not compressed"
echo "ok"
