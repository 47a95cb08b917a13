#!/usr/bin/env bash
# Makes a fresh Wine prefix for one end-to-end test program: removes what an earlier run left, boots
# the prefix and waits until Wine is idle. Without an X display the prefix gets Wine's null graphics
# driver, so that the video renderer still works (tests that need to see the screen then skip).
# The test programs register the virtual scanner and their devices themselves.
# Usage: fresh_prefix.sh PREFIX
set -euo pipefail
prefix=${1:?usage: fresh_prefix.sh PREFIX}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k >/dev/null 2>&1 || true
rm -rf "$prefix"
mkdir -p "$prefix"
wineboot -i >/dev/null 2>&1
if [ -z "${DISPLAY:-}" ]; then
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
fi
wineserver -w
