#!/usr/bin/env bash
# The service runs as a user of its own (ftn, else nobody) and the mailer
# writes the bundles as another: the run may not take a read lease on a file
# it does not own. It says so once (a note with -v, and in the dry run) and
# moves every bundle once, by rename on one filesystem and by copy across
# two. The real program as the real user, through setpriv.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
[[ -x $build_dir/quotamov ]] || { echo "no quotamov in $build_dir"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
(($(id -u) == 0)) || { echo "skipped: needs root to run as another user"; exit 77; }
command -v setpriv >/dev/null || { echo "skipped: setpriv is not installed"; exit 77; }

runner=ftn
getent passwd "$runner" >/dev/null || runner=nobody
uid=$(id -u "$runner") gid=$(id -g "$runner")
mailer=$((uid == 64123 ? 64124 : 64123))  # the mailer's uid: no name is needed

work=$(mktemp -d /tmp/quotamov-owner-XXXXXX)
cleanup() {
  if mountpoint -q "$work/other"; then umount "$work/other"; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
# The build may be in a directory the service's user cannot reach.
cp "$build_dir/quotamov" "$work/quotamov"
as_runner() { setpriv --reuid="$uid" --regid="$gid" --clear-groups "$work/quotamov" "$@"; }
note="note no read lease on the bundles in in/ (not their owner): a writer that still holds one is not seen"

# One case: five bundles of the mailer's in an inbound the runner may write,
# delivered into `unpack`.
deliver() {  # what unpack
  local what=$1 unpack=$2 case=$work/$1 names=() name out
  mkdir -p "$case/in" "$case/expected"
  for i in 1 2 3 4 5; do
    name=$(printf '00ff%04d.mo0' "$i")
    names+=("$name")
    head -c $((i * 3000)) /dev/urandom >"$case/expected/$name"
    cp "$case/expected/$name" "$case/in/$name"
    chown "$mailer:$mailer" "$case/in/$name"
    chmod 644 "$case/in/$name"
  done
  chown "$uid:$gid" "$case" "$case/in" "$unpack"

  out=$(cd "$case" && as_runner -n in "$unpack" 1000000) || fail "$what: the dry run failed"
  [[ $(grep -c '^note ' <<<"$out") == 1 ]] || fail "$what: the dry run's notes: $out"
  [[ $(head -n 1 <<<"$out") == "$note" ]] || fail "$what: the dry run's first line: $out"
  [[ $(grep -c '^move ' <<<"$out") == 5 ]] || fail "$what: the dry run's moves: $out"

  out=$(cd "$case" && as_runner -v in "$unpack" 1000000 2>"$case/err") || fail "$what: the run failed"
  [[ ! -s $case/err ]] || fail "$what: standard error: $(cat "$case/err")"
  [[ $(grep -c '^note ' <<<"$out") == 1 ]] || fail "$what: the run's notes: $out"
  grep -qxF "$note" <<<"$out" || fail "$what: no note of the lease: $out"
  [[ -z $(ls -A "$case/in") ]] || fail "$what: left in the inbound: $(ls -A "$case/in")"
  [[ $(ls "$unpack") == $(printf '%s\n' "${names[@]}") ]] || fail "$what: delivered $(ls "$unpack")"
  for name in "${names[@]}"; do
    cmp -s "$case/expected/$name" "$unpack/$name" || fail "$what: $name is not whole"
    [[ $(grep -c "^moved $name " <<<"$out") == 1 ]] || fail "$what: $name moved not once: $out"
    [[ $(grep -cF " Moved file $unpack/$name"$'\r' "$case/QUOTAMOV.LOG") == 1 ]] ||
      fail "$what: $name logged not once: $(cat "$case/QUOTAMOV.LOG")"
  done
  [[ $(grep -c . "$case/QUOTAMOV.LOG") == 5 ]] || fail "$what: the log: $(cat "$case/QUOTAMOV.LOG")"
}

mkdir "$work/unpack"
deliver one_filesystem "$work/unpack"

mkdir "$work/other"
mount -t tmpfs -o size=8m tmpfs "$work/other" 2>/dev/null ||
  { echo "skipped: across filesystems, as no tmpfs can be mounted (one filesystem passed)"; exit 77; }
deliver across_filesystems "$work/other"
echo "ok: as $runner, bundles of uid $mailer noted once and each moved once"
