#!/usr/bin/env bash
# A trial of quotamov.path under a real systemd: systemd runs as the first
# process of a pid and mount namespace of its own, with no units but the
# targets, the package's service and path unit, and drop-ins that point them
# at a scratch inbound and run the program from the build directory. Bundles
# are renamed into the inbound as a mailer does; every start of the service
# is counted. It settles when, after the last arrival, the count stops
# growing although each run changes the inbound (probe file, moves) and
# leaves bundles behind (the limit is smaller than what arrives).
#   bench/path_unit_trial.sh BUILD_DIR
# Needs root, cgroup mounts in a namespace, and systemd installed.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# Not under /tmp, which the unit makes private.
work=$(mktemp -d /var/lib/quotamov-path-trial-XXXXXX)
pid=
cleanup() {
  if [[ -n $pid ]]; then kill -TERM "$pid" 2>/dev/null || true; sleep 1; kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work/units/quotamov.service.d" "$work/units/quotamov.path.d" "$work/inb" \
  "$work/out" "$work/incoming" "$work/log" "$work/etc-systemd"
cp "$build_dir/quotamov" "$work/quotamov"
cp /lib/systemd/system/*.target "$work/units/"
cp "$source_dir"/packaging/quotamov.{service,path} "$work/units/"
cat >"$work/units/quotamov.service.d/trial.conf" <<CONF
[Unit]
ConditionPathExists=
[Service]
EnvironmentFile=
Environment=SOURCE=$work/inb DEST=$work/out LIMIT=1000
ExecStart=
ExecStart=$work/quotamov "\${SOURCE}" "\${DEST}" "\${LIMIT}"
ExecStartPost=/bin/sh -c 'date +%%s.%%N >>$work/runs'
User=root
Group=root
LogsDirectory=
WorkingDirectory=$work/log
ReadWritePaths=$work
CONF
cat >"$work/units/quotamov.path.d/trial.conf" <<CONF
[Path]
PathChanged=
PathChanged=$work/inb
CONF
: >"$work/runs"

unshare -fpm --propagation private sh -c '
  mount -t proc proc /proc
  mount -t tmpfs tmpfs /run
  mount -t tmpfs tmpfs /sys/fs/cgroup
  mkdir /sys/fs/cgroup/unified /sys/fs/cgroup/systemd
  mount -t cgroup2 none /sys/fs/cgroup/unified
  mount -t cgroup -o none,name=systemd cgroup /sys/fs/cgroup/systemd
  mount --bind "$1/units" /lib/systemd/system
  mount --bind "$1/etc-systemd" /etc/systemd/system
  exec /lib/systemd/systemd --system --unit=quotamov.path --log-target=console --log-level=warning
' sh "$work" >"$work/systemd.log" 2>&1 &
pid=$!
in_ns() { nsenter -t "$(pgrep -P "$pid" -x systemd | head -n1)" -m -p "$@"; }
for ((i = 0; i < 100; i++)); do
  in_ns systemctl is-active --quiet quotamov.path 2>/dev/null && break
  sleep 0.1
done
in_ns systemctl is-active --quiet quotamov.path || { cat "$work/systemd.log"; echo "systemd did not start the path unit"; exit 1; }

runs() { wc -l <"$work/runs"; }
arrive() {  # a bundle written elsewhere, then renamed in as a mailer does
  head -c 600 /dev/urandom >"$work/incoming/$1"
  mv "$work/incoming/$1" "$work/inb/$1"
}
echo "quiet inbound, 5 s: $(sleep 5; runs) runs"
arrive 00000001.mo0
sleep 5
echo "one bundle in, 5 s later: $(runs) runs, $(ls "$work/out" | wc -l) moved"
for ((i = 2; i <= 21; i++)); do arrive "$(printf '%08x' "$i").tu0"; sleep 0.5; done
echo "20 more, one each half second: $(runs) runs so far"
sleep 10
after_burst=$(runs)
echo "10 s later: $after_burst runs, $(ls "$work/out" | wc -l) moved, $(ls "$work/inb" | wc -l) waiting"
sleep "${TRIAL_QUIET:-30}"
echo "${TRIAL_QUIET:-30} s more without arrivals: $(runs) runs (settled: $((after_burst == $(runs) ? 1 : 0)))"
in_ns systemctl show -p ActiveState quotamov.path
if [[ -n ${TRIAL_DEBUG:-} ]]; then in_ns systemctl status --no-pager quotamov.path quotamov.service || true; cat "$work/systemd.log"; fi
