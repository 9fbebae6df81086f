#!/usr/bin/env bash
# How copies are made durable, watched at the system calls (strace), on the
# machine's own filesystems with nothing pretended: copies onto the disk
# (an ext2/3/4, xfs, btrfs or f2fs under /var/tmp) are flushed by one syncfs
# for the batch and no fsync of a file; copies onto a FUSE view and onto an
# overlay each get an fsync of their own and no syncfs, since a filesystem
# flush is not passed on to what lies below them. The bundles come from
# tmpfs, so that each is copied.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
fuse_fixture=${2:-}
quotamov=$build_dir/quotamov
command -v strace >/dev/null || { echo "skipped: strace is not installed"; exit 77; }
[[ -d /dev/shm && -w /dev/shm ]] || { echo "skipped: no tmpfs at /dev/shm"; exit 77; }
strace -f -o /dev/null true 2>/dev/null || { echo "skipped: strace may not trace here"; exit 77; }

work=$(mktemp -d /var/tmp/quotamov-flush-XXXXXX)
inbound=$(mktemp -d /dev/shm/quotamov-flush-XXXXXX)
mounts=()
cleanup() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  rm -rf "$work" "$inbound"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
count=5
tried=0

# Runs quotamov from the inbound to $1 under strace; sets file_fsyncs (of
# the copies in $1), syncfs_calls and moved.
watched_run() {
  local dest=$1 trace=$work/trace
  rm -f "$inbound"/* "$trace"
  for ((i = 1; i <= count; i++)); do head -c $((3000 + i)) /dev/urandom >"$inbound/0000000$i.mo0"; done
  # A sanitized build's leak check cannot work under a tracer.
  (cd "$work" && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -f -y -qq -o "$trace" -e trace=fsync,fdatasync,syncfs \
    "$quotamov" -q "$inbound" "$dest" 100000000) || fail "the run to $dest failed"
  moved=$(find "$dest" -maxdepth 1 -name '*.mo0' | wc -l)
  # "fsync(5</dest/#1234 (deleted)>)": a file in the destination, not the
  # directory itself.
  file_fsyncs=$(grep -cE "(fsync|fdatasync)\([0-9]+<${dest//\//\\/}/[^>]" "$trace" || true)
  syncfs_calls=$(grep -c 'syncfs(' "$trace" || true)
}

disk_type=$(stat -f -c %T "$work")
case $disk_type in
  ext2/ext3 | xfs | btrfs | f2fs)
    mkdir "$work/disk"
    watched_run "$work/disk"
    [[ $moved == "$count" ]] || fail "$moved of $count bundles reached the disk"
    [[ $syncfs_calls == 1 ]] || fail "$syncfs_calls syncfs for one batch on $disk_type"
    [[ $file_fsyncs == 0 ]] || fail "$file_fsyncs copies on $disk_type fsynced one by one"
    echo "disk ($disk_type): one syncfs, no fsync of a copy"
    tried=$((tried + 1))
    ;;
  *) echo "/var/tmp is $disk_type, not a disk filesystem flushed whole" ;;
esac

each_file_case() {
  local what=$1 dest=$2
  watched_run "$dest"
  [[ $moved == "$count" ]] || fail "$moved of $count bundles reached the $what"
  [[ $syncfs_calls == 0 ]] || fail "$syncfs_calls syncfs on the $what"
  [[ $file_fsyncs -ge $count ]] || fail "$file_fsyncs fsyncs for $count copies on the $what"
  echo "$what: an fsync for each copy, no syncfs"
  tried=$((tried + 1))
}

if [[ -n $fuse_fixture && -x $fuse_fixture && -w /dev/fuse ]]; then
  mkdir "$work/below" "$work/fuse"
  "$fuse_fixture" "$work/below" "$work/fuse" 2>/dev/null &
  for ((i = 0; i < 100; i++)); do
    [[ $(stat -f -c %T "$work/fuse") == fuseblk || $(stat -f -c %t "$work/fuse") == 65735546 ]] && break
    sleep 0.05
  done
  if [[ $(stat -f -c %t "$work/fuse") == 65735546 ]]; then
    mounts+=("$work/fuse")
    each_file_case "FUSE view" "$work/fuse"
  else
    echo "the FUSE view could not be mounted"
  fi
else
  echo "no FUSE fixture or /dev/fuse"
fi

mkdir "$work/lower" "$work/upper" "$work/ovwork" "$work/overlay"
if mount -t overlay overlay -o "lowerdir=$work/lower,upperdir=$work/upper,workdir=$work/ovwork" \
  "$work/overlay" 2>/dev/null; then
  mounts+=("$work/overlay")
  each_file_case "overlay" "$work/overlay"
else
  echo "no overlay could be mounted (needs root)"
fi

[[ $tried -gt 0 ]] || { echo "skipped: no filesystem to try"; exit 77; }
echo ok
