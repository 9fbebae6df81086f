#!/bin/sh
# Gives the Wine prefix a drive Q: on a 4 MiB tmpfs of its own (another
# volume, and a disk that fills up), or no Q: when none can be mounted.
prefix=$1
mount_dir=$2
rm -f "$prefix/dosdevices/q:"
mkdir -p "$mount_dir"
if ! mountpoint -q "$mount_dir"; then
  mount -t tmpfs -o size=4m tmpfs "$mount_dir" 2>/dev/null || { echo "no tmpfs: no Q:"; exit 0; }
fi
find "$mount_dir" -mindepth 1 -delete
ln -s "$mount_dir" "$prefix/dosdevices/q:"
echo "Q: is $mount_dir"
