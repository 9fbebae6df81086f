#!/usr/bin/env bash
# The main job on a sample inbound, in the terminal the demo was started from.
# Usage: demo.sh QUOTAMOV DEMO_DIR
#
# The inbound is made in DEMO_DIR; the unpacking directory goes to another
# filesystem (the tmpfs at /dev/shm, or SHM_DIR) when there is one, so that
# each bundle is copied as it would be between two disks, else next to the
# inbound, where each is renamed. A short trial run sizes the sample so that
# the real run keeps its windows up for a few seconds however fast this
# machine and the program are. The limit lets about three quarters of the
# bytes through, so that Saturday's bundles wait for the next run.
set -euo pipefail
quotamov=$(realpath "$1")
demo=$2
shm_root=${SHM_DIR:-/dev/shm}
target_ns=2000000000  # the run without a terminal; drawing adds to it
min_bundles=2000
max_bundles=40000     # at most 160 MB of sample

days=(su mo tu we th fr sa)
rm -rf "$demo"
mkdir -p "$demo"
demo=$(realpath "$demo")

shm=
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() { if [[ -n $shm ]]; then rm -rf "$shm"; fi; }
trap cleanup EXIT
if [[ -d $shm_root && -w $shm_root ]] &&
  [[ $(stat -c %d "$shm_root") != $(stat -c %d "$demo") ]] &&
  (($(df -Pk "$shm_root" | awk 'NR == 2 { print $4 }') > 2 * max_bundles * 4)); then
  shm=$(mktemp -d "$shm_root/quotamov-demo-XXXXXX")
  unpack=$shm/unpack
  how="on another filesystem, so each bundle is copied"
else
  unpack=$demo/unpack
  how="on the same filesystem, so each bundle is renamed"
fi

# Fills directory $1 with about $2 bundles spread over the weekdays, one
# kilobyte larger each day from Sunday's 1 KiB on.
make_bundles() {
  local dir=$1 share=$((($2 + 6) / 7)) i
  mkdir -p "$dir"
  for i in "${!days[@]}"; do
    head -c $((share * (i + 1) * 1024)) /dev/urandom |
      (cd "$dir" && split -b $(((i + 1) * 1024)) -a 7 -d --additional-suffix=".${days[i]}0" - "$i")
  done
}
count() { find "$1" -maxdepth 1 -type f -name '*.??0' | wc -l; }
bytes() { find "$1" -maxdepth 1 -type f -name '*.??0' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
now_ns() { date +%s%N; }

# The trial: every bundle through, nothing drawn. A trial too short to time
# well is made larger.
echo "Timing a trial run on this machine..."
trial=$demo/trial
trial_unpack=${shm:-$demo}/trial-unpack
per_bundle=0
for trial_count in 1400 5600 22400; do
  rm -rf "$trial" "$trial_unpack"
  make_bundles "$trial/inbound" "$trial_count"
  mkdir -p "$trial_unpack"
  start=$(now_ns)
  # A limit of every byte but no more: across filesystems a larger one would
  # also have to fit in the free space.
  limit=$(bytes "$trial/inbound")
  (cd "$trial" && "$quotamov" inbound "$trial_unpack" "$limit" </dev/null >/dev/null)
  elapsed=$(($(now_ns) - start))
  per_bundle=$((elapsed / trial_count))
  ((elapsed < 100000000)) || break
done
rm -rf "$trial" "$trial_unpack"

bundles=$((target_ns * 4 / 3 / (per_bundle > 0 ? per_bundle : 1)))
((bundles >= min_bundles)) || bundles=$min_bundles
((bundles <= max_bundles)) || bundles=$max_bundles
echo "Making a sample inbound of $bundles bundles..."
make_bundles "$demo/inbound" "$bundles"
mkdir -p "$unpack"
before_count=$(count "$demo/inbound")
before_bytes=$(bytes "$demo/inbound")
limit=$((before_bytes * 3 / 4))

echo
echo "Sample inbound:      $demo/inbound"
echo "                     $before_count bundles, $before_bytes bytes"
echo "Unpacking directory: $unpack"
echo "                     $how"
echo "Running in $demo:"
echo "  quotamov inbound $unpack $limit"
status=0
start=$(now_ns)
(cd "$demo" && "$quotamov" inbound "$unpack" "$limit") || status=$?
elapsed=$(($(now_ns) - start))

log=$demo/QUOTAMOV.LOG
echo
printf 'quotamov ended with exit code %d after %d.%d s; the limit was %d bytes.\n' \
  "$status" $((elapsed / 1000000000)) $((elapsed / 100000000 % 10)) "$limit"
echo "  inbound before:      $before_count bundles, $before_bytes bytes"
echo "  inbound after:       $(count "$demo/inbound") bundles, $(bytes "$demo/inbound") bytes, left for the next run"
echo "  unpacking directory: $(count "$unpack") bundles, $(bytes "$unpack") bytes"
if [[ -f $log ]]; then
  echo "  QUOTAMOV.LOG:        $(wc -l <"$log") lines, the last:"
  tail -n 1 "$log" | tr -d '\r' | sed 's/^/    /'
fi
echo
echo "The files are in $demo:"
echo "  inbound/      the bundles left"
echo "  QUOTAMOV.LOG  the log"
if [[ -n $shm ]]; then
  ls -l "$unpack" >"$demo/unpack.txt"
  echo "  unpack.txt    what the unpacking directory held (removed from $shm_root)"
else
  echo "  unpack/       the bundles handed over"
fi
exit "$status"
