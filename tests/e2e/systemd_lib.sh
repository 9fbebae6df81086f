# shellcheck shell=bash
# The package's units under a real systemd, sourced by the tests and the
# path unit trial. systemd runs as the first process of pid, mount and cgroup
# namespaces of its own, over a cgroup of its own, so that several of these
# and the machine's own manager never see each other's units or processes.
# In its mount namespace the machine is made to look like a system the
# package was installed on: the package's units beside the targets (nothing
# else installed, nothing enabled, no generators), a user ftn, an empty
# /var/spool/ftn whose inbound and unpacking directory are two small tmpfs
# (so a move between them is a copy), an empty /var/log and the package's
# /etc/default/quotamov. Only the program's path differs from the package:
# the service runs the program under test.
#
#   source systemd_lib.sh
#   systemd_needs               # exit 77 with the reason when it cannot run
#   systemd_prepare NAME BUILD_DIR   # sets sd_work, ftn_uid, ftn_gid
#   ... edit "$sd_work/default" (the default file), add drop-ins ...
#   systemd_boot UNIT           # started, up, UNIT active; cleaned up at exit
#   in_ns COMMAND...            # a command inside (to see the tmpfs)
#   run_service                 # one run of the service, and how it ended
# or, for the path unit, systemd_watch_inbound after systemd_prepare, then
# arrive, service_starts. Every wait is bounded (SYSTEMD_DEADLINE seconds).
# Needs bash with set -euo pipefail.

sd_source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
sd_work='' sd_pid='' sd_init='' sd_cgroup=''
# Bounds every wait: a slow machine gets this long for each step.
sd_deadline=${SYSTEMD_DEADLINE:-30}

systemd_needs() {
  local skip="skipped: cannot run the units under systemd:"
  (($(id -u) == 0)) || { echo "$skip needs root for namespaces and mounts"; exit 77; }
  [[ -z ${QUOTAMOV_SANITIZED:-} ]] ||
    { echo "$skip a sanitizer build does not run in the service's sandbox"; exit 77; }
  [[ -x /lib/systemd/systemd ]] || { echo "$skip systemd is not installed"; exit 77; }
  local tool
  for tool in unshare nsenter findmnt systemctl timeout; do
    command -v $tool >/dev/null || { echo "$skip $tool is not installed"; exit 77; }
  done
  local hierarchy probe status=0
  hierarchy=$(systemd_cgroup2)
  [[ -n $hierarchy ]] || { echo "$skip no cgroup2 hierarchy is mounted"; exit 77; }
  # What systemd_boot does, short of systemd.
  probe=$(mktemp -d "$hierarchy/quotamov-probe-XXXXXX" 2>/dev/null) ||
    { echo "$skip no cgroup can be made in $hierarchy"; exit 77; }
  (
    echo "$BASHPID" >"$probe/cgroup.procs"
    exec unshare -C -fpm --propagation private sh -ec '
      mount -t proc proc /proc
      mount -t tmpfs tmpfs /run
      mount -t cgroup2 cgroup2 /sys/fs/cgroup'
  ) >/dev/null 2>&1 || status=$?
  rmdir "$probe" 2>/dev/null || { sleep 0.5; rmdir "$probe" 2>/dev/null || true; }
  ((status == 0)) || { echo "$skip namespaces or their mounts are refused here"; exit 77; }
}

systemd_cgroup2() { findmnt -n -l -t cgroup2 -o TARGET | head -n 1; }

# The scratch directory, not under /tmp, which the service makes private.
systemd_prepare() {  # NAME BUILD_DIR
  sd_work=$(mktemp -d "/var/lib/quotamov-$1-XXXXXX")
  trap systemd_cleanup EXIT
  chmod 755 "$sd_work"
  mkdir -p "$sd_work"/{units,etc-systemd,generators,spool/ftn/inb,spool/ftn/unpack,log}
  cp "$2/quotamov" "$sd_work/quotamov"
  cp /lib/systemd/system/*.target "$sd_work/units/"
  cp "$sd_source_dir"/packaging/quotamov.{service,path,timer} "$sd_work/units/"
  cp "$sd_source_dir/packaging/quotamov.default" "$sd_work/default"
  mkdir "$sd_work/units/quotamov.service.d"
  # The package's command line, the program under test in it.
  {
    echo "[Service]"
    echo "ExecStart="
    sed -n "s|^ExecStart=/usr/bin/quotamov |ExecStart=$sd_work/quotamov |p" \
      "$sd_work/units/quotamov.service"
  } >"$sd_work/units/quotamov.service.d/program.conf"
  grep -q "^ExecStart=$sd_work/quotamov " "$sd_work/units/quotamov.service.d/program.conf" ||
    { echo "the service does not run /usr/bin/quotamov"; exit 1; }

  cp -a /etc/default "$sd_work/etc-default"
  cp /etc/passwd "$sd_work/passwd"
  cp /etc/group "$sd_work/group"
  # The package makes ftn when it is missing; so does this.
  if ! grep -q '^ftn:' "$sd_work/passwd"; then
    local id=64000
    while cut -d: -f3 "$sd_work/passwd" "$sd_work/group" | grep -qx $id; do ((id++)); done
    echo "ftn:x:$id:$id:Fidonet,,,:/var/spool/ftn:/bin/bash" >>"$sd_work/passwd"
    grep -q '^ftn:' "$sd_work/group" || echo "ftn:x:$id:" >>"$sd_work/group"
  fi
  ftn_uid=$(awk -F: '$1 == "ftn" { print $3 }' "$sd_work/passwd")
  ftn_gid=$(awk -F: '$1 == "ftn" { print $4 }' "$sd_work/passwd")
  chown "$ftn_uid:$ftn_gid" "$sd_work/spool/ftn"
}

systemd_boot() {  # UNIT
  cp "$sd_work/default" "$sd_work/etc-default/quotamov"
  local hierarchy
  hierarchy=$(systemd_cgroup2)
  sd_cgroup=$(mktemp -d "$hierarchy/quotamov-test-XXXXXX")
  (
    echo "$BASHPID" >"$sd_cgroup/cgroup.procs"
    # shellcheck disable=SC2016  # expanded by the sh in the new namespaces
    exec unshare -C -fpm --propagation private --kill-child sh -ec '
      w=$1
      mount -t proc proc /proc
      mount -t tmpfs tmpfs /run
      mount -t cgroup2 cgroup2 /sys/fs/cgroup
      mount --bind "$w/units" /lib/systemd/system
      mount --bind "$w/etc-systemd" /etc/systemd/system
      for dir in /lib/systemd/system-generators /usr/lib/systemd/system-generators \
                 /etc/systemd/system-generators; do
        [ -d "$dir" ] && mount --bind "$w/generators" "$dir"
      done
      mount --bind "$w/etc-default" /etc/default
      mount --bind "$w/passwd" /etc/passwd
      mount --bind "$w/group" /etc/group
      mount --bind "$w/log" /var/log
      mount --bind "$w/spool" /var/spool
      for dir in inb unpack; do
        mount -t tmpfs -o size=1m,mode=0755,uid=$2,gid=$3 tmpfs /var/spool/ftn/$dir
      done
      exec /lib/systemd/systemd --system --unit="$4" --log-target=console --log-level=notice
    ' sh "$sd_work" "$ftn_uid" "$ftn_gid" "$1"
  ) >"$sd_work/systemd.log" 2>&1 &
  sd_pid=$!
  local i
  for ((i = 0; i < sd_deadline * 10; i++)); do
    sd_init=$(pgrep -P "$sd_pid" -x systemd | head -n 1) || true
    [[ -n $sd_init ]] && in_ns systemctl is-active --quiet "$1" 2>/dev/null && return 0
    kill -0 "$sd_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$sd_work/systemd.log"
  echo "systemd did not bring $1 up within $sd_deadline s"
  exit 1
}

in_ns() { nsenter -t "$sd_init" -m -p "$@"; }

# Starts the service and waits for its run to end (a oneshot's start does);
# prints the result as systemd records it: "success 0", "exit-code 1",
# "signal 31".
run_service() {
  local status=0
  timeout "$sd_deadline" nsenter -t "$sd_init" -m -p systemctl start quotamov.service \
    2>/dev/null || status=$?
  ((status != 124)) || { echo "no end within $sd_deadline s"; return 0; }
  in_ns systemctl show -p Result -p ExecMainStatus --value quotamov.service | paste -sd ' '
}

# Waits, bounded, until COMMAND succeeds.
wait_until() {  # SECONDS COMMAND...
  local i limit=$(($1 * 10))
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# The path unit's setting: the service's starts counted (from outside its
# sandbox), the limit at 1000 bytes, the watch begun. Bundles are written
# in a directory of the mailer's on the inbound's filesystem and renamed in;
# the watch does not see inside that directory, made before it begins.
systemd_watch_inbound() {  # after systemd_prepare
  sed -i '/^OPTIONS=/d; s/^LIMIT=.*/LIMIT=1000/' "$sd_work/default"
  printf '[Service]\nExecStartPost=+/bin/sh -c "echo >>%s/runs"\n' "$sd_work" \
    >"$sd_work/units/quotamov.service.d/count.conf"
  : >"$sd_work/runs"
  systemd_boot basic.target
  in_ns install -d -o "$ftn_uid" /var/spool/ftn/inb/.part
  in_ns systemctl start quotamov.path
}
service_starts() { wc -l <"$sd_work/runs"; }
arrive() {  # NAME: 600 bytes, renamed into the inbound
  in_ns sh -ec "cd /var/spool/ftn/inb; head -c 600 /dev/urandom >.part/$1; mv .part/$1 $1"
}
entries() { in_ns sh -c "cd $1 && ls | wc -l"; }  # DIR: how many, hidden ones aside

systemd_cleanup() {
  # The first process of a pid namespace takes the others with it.
  if [[ -n $sd_init ]]; then kill -KILL "$sd_init" 2>/dev/null || true; fi
  if [[ -n $sd_pid ]]; then
    kill -KILL "$sd_pid" 2>/dev/null || true
    wait "$sd_pid" 2>/dev/null || true
  fi
  if [[ -n $sd_cgroup ]]; then
    # Removable once the killed processes are gone; what systemd made first.
    local i
    for ((i = 0; i < 50; i++)); do
      find "$sd_cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || true
      [[ -d $sd_cgroup ]] || break
      sleep 0.1
    done
  fi
  if [[ -n $sd_work ]]; then rm -rf "$sd_work"; fi
}
