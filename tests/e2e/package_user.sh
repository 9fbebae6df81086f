#!/usr/bin/env bash
# The package's maintainer scripts make the service's user ftn only when it is
# missing, as the mailer's package does (a system user, uid 64000 where it
# is free, group ftn, home /var/spool/ftn, shell /bin/bash), and never remove
# it, not even on purge. Each case runs the real scripts with the real
# adduser in a mount namespace of its own, over a throwaway copy of /etc (and
# empty /var/spool and /var/log), so that the machine's own users, made by a
# mailer already installed, are neither seen nor changed.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }
(($(id -u) == 0)) || { echo "skipped: needs root for a mount namespace"; exit 77; }
for tool in unshare adduser chsh getent; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
unshare -m true 2>/dev/null || { echo "skipped: no mount namespace can be made"; exit 77; }

work=$(mktemp -d /tmp/quotamov-user-XXXXXX)
trap 'rm -rf "$work"' EXIT

# One case: a fresh copy of /etc without ftn, `prepare` run in it, then the
# scripts; prints the ftn lines of passwd and group.
scripts_in_namespace() {  # prepare commands
  rm -rf "${work:?}/etc" "$work/spool" "$work/log"
  mkdir "$work/spool" "$work/log"
  cp -a /etc "$work/etc"
  sed -i '/^ftn:/d' "$work/etc/passwd" "$work/etc/group" "$work/etc/shadow" "$work/etc/gshadow"
  sed -i '/^[^:]*:[^:]*:64000:/d' "$work/etc/passwd"
  # shellcheck disable=SC2016  # expanded by the sh inside the namespace
  unshare -m --propagation private sh -ec '
    mount --bind "$1/etc" /etc
    mount --bind "$1/spool" /var/spool
    mount --bind "$1/log" /var/log
    eval "$2"
    sh "$3/packaging/postinst" configure >/dev/null 2>&1 || { echo "postinst failed"; exit 1; }
    sh "$3/packaging/postinst" configure >/dev/null 2>&1 || { echo "second postinst failed"; exit 1; }
    sh "$3/packaging/prerm" remove
    sh "$3/packaging/postrm" remove
    sh "$3/packaging/postrm" purge
    getent passwd ftn || echo "no user"
    getent group ftn || echo "no group"
  ' sh "$work" "$1" "$source_dir"
}

# No ftn yet: made as the mailer's package makes it.
got=$(scripts_in_namespace :)
expected="ftn:x:64000:64000:Fidonet,,,:/var/spool/ftn:/bin/bash
ftn:x:64000:"
[[ $got == "$expected" ]] || fail "a fresh system: $got"

# An ftn made before (by the mailer, with other numbers): left as it is.
got=$(scripts_in_namespace 'addgroup --system --gid 990 ftn >/dev/null 2>&1
  adduser --system --uid 991 --ingroup ftn --home /srv/ftn --shell /bin/sh ftn >/dev/null 2>&1')
expected="ftn:x:991:990::/srv/ftn:/bin/sh
ftn:x:990:"
[[ $got == "$expected" ]] || fail "an existing user: $got"

# Uid 64000 taken by another user: ftn gets another system uid.
got=$(scripts_in_namespace 'adduser --system --uid 64000 --no-create-home other >/dev/null 2>&1')
newline=$'\n'
[[ $got =~ ^ftn:x:([0-9]+):([0-9]+):Fidonet,,,:/var/spool/ftn:/bin/bash${newline}ftn:x:([0-9]+):$ ]] ||
  fail "uid 64000 taken: $got"
((BASH_REMATCH[1] != 64000 && BASH_REMATCH[1] < 1000)) || fail "uid 64000 taken: $got"

# Only the group there: the user joins it.
got=$(scripts_in_namespace 'addgroup --system --gid 992 ftn >/dev/null 2>&1')
expected="ftn:x:64000:992:Fidonet,,,:/var/spool/ftn:/bin/bash
ftn:x:992:"
[[ $got == "$expected" ]] || fail "only the group: $got"

# The machine's own users are untouched.
[[ $(getent passwd ftn || true) == "$(grep '^ftn:' /etc/passwd || true)" ]] ||
  fail "the machine's passwd changed"
echo "ok"
