#!/usr/bin/env bash
# quenfel.exe against virtual scanner devices that misbehave on purpose: a device that never delivers
# a frame, an empty plate, one that cannot be bound, and impressions of two different fingers offered
# to one enrolment. Checks each command's exit status, its message and that nothing is written where
# nothing may be. Runs in a Wine prefix of its own (wineprefix-cli in the build folder, of the build's
# architecture, with Wine's null graphics driver, so no display is needed).
# Usage: scanner_commands_test.sh QUENFEL_EXE DATA_DIR SAMPLE_PRINTS_DIR
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
exe=$1
data=$2
prints=$3
bin=$(dirname "$exe")
work=$(dirname "$bin")/cli-scanner-test
prefix=$(dirname "$bin")/wineprefix-cli
rm -rf "$work"
mkdir -p "$work/mixed"

# A 256 x 304 image file in the driver's layout, every pixel white: an empty plate.
python3 - "$work/blank.bmp" <<'PY'
import struct, sys
header = b"BM" + struct.pack("<IHHI", 0, 0, 0, 1078) + struct.pack("<IiiHHIIiiII", 40, 256, 304, 1, 8, 0, 0, 0, 0, 0, 0)
palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
open(sys.argv[1], "wb").write(header + palette + b"\xff" * (256 * 304))
PY
# Scanners 1 to 4 (5 with the sample data): the keys' order is the devices' order. Scanner 3 names a
# file that does not exist, so it cannot be bound and the driver opens scanner 4 in its place.
devices=(--device cli-1-stalled "Talvora Test (stalled)" Stalled=1
         --device cli-2-blank "Talvora Test (empty plate)" FingerFile="$work/blank.bmp"
         --device cli-3-webcam "Test Camera"
         --device cli-3a-unbound "Talvora Test (missing file)" FingerFile="$work/missing.bmp"
         --device cli-3b-synthetic "Talvora Test (synthetic)" Synthetic=11 FramesPerImage=1)
have_data=0
if [ -f "$data/FVC2002_DB1_B/101_1.bmp" ]; then
  # Two fingers, one after the other for a second each: an enrolment of two impressions gets both.
  cp "$data/FVC2002_DB1_B/101_1.bmp" "$work/mixed/a.bmp"
  cp "$data/FVC2002_DB1_B/110_1.bmp" "$work/mixed/b.bmp"
  devices+=(--device cli-4-mixed "Talvora Test (two fingers)" FingerFile="$work/mixed" FramesPerImage=30)
  have_data=1
fi
# A scanner that holds one sample print still (impression 2 of finger C), for comparisons whose order
# shows; the last scanner cannot be bound either, and none comes after it: an open of it fails.
probe_scanner=$((5 + have_data))
last=$((6 + have_data))
devices+=(--device cli-5-probe "Talvora Test (sample print c2)" FingerFile="$prints/c2.bmp" FramesPerImage=1000)
devices+=(--device cli-9-unbound "Talvora Test (last, missing file)" FingerFile="$work/missing-last.bmp")
bash "$root/scripts/wine-scanner-prefix.sh" --prefix "$prefix" --dll "$bin/TalvoraVirtualScanner.dll" --clear \
  --graphics-null "${devices[@]}" >/dev/null || { echo "cannot make the Wine prefix"; exit 1; }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

passed=0 failed=0 skipped=0
# check NAME STATUS TEXT... -- ARGS...: quenfel ARGS exits with STATUS and prints every TEXT (stdout or
# stderr), within 60 s: a command that hangs fails (exit 124) instead of stopping the test.
check() {
  local name=$1 want=$2
  shift 2
  local -a texts=()
  while [ "$1" != -- ]; do texts+=("$1"); shift; done
  shift
  local output status=0 ok=1 text
  output=$(cd "$work" && timeout 60 wine "$exe" "$@" 2>&1) || status=$?
  [ "$status" -eq "$want" ] || ok=0
  for text in "${texts[@]}"; do [[ $output == *"$text"* ]] || ok=0; done
  if [ "$ok" -eq 1 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED %s: quenfel %s\n  wanted exit %s and "%s", got exit %s:\n%s\n' "$name" "$*" "$want" \
      "${texts[*]}" "$status" "$output"
  fi
}

check devices_number_scanners_only 0 "2         Talvora Test (empty plate)" -- devices
check devices_show_other_cameras 0 "-         Test Camera  (not a scanner)" -- devices
check no_such_scanner 2 "there is no scanner 9" -- capture --device 9
# A failed open shows the driver's own reasons (its debugger output), after the tool's reading: its
# fixed text, then the reason in a line of its own.
check open_failure_shows_the_driver_reasons 2 \
  "there is no scanner 9" "; the driver reports:" \
  "  Quenfel: No video capture device was detected on your system. This sample requires" \
  "  Quenfel: There is no scanner 9: $last scanners are attached (video-input devices with \"Talvora\" in their name)" -- \
  capture --device 9
# A scanner that cannot be bound, with none after it: the driver names it and the status of the bind;
# the virtual scanner's own reason shows on Wine's debugstr channel.
check open_failure_names_the_unbound_scanner 2 \
  "  Quenfel: Scanner $last (\"Talvora Test (last, missing file)\") could not be bound (HRESULT 0x80070002)" -- \
  capture --device "$last"
WINEDEBUG=warn+debugstr check unbound_device_reason_on_debugstr 2 \
  'TalvoraVirtualScanner: device \"Talvora Test (last, missing file)\" not bound' -- capture --device "$last"
check empty_plate_capture_waits_in_vain 1 "no finger on the plate within 1 s" -- \
  capture --device 2 --wait-finger 1 --out none.bmp
check empty_plate_enrolment 1 "no finger on the plate within 1 s" -- enroll nobody --device 2 --wait-finger 1
# A device that never sends a frame: every command ends by itself with the reason.
for command in "capture --out stalled.bmp" "preview --seconds 0" "enroll stalled --samples 1" "bench --reads 3"; do
  check "stalled_scanner_${command%% *}" 2 "the scanner sent no frame within 10 s" -- $command --device 1
done
# Ctrl+C (SIGINT, which Wine hands to the console's control handler) ends a command that would go on
# for much longer: a preview kept until its window is closed, a 30 s wait for a finger on an empty plate.
check_interrupt() {
  local name=$1 want=$2 text=$3
  shift 4
  local output status=0 started=$SECONDS
  output=$(cd "$work" && timeout --preserve-status -k 30 -s INT 5 wine "$exe" "$@" 2>&1) || status=$?
  if [ "$status" -eq "$want" ] && [[ $output == *"$text"* ]] && ((SECONDS - started < 20)); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED %s: quenfel %s\n  wanted exit %s and "%s" within 20 s of Ctrl+C at 5 s, got exit %s after %s s:\n%s\n' \
      "$name" "$*" "$want" "$text" "$status" "$((SECONDS - started))" "$output"
  fi
}
check_interrupt ctrl_c_ends_preview 0 "until the window is closed" -- preview --device 4 --seconds 0
check_interrupt ctrl_c_ends_a_wait 2 "interrupted" -- enroll patient --device 2

# A scanner that cannot be bound is marked, with the scanner its number opens, and an open names the
# scanner the driver actually opened.
check devices_mark_unbindable 0 "3         Talvora Test (missing file)  (cannot be bound: --device 3 opens scanner 4)" \
  "4         Talvora Test (synthetic)" -- devices
check open_names_the_scanner_opened 0 'scanner 4 ("Talvora Test (synthetic)") opened' \
  'scanner 3 ("Talvora Test (missing file)") cannot be bound: the driver opened scanner 4' -- \
  capture --device 3 --out opened.png
# Every phase of bench shows its progress while it runs.
check bench_progress 0 "first capture... done" "capturing back to back" "capturing at a host's moments" \
  "testing for a finger" "extracting" "comparing" "searching............. done" -- bench --device 4 --reads 10
# A gallery file that is no template is left out of a search, named, and the others are still searched.
# The impressions are merged into the one template kept.
check enroll_synthetic 0 "made the gallery folder synthetic" "from impressions 1, 2 merged" -- \
  enroll finger --device 4 --samples 2 --gallery synthetic
printf 'abc' >"$work/synthetic/shorty.tpl"
check identify_skips_a_damaged_file 0 'warning: synthetic\shorty.tpl is neither a 512-byte template' '"finger", score' -- \
  identify --device 4 --gallery synthetic
# verify compares the enrolled template first, the new impression second: its score is that of
# `match ENROLLED PROBE`, which differs from the other order for this pair.
mkdir -p "$work/ordered"
cp "$prints/c1.tpl" "$work/ordered/c.tpl"
score_of() { sed -n 's/.*score \(against "[a-z]*": \)\{0,1\}\([0-9][0-9]*\) (threshold.*/\2/p' | head -n 1; }
verified=$(cd "$work" && timeout 60 wine "$exe" verify c --gallery ordered --device "$probe_scanner" 2>&1 | score_of)
(cd "$work" && timeout 60 wine "$exe" capture --device "$probe_scanner" --out probe.bmp >/dev/null 2>&1)
enrolled_first=$(cd "$work" && timeout 60 wine "$exe" match ordered/c.tpl probe.bmp 2>&1 | score_of)
probe_first=$(cd "$work" && timeout 60 wine "$exe" match probe.bmp ordered/c.tpl 2>&1 | score_of)
if [ -n "$verified" ] && [ "$verified" = "$enrolled_first" ] && [ "$enrolled_first" != "$probe_first" ]; then
  passed=$((passed + 1))
  echo "verify_compares_enrolled_first: verify $verified, match enrolled-first $enrolled_first, probe-first $probe_first"
else
  failed=$((failed + 1))
  printf 'FAILED verify_compares_enrolled_first: verify %s, match enrolled-first %s, probe-first %s\n' \
    "${verified:-none}" "${enrolled_first:-none}" "${probe_first:-none}"
fi
check capture_png_of_empty_plate 0 "saved to plate.png" -- capture --device 2 --out plate.png
# The PNG holds the captured image itself: 256 x 304, 8-bit grey, every pixel the device's white.
if ! python3 - "$work/plate.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat, header = 8, b"", None
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR": header = struct.unpack(">IIBB", body[:10])
    if kind == b"IDAT": idat += body
    pos += 12 + length
assert header == (256, 304, 8, 0), f"IHDR {header}"
raw, rows, previous = zlib.decompress(idat), [], bytearray(256)
for r in range(304):
    kind, row = raw[r * 257], bytearray(raw[r * 257 + 1:(r + 1) * 257])
    for i in range(256):
        a, b, c = row[i - 1] if i else 0, previous[i], previous[i - 1] if i else 0
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        paeth = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        row[i] = (row[i] + (0, a, b, (a + b) // 2, paeth)[kind]) & 255
    rows.append(row)
    previous = row
assert all(v == 255 for row in rows for v in row), "pixels differ from the empty plate"
PY
then
  failed=$((failed + 1))
  echo "FAILED capture_png_of_empty_plate: plate.png is not the captured image as a PNG"
fi
if [ "$have_data" -eq 1 ]; then
  check two_fingers_do_not_enrol 1 "the impressions do not match each other" -- enroll mixed --device 5 --samples 2
else
  skipped=$((skipped + 1))
fi
# Without a display (Wine's graphics driver back to the default, no X server) the video renderer
# cannot be made: the open fails, and the driver's reason names the step and its HRESULT.
wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
DISPLAY= check no_display_shows_the_failed_step 2 "the driver reports:" "Quenfel: Can't build the graph (HRESULT 0x" -- \
  capture --device 4 --out nodisplay.png
for file in none.bmp stalled.bmp nodisplay.png gallery/nobody.tpl gallery/mixed.tpl gallery/stalled.tpl gallery/patient.tpl; do
  if [ -e "$work/$file" ]; then
    failed=$((failed + 1))
    echo "FAILED: $file was written"
  fi
done
wineserver -k >/dev/null 2>&1 || true
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
