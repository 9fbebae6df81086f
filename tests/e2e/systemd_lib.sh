# shellcheck shell=bash
# The package's units under a real systemd, sourced by the tests and the
# path unit trial. systemd runs as the first process of pid, mount and cgroup
# namespaces of its own, over a cgroup of its own, so that several of these
# and the machine's own manager never see each other's units or processes.
# Its root is an overlay of the machine's own, whose changes live in a tmpfs
# and go with the namespace, so nothing a test or the units do (a package
# installed, a directory made under /var/lib) reaches the machine. journald
# runs beside it: `in_ns journalctl -u quotamov` reads what the runs wrote.
#
# Two ways to set the machine up, by the first argument of systemd_prepare:
#   source   the package's units and files from the source tree beside the
#            targets (nothing else installed, nothing enabled, no
#            generators), a user ftn, an empty /var/spool/ftn whose inbound
#            and unpacking directory are two small tmpfs (so a move between
#            them is a copy), an empty /var/log and the package's
#            /etc/default/quotamov. Only the program's path differs from the
#            package: the service runs the program under test.
#   package  the machine as it is (Debian's mailer, tosser and exporter as
#            installed here), no unit but the targets, journald and those
#            packages' own services, and the package built from BUILD_DIR in
#            $sd_work/quotamov.deb, for the test to install with dpkg.
#
#   source systemd_lib.sh
#   systemd_needs               # exit 77 with the reason when it cannot run
#   systemd_prepare NAME BUILD_DIR [source|package]  # sets sd_work, ftn_uid, ftn_gid
#   ... edit "$sd_work/default" (the default file), add drop-ins ...
#   systemd_boot UNIT           # started, up, UNIT active; cleaned up at exit
#   in_ns COMMAND...            # a command inside (its root, its mounts)
#   run_service [UNIT]          # one run of the service, and how it ended
#   journal UNIT                # the unit's messages in the journal
# or, for the path unit, systemd_watch_inbound after systemd_prepare, then
# arrive, service_starts. Every wait is bounded (SYSTEMD_DEADLINE seconds).
# $sd_work is seen at the same path inside. Needs bash with set -euo pipefail.

sd_source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
sd_work='' sd_pid='' sd_init='' sd_cgroup='' sd_mode=source
# Bounds every wait: a slow machine gets this long for each step.
sd_deadline=${SYSTEMD_DEADLINE:-30}

systemd_needs() {
  local skip="skipped: cannot run the units under systemd:"
  (($(id -u) == 0)) || { echo "$skip needs root for namespaces and mounts"; exit 77; }
  [[ -z ${QUOTAMOV_SANITIZED:-} ]] ||
    { echo "$skip a sanitizer build does not run in the service's sandbox"; exit 77; }
  [[ -x /lib/systemd/systemd ]] || { echo "$skip systemd is not installed"; exit 77; }
  local tool
  for tool in unshare nsenter findmnt systemctl journalctl chroot timeout; do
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
  local probe_dir
  probe_dir=$(mktemp -d)
  # shellcheck disable=SC2016 # expanded by the inner shell, from its own $1
  unshare -m --propagation private sh -ec '
    mount -t tmpfs tmpfs "$1"
    mkdir "$1/upper" "$1/work" "$1/root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$1/upper,workdir=$1/work" "$1/root"
  ' sh "$probe_dir" >/dev/null 2>&1 || status=$?
  rmdir "$probe_dir"
  ((status == 0)) || { echo "$skip no overlay of the root can be mounted here"; exit 77; }
}

systemd_cgroup2() { findmnt -n -l -t cgroup2 -o TARGET | head -n 1; }

# The scratch directory, outside /tmp, which is a tmpfs of its own inside.
systemd_prepare() {  # NAME BUILD_DIR [source|package]
  sd_mode=${3:-source}
  sd_work=$(mktemp -d "/var/lib/quotamov-$1-XXXXXX")
  trap systemd_cleanup EXIT
  chmod 755 "$sd_work"
  mkdir -p "$sd_work"/{units,etc-systemd,generators,spool/ftn/inb,spool/ftn/unpack,log,overlay}
  # The targets and journald, with the links that start it.
  cp /lib/systemd/system/*.target /lib/systemd/system/systemd-journald{.service,.socket,-dev-log.socket} \
    "$sd_work/units/"
  mkdir "$sd_work/units/sockets.target.wants" "$sd_work/units/sysinit.target.wants"
  ln -s ../systemd-journald.socket ../systemd-journald-dev-log.socket "$sd_work/units/sockets.target.wants/"
  ln -s ../systemd-journald.service "$sd_work/units/sysinit.target.wants/"
  if [[ $sd_mode == package ]]; then
    local unit
    for unit in binkd.service prometheus-node-exporter.service; do
      [[ ! -f /lib/systemd/system/$unit ]] || cp "/lib/systemd/system/$unit" "$sd_work/units/"
    done
    cpack -G DEB --config "$2/CPackConfig.cmake" -B "$sd_work/cpack" >"$sd_work/cpack.log" 2>&1 ||
      { cat "$sd_work/cpack.log"; echo "no package made"; exit 1; }
    mv "$sd_work"/cpack/quotamov_*.deb "$sd_work/quotamov.deb"
    rm -rf "$sd_work/cpack"
    ftn_uid=$(id -u ftn 2>/dev/null) || { echo "skipped: no user ftn: the mailer's package is not installed"; exit 77; }
    ftn_gid=$(id -g ftn)
    return 0
  fi
  cp "$2/quotamov" "$sd_work/quotamov"
  cp "$sd_source_dir/packaging/check-sandbox" "$sd_work/check-sandbox"
  cp "$sd_source_dir"/packaging/quotamov{,@}.{service,path,timer} "$sd_work/units/"
  cp "$sd_source_dir/packaging/quotamov.default" "$sd_work/default"
  local unit
  for unit in quotamov quotamov@; do
    mkdir "$sd_work/units/$unit.service.d"
    # The package's command lines, the program under test in them.
    {
      echo "[Service]"
      echo "ExecStartPre="
      echo "ExecStart="
      sed -n -e "s|^\(ExecStart[a-zA-Z]*=\)/usr/bin/quotamov |\1$sd_work/quotamov |" \
        -e "s|^\(ExecStart[a-zA-Z]*=\)/usr/lib/quotamov/|\1$sd_work/|" -e '/^ExecStart/p' \
        "$sd_work/units/$unit.service"
    } >"$sd_work/units/$unit.service.d/program.conf"
    grep -q "^ExecStart=$sd_work/quotamov " "$sd_work/units/$unit.service.d/program.conf" ||
      { echo "$unit.service does not run /usr/bin/quotamov"; exit 1; }
  done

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
  [[ $sd_mode == package ]] || cp "$sd_work/default" "$sd_work/etc-default/quotamov"
  local hierarchy
  hierarchy=$(systemd_cgroup2)
  sd_cgroup=$(mktemp -d "$hierarchy/quotamov-test-XXXXXX")
  (
    echo "$BASHPID" >"$sd_cgroup/cgroup.procs"
    # shellcheck disable=SC2016  # expanded by the sh in the new namespaces
    exec unshare -C -fpm --propagation private --kill-child sh -ec '
      w=$1 r=$1/overlay/root
      # The machine, its changes kept in a tmpfs that goes with the namespace.
      mount -t tmpfs -o size=512m tmpfs "$w/overlay"
      mkdir "$w/overlay/upper" "$w/overlay/work" "$r"
      mount -t overlay overlay -o "lowerdir=/,upperdir=$w/overlay/upper,workdir=$w/overlay/work" "$r"
      mount --rbind /dev "$r/dev"
      mount -t tmpfs tmpfs "$r/dev/shm"
      mount --rbind /sys "$r/sys"
      mount -t proc proc "$r/proc"
      mount -t tmpfs tmpfs "$r/run"
      mount -t tmpfs tmpfs "$r/tmp"
      mount -t cgroup2 cgroup2 "$r/sys/fs/cgroup"
      mount --bind "$w" "$r$w"
      mount --bind "$w/units" "$r/lib/systemd/system"
      mount --bind "$w/etc-systemd" "$r/etc/systemd/system"
      for dir in /lib/systemd/system-generators /usr/lib/systemd/system-generators \
                 /etc/systemd/system-generators; do
        [ -d "$r$dir" ] && mount --bind "$w/generators" "$r$dir"
      done
      if [ "$5" = source ]; then
        mount --bind "$w/etc-default" "$r/etc/default"
        mount --bind "$w/passwd" "$r/etc/passwd"
        mount --bind "$w/group" "$r/etc/group"
        mount --bind "$w/log" "$r/var/log"
        mount --bind "$w/spool" "$r/var/spool"
        for dir in inb unpack; do
          mount -t tmpfs -o size=1m,mode=0755,uid=$2,gid=$3 tmpfs "$r/var/spool/ftn/$dir"
        done
      fi
      # The policy of a container (no service started or stopped) is no sysop machine.
      [ "$5" = source ] || rm -f "$r/usr/sbin/policy-rc.d"
      cd "$r"
      exec chroot . /lib/systemd/systemd --system --unit="$4" --log-target=console --log-level=notice
    ' sh "$sd_work" "$ftn_uid" "$ftn_gid" "$1" "$sd_mode"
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

in_ns() { nsenter -t "$sd_init" -m -p -r -w "$@"; }

# What UNIT (and what it ran) wrote to the journal, message by message.
journal() { in_ns journalctl -q --no-pager -o cat -u "$1"; }

# Starts the service and waits for its run to end (a oneshot's start does);
# prints the result as systemd records it: "success 0", "exit-code 1",
# "signal 31".
# shellcheck disable=SC2120 # the unit is optional: most tests start the plain one
run_service() {  # [UNIT]
  local status=0 unit=${1:-quotamov.service}
  timeout "$sd_deadline" nsenter -t "$sd_init" -m -p -r -w systemctl start "$unit" \
    2>/dev/null || status=$?
  ((status != 124)) || { echo "no end within $sd_deadline s"; return 0; }
  in_ns systemctl show -p Result -p ExecMainStatus --value "$unit" | paste -sd ' '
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
