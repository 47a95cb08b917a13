#!/usr/bin/env bash
# Makes (or reuses) a Wine prefix with the Talvora virtual scanner registered and creates virtual
# scanner devices in it from a short description. Tests, demos and developers without the hardware
# use it; docs/virtual-scanner-reference.md describes the devices' values (the SDK ships this script
# in tools/, docs/virtual-scanner.md documents it there).
#
#   wine-scanner-prefix.sh [options] [--device KEY "FRIENDLY NAME" [NAME=VALUE]...]...
#
#   --prefix DIR      the Wine prefix (default: $WINEPREFIX, else build/wineprefix-scanner)
#   --dll PATH        TalvoraVirtualScanner.dll (default: build/windows/bin/TalvoraVirtualScanner.dll,
#                     or bin/x86/ beside this script's folder in the SDK). A new prefix gets the DLL's
#                     architecture: win32 for the 32-bit DLL, win64 for the 64-bit one, which registers
#                     in the 64-bit registry view that 64-bit hosts read (WINEARCH overrides it).
#                     Use one prefix per architecture.
#   --fresh           delete the prefix and make a new one
#   --clear           remove the devices the virtual scanner serves before creating the new ones
#   --graphics-null   Wine's null graphics driver: video windows work without a display
#   --list            print the video-input devices (key and friendly name) at the end
#   --device KEY NAME a device under HKCR\CLSID\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\Instance\KEY;
#                     devices are listed in the (case-insensitive) order of their keys. The
#                     NAME=VALUE words after it are its values: Synthetic, FramesPerImage,
#                     FrameRate, Stalled, VideoPortPin and VideoInfo2 are DWORDs, FrameFile,
#                     FingerFile and ControlLog strings; dword:N or sz:TEXT forces a type. A string that starts
#                     with / is a Linux path and becomes the Windows path Wine sees (Z:\...).
#
# Example: two scanners, the first a synthetic finger at 15 frames per second, the second showing
# a sample print of the SDK (run from the SDK's folder, which holds prints/):
#   wine-scanner-prefix.sh --fresh --prefix ~/scanner32 \
#     --device a-finger "Talvora Virtual Scanner A" Synthetic=7 FrameRate=15 \
#     --device b-file "Talvora Virtual Scanner B" FingerFile=$PWD/prints/a1.bmp
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
. "$here/wine-prefix.sh"

prefix=${WINEPREFIX:-$root/build/wineprefix-scanner}
dll=$root/build/windows/bin/TalvoraVirtualScanner.dll
[ -f "$dll" ] || [ ! -f "$root/bin/x86/TalvoraVirtualScanner.dll" ] || dll=$root/bin/x86/TalvoraVirtualScanner.dll
fresh=0 clear=0 graphics_null=0 list=0
declare -a devices=()   # one entry per device: key<TAB>name<TAB>value<TAB>value...

die() { echo "wine-scanner-prefix: $*" >&2; exit 2; }

while (($#)); do
  case $1 in
    --prefix) prefix=${2:?--prefix needs a folder}; shift 2 ;;
    --dll) dll=${2:?--dll needs a path}; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --clear) clear=1; shift ;;
    --graphics-null) graphics_null=1; shift ;;
    --list) list=1; shift ;;
    --device)
      (($# >= 3)) || die "--device needs a key and a friendly name"
      [[ $2 =~ ^[A-Za-z0-9._\ -]+$ ]] || die "device key '$2': use letters, digits, blanks, '.', '_' and '-'"
      entry="$2"$'\t'"$3"; shift 3
      while (($#)) && [[ $1 != --* ]]; do
        [[ $1 == *=* ]] || die "device value '$1' is not NAME=VALUE"
        [[ ${1%%=*} =~ ^[A-Za-z]+$ ]] || die "value name '${1%%=*}': letters only"
        [[ $1 != *$'\t'* && $1 != *$'\n'* ]] || die "value '$1' holds a tab or line break"
        entry+=$'\t'"$1"; shift
      done
      devices+=("$entry") ;;
    # The usage lines name the script as it was called (scripts/ in the tree, tools/ in the SDK).
    -h|--help) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' |
      sed "s|^\(  *\)wine-scanner-prefix.sh|\1$0|"; exit 0 ;;
    *) die "unknown argument '$1' (see --help)" ;;
  esac
done

[ -f "$dll" ] || die "no DLL at $dll (build the windows preset first, or name it with --dll)"
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

if ((fresh)) && [ -d "$prefix" ]; then
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
fi
arch=${WINEARCH:-$(wine_arch_of "$dll")}
wine_prefix_ready "$prefix" "$arch" || exit 2
# regsvr32, reg and regedit of the DLL's architecture: the server and the devices land in the registry
# view that hosts of that architecture read.
loader=$(wine_loader "$(wine_arch_of "$dll")")
wine() { command "$loader" "$@"; }

category='HKEY_CLASSES_ROOT\CLSID\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\Instance'
scanner_clsid='{56D36D1F-02B9-4445-9D71-05C8B81F26F9}'

wine regsvr32 /s "$(winepath -w "$dll")" || die "regsvr32 failed for $dll"

if ((graphics_null)); then
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  wineserver -k >/dev/null 2>&1 || true
fi

# Device keys of the virtual scanner: the keys under the category whose CLSID value is ours.
scanner_keys() {
  wine reg query "$category" /s 2>/dev/null | tr -d '\r' | awk -v clsid="$scanner_clsid" '
    /^HKEY_/ { key = $0; sub(/.*\\Instance\\/, "", key); next }
    $1 == "CLSID" && toupper($3) == toupper(clsid) { print key }'
}

if ((clear)); then
  while IFS= read -r key; do
    [ -n "$key" ] && wine reg delete "$category\\$key" /f >/dev/null
  done < <(scanner_keys)
fi

reg_string() {  # a .reg string literal
  local s=${1//\\/\\\\}
  printf '"%s"' "${s//\"/\\\"}"
}

if ((${#devices[@]})); then
  regfile=$(mktemp --suffix=.reg)
  trap 'rm -f "$regfile"' EXIT
  {
    echo 'REGEDIT4'
    for entry in "${devices[@]}"; do
      IFS=$'\t' read -r -a parts <<<"$entry"
      key=${parts[0]} name=${parts[1]}
      printf '\n[-%s\\%s]\n[%s\\%s]\n' "$category" "$key" "$category" "$key"
      printf '"CLSID"=%s\n"FriendlyName"=%s\n' "$(reg_string "$scanner_clsid")" "$(reg_string "$name")"
      for value in "${parts[@]:2}"; do
        vname=${value%%=*} vdata=${value#*=}
        case $vdata in
          dword:*) type=dword vdata=${vdata#dword:} ;;
          sz:*) type=sz vdata=${vdata#sz:} ;;
          *) case $vname in
               Synthetic|FramesPerImage|FrameRate|Stalled|VideoPortPin|VideoInfo2) type=dword ;;
               *) type=sz ;;
             esac ;;
        esac
        if [ "$type" = dword ]; then
          [[ $vdata =~ ^[0-9]+$ ]] && ((vdata <= 4294967295)) || die "$vname=$vdata is not a DWORD"
          printf '"%s"=dword:%08x\n' "$vname" "$vdata"
        else
          [[ $vdata == /* ]] && vdata=$(winepath -w "$vdata")
          printf '"%s"=%s\n' "$vname" "$(reg_string "$vdata")"
        fi
      done
    done
  } >"$regfile"
  wine regedit /S "$(winepath -w "$regfile")" || die "importing the device keys failed"
fi

if ((list)); then
  wine reg query "$category" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY_/ { key = $0; sub(/.*\\Instance\\/, "", key); next }
    $1 == "FriendlyName" { $1 = ""; $2 = ""; sub(/^ +/, ""); print key "\t" $0 }' | sort -f
fi
wineserver -w
