#!/usr/bin/env bash
# Checks that a shipped DLL imports Windows system DLLs only (and the DLLs named after it, which ship
# beside it) and carries no POSIX-thread runtime: a host must be able to load it on a bare Windows
# and unload it without leftovers. Usage: scripts/check-imports.sh DLL [ALLOWED.dll ...]
# (OBJDUMP overrides the objdump used)
set -euo pipefail
dll=$1
shift
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
[ -f "$dll" ] || { echo "check-imports: no such file: $dll" >&2; exit 2; }
system="kernel32.dll msvcrt.dll ole32.dll oleaut32.dll user32.dll gdi32.dll advapi32.dll"
allowed=" $(echo "$system $*" | tr 'A-Z' 'a-z') "
status=0
for name in $("$objdump" -p "$dll" | awk '/DLL Name:/ { print $3 }'); do
  lower=$(echo "$name" | tr 'A-Z' 'a-z')
  case "$allowed" in
    *" $lower "*) ;;
    *) echo "check-imports: $dll imports $name"; status=1 ;;
  esac
done
if grep -aqi winpthread "$dll"; then
  echo "check-imports: $dll contains the POSIX-thread runtime"; status=1
fi
exit "$status"
