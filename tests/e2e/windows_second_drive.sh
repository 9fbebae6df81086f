#!/bin/sh
# Gives the Wine prefix a drive Q: on a 16 MiB tmpfs of its own (another
# volume, with room for the crash sweeps beside the other tests: each puts a
# 1 MiB bundle there and wants 4 MB free), or no Q: when none can be mounted.
prefix=$1
mount_dir=$2
rm -f "$prefix/dosdevices/q:"
mkdir -p "$mount_dir"
if ! mountpoint -q "$mount_dir"; then
  mount -t tmpfs -o size=16m tmpfs "$mount_dir" 2>/dev/null || { echo "no tmpfs: no Q:"; exit 0; }
fi
find "$mount_dir" -mindepth 1 -delete
ln -s "$mount_dir" "$prefix/dosdevices/q:"
echo "Q: is $mount_dir"
