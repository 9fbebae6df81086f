#!/usr/bin/env bash
# The units the package installs, checked by systemd itself in a root made
# by the install rules (DESTDIR): every key and value is known, the programs
# and the manual page they name are there, the sandbox stays tight, the
# timers fire every ten minutes, the path unit watches the inbound the
# default file names, and the template service is the plain one but for its
# instance's default file and log directory.
set -euo pipefail
build_dir=$1
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed: skipped"; exit 77; }
root=$(mktemp -d /tmp/quotamov-units-XXXXXX)
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake --install "$build_dir" --prefix /usr >/dev/null
DESTDIR=$root cmake --install "$build_dir" --prefix /usr --component debian >/dev/null
units=$root/lib/systemd/system
all_units=(quotamov.path quotamov.service quotamov.timer quotamov@.path quotamov@.service
  quotamov@.timer quotamov-toss.path quotamov-toss.service)
for unit in "${all_units[@]}"; do
  [[ -f $units/$unit ]] || { echo "not installed: /lib/systemd/system/$unit"; exit 1; }
done
# The service's pause before it runs, the tosser's flag removal, the tosser.
mkdir -p "$root/bin" "$root/usr/bin" && cp /bin/sleep /bin/rm "$root/bin/"
if [[ -x /usr/bin/crashmail ]]; then
  cp /usr/bin/crashmail "$root/usr/bin/"
else
  touch "$root/usr/bin/crashmail"
fi
chmod +x "$root/usr/bin/crashmail"
# The targets the units are ordered against.
cp /lib/systemd/system/*.target "$units/" 2>/dev/null ||
  cp /usr/lib/systemd/system/*.target "$units/"

status=0
# systemd only warns about an unknown key or a bad value: any word counts.
# The templates as one instance.
for unit in path service timer; do
  cp "$units/quotamov@.$unit" "$units/quotamov@inb.$unit"
done
report=$(MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" \
  /lib/systemd/system/quotamov{,@inb}.{service,timer,path} \
  /lib/systemd/system/quotamov-toss.{path,service} 2>&1) || status=1
if ((status)) || [[ -n $report ]]; then
  echo "systemd-analyze verify:"
  echo "$report"
  status=1
fi

# systemd's exposure score: 0 is fully sandboxed, 100 not at all (shown as
# 0.0 to 10.0). The unit comes to 7; with ProtectSystem=strict alone, 90.
security=$(systemd-analyze security --offline=yes --root="$root" --threshold=20 \
  quotamov.service 2>&1) || { echo "$security" | tail -n 3; echo "the sandbox is too loose"; status=1; }

# The template differs from the plain unit only where its instance does.
differs=$(diff <(grep -v '^#' "$units/quotamov.service") <(grep -v '^#' "$units/quotamov@.service") |
  grep '^[<>]' | sed 's/^[<>] //' | sort | paste -sd ' ' || true)
expected="ConditionPathExists=/etc/default/quotamov ConditionPathExists=/etc/default/quotamov-%i"
expected+=" Description=Hand mail bundles over from inbound %i under a byte quota"
expected+=" Description=Hand mail bundles over to the unpacking directory under a byte quota"
expected+=" EnvironmentFile=/etc/default/quotamov EnvironmentFile=/etc/default/quotamov-%i"
expected+=" LogsDirectory=quotamov LogsDirectory=quotamov/%i"
expected+=" WorkingDirectory=/var/log/quotamov WorkingDirectory=/var/log/quotamov/%i"
[[ $differs == "$expected" ]] || { echo "quotamov@.service and quotamov.service differ in: $differs"; status=1; }

calendar=$(systemd-analyze calendar "$(sed -n 's/^OnCalendar=//p' "$units/quotamov.timer")")
grep -qx ' *Normalized form: \*-\*-\* \*:00/10:00' <<<"$calendar" ||
  { echo "the timer is not every ten minutes: $calendar"; status=1; }
watched=$(sed -n 's/^PathChanged=//p' "$units/quotamov.path")
source=$(sed -n 's/^SOURCE=//p' "$root/etc/default/quotamov")
[[ $watched == "$source" ]] || { echo "the path unit watches $watched, not $source"; status=1; }
exit $status
