#!/usr/bin/env bash
# The SDK's samples as a host developer builds them (by sdk_install_and_sample, against the installed
# SDK, the runtime DLLs copied beside them), run under Wine against virtual scanners: a prefix of their
# own with two synthetic fingers that show a new impression in every frame (Wine's null graphics
# driver, so no display is needed). capture_and_match matches two impressions of finger 1;
# enroll_verify_identify enrolls both fingers, verifies the first and identifies the second. Last, with
# the graphics driver back to the default and no display, capture_and_match names the display.
# Usage: run_samples_test.sh SAMPLE_BUILD_DIR VIRTUAL_SCANNER_DLL PREFIX   (the prefix is made of the
# DLL's architecture)
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
dll=$2
prefix=$3
bash "$root/scripts/wine-scanner-prefix.sh" --prefix "$prefix" --dll "$dll" --clear --graphics-null \
  --device samples-1 "Talvora Virtual Scanner (finger 1)" Synthetic=4101 FramesPerImage=1 \
  --device samples-2 "Talvora Virtual Scanner (finger 2)" Synthetic=4202 FramesPerImage=1 >/dev/null ||
  { echo "cannot make the Wine prefix"; exit 1; }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

failed=0
# run NAME STATUS TEXT... -- COMMAND...: the sample exits with STATUS within 120 s and prints every TEXT.
run() {
  local name=$1 want=$2
  shift 2
  local -a texts=()
  while [ "$1" != -- ]; do texts+=("$1"); shift; done
  shift
  local output status=0 ok=1 text
  output=$(cd "$build" && timeout 120 wine "$@" 2>&1) || status=$?
  [ "$status" -eq "$want" ] || ok=0
  for text in "${texts[@]}"; do [[ $output == *"$text"* ]] || ok=0; done
  if [ "$ok" -eq 0 ]; then
    failed=$((failed + 1))
    printf 'FAILED %s: %s\n  wanted exit %s and "%s", got exit %s:\n%s\n' "$name" "$*" "$want" "${texts[*]}" \
      "$status" "$output"
  fi
}
run capture_and_match 0 "saved finger.bmp" ": match" -- ./capture_and_match.exe 1
run enroll_verify_identify 0 "finger 1 (scanner 1)" "finger 2 (scanner 2)" "verify: score" ": match" \
  "identify: finger 2, score" -- ./enroll_verify_identify.exe 1 2
# A scanner that is not there: an error, said so, before any finger is asked for.
run enroll_without_a_scanner 2 "scanner 7 cannot be opened" -- ./enroll_verify_identify.exe 7
run capture_without_a_scanner 2 "no scanner 7: is a \"Talvora\" video-input device attached?" -- \
  ./capture_and_match.exe 7
# Without a display (Wine's graphics driver back to the default, no X server) the open fails too: the
# C sample says that the display is missing, not the scanner.
wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
DISPLAY= run capture_without_a_display 2 "no display: this process cannot make windows" -- ./capture_and_match.exe 1
wineserver -k >/dev/null 2>&1 || true
[ "$failed" -eq 0 ] && echo "samples ran: capture_and_match, enroll_verify_identify"
[ "$failed" -eq 0 ]
