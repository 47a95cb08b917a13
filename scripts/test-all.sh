#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the Windows (i686, run under Wine) and the native
# builds, runs both test suites, then the ThreadSanitizer suite. Usage: scripts/test-all.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)

step() { printf '\n== %s\n' "$*"; }

step "Installing build dependencies (Debian packages)"
bash scripts/install-deps.sh

for preset in windows native native-tsan; do
  step "Configuring and building: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

export WINEPREFIX="$root/build/wineprefix"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

status=0
step "Windows tests under Wine (display: Xvfb)"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset windows || status=1
step "Native tests"
ctest --preset native || status=1
step "Native tests under ThreadSanitizer"
ctest --preset native-tsan --no-tests=ignore || status=1
step "Algorithm fuzz targets: replaying their seed corpora (clang, ASan, UBSan)"
bash algorithm/fuzz/replay-corpora.sh "$jobs" || status=1

if [ "$status" -ne 0 ]; then step "Some tests failed"; fi
exit "$status"
