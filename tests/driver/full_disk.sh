#!/usr/bin/env bash
# Runs the FullDisk tests of driver_tests on a file system that is really full: mounts a tmpfs of a
# few pages (root only), lets the tests fill it through Wine's drive Z:, and unmounts it. Exits 77
# (skipped) where mounting is not allowed. Usage: full_disk.sh <wine-run.sh> <driver_tests.exe>
set -u
wine_run=$1
program=$2
mountpoint=$(mktemp -d "${TMPDIR:-/tmp}/quenfel-full-disk.XXXXXX")
cleanup() {
  mountpoint -q "$mountpoint" && umount "$mountpoint"
  rmdir "$mountpoint"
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
QUENFEL_FULL_DISK_DIR=$mountpoint "$wine_run" "$program" --gtest_filter='FullDisk.*' --gtest_color=no
