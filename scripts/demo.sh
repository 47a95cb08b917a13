#!/usr/bin/env bash
# The main job, start to end, on a fresh Debian 12 machine (as root): installs what is missing, builds
# the Windows binaries and the SDK zip, makes a Wine prefix with the virtual scanner showing synthetic
# fingers, and runs quenfel.exe through a session: list the devices, wait for a finger, capture and
# save an image (also as PNG), enroll finger A from three impressions, verify another impression of A
# (match) and finger B (no match), identify among three enrolled fingers, draw a print's minutiae and
# the pairs of two impressions of A into PNGs, write a capture as a standard minutiae record and match
# it against the enrolment, show the live preview, measure, identify finger A with the 64-bit tool (in
# a 64-bit prefix of its own) among the templates the 32-bit tool enrolled, and build and run the SDK's
# samples for both architectures against the unpacked SDK, as its MinGW quick start says. Prints every
# step; exits non-zero when an answer is not the expected one.
# Usage: scripts/demo.sh   (no arguments)
#
# Files: build/demo/ (the Wine prefixes, the session's folder with images and gallery), and
# build/quenfel-sdk.zip, a copy of the zip that the build makes in build/windows/quenfel-sdk.zip.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
demo="$root/build/demo"
bin="$root/build/windows/bin"
bin64="$root/build/windows-x64/bin"

step() { printf '\n== %s\n' "$*"; }
say() { printf '   %s\n' "$*"; }

# The devices of the demo, in the order Windows lists them (by key): one that is not a scanner, then
# one scanner per finger. Scanners 1 to 3 show a new impression of their finger in every frame, as if
# it were placed anew each time. Scanner 4 shows finger A held still: impression 0 for the first
# second. The others never deliver their impression 0 to a capture, since every capture of quenfel.exe
# follows a finger test that takes the first frame; so scanner 4 shows an impression of A that
# enrolment has not seen.
#   key|friendly name|values
devices=(
  "demo-0-webcam|USB Video Camera|Synthetic=9"
  "demo-1-finger-a|Talvora Virtual Scanner (finger A)|Synthetic=1001 FramesPerImage=1"
  "demo-2-finger-b|Talvora Virtual Scanner (finger B)|Synthetic=2002 FramesPerImage=1"
  "demo-3-finger-c|Talvora Virtual Scanner (finger C)|Synthetic=3003 FramesPerImage=1"
  "demo-4-finger-a-held|Talvora Virtual Scanner (finger A, held still)|Synthetic=1001 FramesPerImage=30"
)

# The 64-bit prefix: finger A as scanner 1, finger A held still as scanner 2.
devices64=("${devices[1]}" "${devices[4]}")
prefix32="$demo/wineprefix" prefix64="$demo/wineprefix-x64"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# make_prefix PREFIX SCANNER_DLL DEVICE...: a fresh prefix of the DLL's architecture with the devices.
make_prefix() {
  local prefix=$1 dll=$2
  shift 2
  local args=(--fresh --prefix "$prefix" --dll "$dll" --list)
  for entry in "$@"; do
    IFS='|' read -r key name values <<<"$entry"
    # shellcheck disable=SC2206  # the values are words by design
    args+=(--device "$key" "$name" $values)
  done
  say "scripts/wine-scanner-prefix.sh ${args[*]}"
  bash scripts/wine-scanner-prefix.sh "${args[@]}" | sed 's/^/   /'
}

failures=0
# The command as a user would type it to do the same: the Wine call and the tool's path in place of
# this script's shell functions.
as_typed() {
  case $1 in
    quenfel) shift; echo "WINEPREFIX=$prefix32 wine $bin/quenfel.exe $*" ;;
    quenfel64) shift; echo "WINEPREFIX=$prefix64 wine $bin64/quenfel.exe $*" ;;
    preview_with_screenshot)
      echo "WINEPREFIX=$prefix32 wine $bin/quenfel.exe preview --device 4 --seconds 3 & sleep 2; import -window root preview.png" ;;
    *) echo "$*" ;;
  esac
}
# expect STATUS DESCRIPTION -- COMMAND...: runs the command, shows it, and checks its exit status.
expect() {
  local want=$1 what=$2
  shift 3
  printf '\n-- %s\n$ %s\n' "$what" "$(as_typed "$@")"
  local status=0
  "$@" || status=$?
  if [ "$status" -ne "$want" ]; then
    echo "!! expected exit status $want, got $status"
    failures=$((failures + 1))
  fi
}
quenfel() { WINEPREFIX=$prefix32 wine "$bin/quenfel.exe" "$@"; }
quenfel64() { WINEPREFIX=$prefix64 wine "$bin64/quenfel.exe" "$@"; }
# The preview window for three seconds, photographed after two (the display is Xvfb's), with a
# caption under the picture that says what it shows (without a font for it, beside it in preview.txt).
preview_caption="The preview window of quenfel preview --device 4 (scanner 4, finger A held still): the camera's
whole frame as DirectShow draws it, not the captured image. A capture turns the frame over, inverts its
grey and cuts the 256 x 304 plate out of it: the print here stands the other way up, light on dark."
preview_with_screenshot() {
  quenfel preview --device 4 --seconds 3 &
  local pid=$!
  sleep 2
  import -window root preview.png || echo "(no screenshot)"
  wait "$pid"
  printf '%s\n' "$preview_caption" >preview.txt
  local font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  if [ -f preview.png ] && [ -f "$font" ] &&
    convert preview.png -background white -gravity south -splice 0x64 -font "$font" -pointsize 13 \
      -annotate +0+6 "$preview_caption" preview-captioned.png 2>/dev/null; then
    mv preview-captioned.png preview.png
    rm -f preview.txt
    say "preview.png: captioned"
  else
    say "preview.png: caption in preview.txt"
  fi
}

session() {
  local work="$demo/session"
  rm -rf "$work"
  mkdir -p "$work"
  cd "$work"
  expect 0 "the tool and driver versions" -- quenfel version
  expect 0 "the video-input devices: four scanners and a camera that is not one" -- quenfel devices
  expect 0 "open scanner 1, wait for a finger, capture and save the image" -- \
    quenfel capture --device 1 --wait-finger 10 --out finger-a.bmp
  expect 0 "capture another impression and save it as a PNG" -- \
    quenfel capture --device 1 --wait-finger 10 --out finger-a.png
  expect 0 "enroll finger A as alice from three impressions (scanner 1)" -- quenfel enroll alice --device 1 --samples 3
  expect 0 "enroll finger B as bob (scanner 2)" -- quenfel enroll bob --device 2
  expect 0 "enroll finger C as carol (scanner 3)" -- quenfel enroll carol --device 3
  expect 0 "verify alice with another impression of finger A (scanner 4): a match" -- quenfel verify alice --device 4
  expect 1 "verify alice with finger B (scanner 2): no match" -- quenfel verify alice --device 2
  expect 0 "identify finger A among the three enrolled fingers (scanner 4)" -- quenfel identify --device 4 --scores
  expect 0 "alice's enrolled print with its minutiae and ridge flow (minutiae-alice.png)" -- \
    quenfel show gallery/alice.bmp --orientation --out minutiae-alice.png
  expect 0 "alice's enrolled print beside the first capture of finger A, pairs joined (pairs-alice.png)" -- \
    quenfel show gallery/alice.bmp finger-a.bmp --out pairs-alice.png
  expect 0 "finger A's capture as an ISO/IEC 19794-2:2005 minutiae record (finger-a.iso)" -- \
    quenfel extract finger-a.bmp finger-a.iso --format iso
  expect 0 "the record, read back, against alice's enrolled template: a match" -- \
    quenfel match gallery/alice.tpl finger-a.iso
  expect 0 "the live preview of scanner 4 in a window (screenshot: preview.png)" -- preview_with_screenshot
  expect 0 "capture latency and rate, extraction and comparison times (scanner 4)" -- \
    quenfel bench --device 4 --reads 60
  expect 0 "the 64-bit tool: identify finger A held still (its scanner 2) among the 32-bit tool's templates" -- \
    quenfel64 identify --device 2 --scores
  cd "$root"
}

# The sample for both architectures, built from the unpacked SDK's folder with the commands of its
# MinGW quick start (docs/README.md), each run in the prefix of its architecture.
sample() {
  local unpacked="$demo/sdk"
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  cmake -E chdir "$unpacked" cmake -E tar xf "$root/build/quenfel-sdk.zip"
  say "SDK unpacked into $unpacked/quenfel-sdk"
  cd "$unpacked/quenfel-sdk"
  local arch triplet prefix
  for arch in x86 x64; do
    if [ $arch = x86 ]; then triplet=i686-w64-mingw32 prefix=$prefix32; else triplet=x86_64-w64-mingw32 prefix=$prefix64; fi
    say "cmake -S samples -B build/$arch -DCMAKE_TOOLCHAIN_FILE=\$PWD/toolchains/$triplet.cmake -DQuenfel_DIR=\$PWD/lib/cmake/Quenfel"
    cmake -S samples -B "build/$arch" -DCMAKE_TOOLCHAIN_FILE="$PWD/toolchains/$triplet.cmake" \
      -DQuenfel_DIR="$PWD/lib/cmake/Quenfel" >/dev/null
    cmake --build "build/$arch" >/dev/null
    expect 0 "the $arch sample: open scanner 1, capture, save, match two impressions" -- \
      env WINEPREFIX="$prefix" wine "build/$arch/capture_and_match.exe" 1
  done
  # The C++ sample needs two fingers: the 32-bit prefix has them on scanners 1 and 2.
  expect 0 "the C++ sample (x86): enroll finger A (scanner 1) and B (scanner 2), verify A, identify B" -- \
    env WINEPREFIX="$prefix32" wine build/x86/enroll_verify_identify.exe 1 2
  cd "$root"
}

if [ "${1:-}" = "--in-display" ]; then
  # Second half, inside the virtual display that the default video renderer needs.
  started=$SECONDS
  step "Making a Wine prefix with the virtual scanner and five devices"
  make_prefix "$prefix32" "$bin/TalvoraVirtualScanner.dll" "${devices[@]}"
  step "Making a 64-bit Wine prefix with the 64-bit virtual scanner and two devices"
  make_prefix "$prefix64" "$bin64/TalvoraVirtualScanner.dll" "${devices64[@]}"
  step "A session with quenfel.exe (build/demo/session)"
  session
  step "The SDK's sample for both architectures, built against the unpacked SDK zip"
  sample
  WINEPREFIX=$prefix32 wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$prefix64 wineserver -k >/dev/null 2>&1 || true
  step "Done in $((SECONDS - started)) s: files in build/demo/session"
  ls -l "$demo/session" "$demo/session/gallery"
  if [ "$failures" -ne 0 ]; then
    step "$failures step(s) did not give the expected answer"
    exit 1
  fi
  exit 0
fi

step "Installing what is missing (scripts/install-deps.sh)"
bash scripts/install-deps.sh
for preset in windows windows-x64; do
  step "Building the Windows binaries (cmake --preset $preset)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
step "Packing the SDK of both architectures (build/windows/quenfel-sdk.zip, copied to build/quenfel-sdk.zip)"
say "cmake --build --preset windows --target sdk_zip"
cmake --build --preset windows --target sdk_zip >/dev/null
cp build/windows/quenfel-sdk.zip build/quenfel-sdk.zip
say "$(cmake -E tar tf build/quenfel-sdk.zip | wc -l) files: bin/x86 bin/x64 include/ lib/x86 lib/x64 toolchains/ tools/ samples/ docs/ prints/"
step "Starting a virtual display (xvfb-run) for the rest"
exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --in-display
