#!/usr/bin/env bash
# The service and timer the package installs, checked by systemd itself in a
# root made by the install rules (DESTDIR): every key and value is known,
# the program and the manual page they name are there, the sandbox stays
# tight, the timer fires every ten minutes, and the path unit watches the
# inbound the default file names.
set -euo pipefail
build_dir=$1
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed: skipped"; exit 77; }
root=$(mktemp -d /tmp/quotamov-units-XXXXXX)
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake --install "$build_dir" --prefix /usr >/dev/null
DESTDIR=$root cmake --install "$build_dir" --prefix /usr --component debian >/dev/null
units=$root/lib/systemd/system
for unit in quotamov.path quotamov.service quotamov.timer; do
  [[ -f $units/$unit ]] || { echo "not installed: /lib/systemd/system/$unit"; exit 1; }
done
# The service's pause before it runs.
mkdir -p "$root/bin" && cp /bin/sleep "$root/bin/sleep"
# The targets the units are ordered against.
cp /lib/systemd/system/*.target "$units/" 2>/dev/null ||
  cp /usr/lib/systemd/system/*.target "$units/"

status=0
# systemd only warns about an unknown key or a bad value: any word counts.
report=$(MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" \
  /lib/systemd/system/quotamov.service /lib/systemd/system/quotamov.timer \
  /lib/systemd/system/quotamov.path 2>&1) || status=1
if ((status)) || [[ -n $report ]]; then
  echo "systemd-analyze verify:"
  echo "$report"
  status=1
fi

# systemd's exposure score: 0 is fully sandboxed, 100 not at all (shown as
# 0.0 to 10.0). The unit comes to 7; with ProtectSystem=strict alone, 90.
security=$(systemd-analyze security --offline=yes --root="$root" --threshold=20 \
  quotamov.service 2>&1) || { echo "$security" | tail -n 3; echo "the sandbox is too loose"; status=1; }

calendar=$(systemd-analyze calendar "$(sed -n 's/^OnCalendar=//p' "$units/quotamov.timer")")
grep -qx ' *Normalized form: \*-\*-\* \*:00/10:00' <<<"$calendar" ||
  { echo "the timer is not every ten minutes: $calendar"; status=1; }
watched=$(sed -n 's/^PathChanged=//p' "$units/quotamov.path")
source=$(sed -n 's/^SOURCE=//p' "$root/etc/default/quotamov")
[[ $watched == "$source" ]] || { echo "the path unit watches $watched, not $source"; status=1; }
exit $status
