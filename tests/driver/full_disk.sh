#!/usr/bin/env bash
# Runs the FullDisk tests of driver_tests on file systems that are really full: mounts two small
# tmpfs (root only), one of a few pages and one of a few inodes, lets the tests fill them through
# Wine's drive Z:, and unmounts them. Exits 77 (skipped) where mounting is not allowed.
# Usage: full_disk.sh <wine-run.sh> <driver_tests.exe>
set -u
wine_run=$1
program=$2
mountpoint=$(mktemp -d "${TMPDIR:-/tmp}/quenfel-full-disk.XXXXXX")
inodes=$(mktemp -d "${TMPDIR:-/tmp}/quenfel-full-inodes.XXXXXX")
cleanup() {
  for dir in "$mountpoint" "$inodes"; do
    mountpoint -q "$dir" && umount "$dir"
    rmdir "$dir"
  done
}
trap cleanup EXIT
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: mounting the small file system needs root"
  exit 77
fi
# 256 KiB: room for an earlier image file (78,902 bytes) and a new one beside it, once the tests have
# emptied it again.
if ! error=$(mount -t tmpfs -o size=256k,mode=0777 quenfel-full-disk "$mountpoint" 2>&1); then
  echo "skipped: cannot mount a tmpfs here: $error"
  exit 77
fi
# Room for many files' bytes, but only a few inodes (the root folder takes one of them).
if ! error=$(mount -t tmpfs -o size=1m,nr_inodes=16,mode=0777 quenfel-full-inodes "$inodes" 2>&1); then
  echo "skipped: cannot mount a tmpfs here: $error"
  exit 77
fi
QUENFEL_FULL_DISK_DIR=$mountpoint QUENFEL_FULL_INODES_DIR=$inodes "$wine_run" "$program" --gtest_filter='FullDisk.*' \
  --gtest_color=no
