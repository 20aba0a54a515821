#!/usr/bin/env bash
# Every DLL an executable imports directly must be one Windows always takes from its system
# folder (a known DLL): anything else could be planted next to the executable.
#   check_imports.sh OBJDUMP EXE...     (OBJDUMP: the target's, e.g. i686-w64-mingw32-objdump)
set -euo pipefail
objdump=${1:?objdump}; shift
allowed=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll comdlg32.dll shlwapi.dll msvcrt.dll "
status=0
for exe in "$@"; do
  [ -f "$exe" ] || { echo "missing: $exe"; status=1; continue; }
  while read -r dll; do
    lower=$(echo "$dll" | tr 'A-Z' 'a-z')
    case "$allowed" in
      *" $lower "*) echo "ok    $(basename "$exe"): $dll" ;;
      *) echo "NOT A KNOWN DLL  $(basename "$exe"): $dll"; status=1 ;;
    esac
  done < <("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done
exit $status
