#!/usr/bin/env bash
# The kit lays out text, scales fonts, sizes bars and cuts the background in float and double,
# and the i686 product must draw what the x86_64 test build draws. That holds while all of this
# arithmetic runs on SSE (IEEE single and double) in both: on the x87 unit (i686's default, or
# long double anywhere) intermediates keep 80 bits and round otherwise. x87 instructions that
# only move values stay allowed: the i686 calling convention returns float and double in an x87
# register, and 64-bit integers convert to and from double through it, exactly.
#   check_float_unit.sh OBJDUMP LIBRARY     (OBJDUMP: the target's, e.g. i686-w64-mingw32-objdump)
set -euo pipefail
objdump=${1:?objdump}; library=${2:?library}
moves='^(fld|flds|fldl|fldz|fld1|fst|fsts|fstl|fstp|fstps|fstpl|fxch|fild|filds|fildl|fildll|fist|fists|fistl|fistp|fistps|fistpl|fistpll|fisttp|fisttps|fisttpl|fisttpll|fnstcw|fldcw|fnstsw)$'
[ -f "$library" ] || { echo "missing: $library"; exit 1; }
found=$("$objdump" -d --no-show-raw-insn "$library" | awk '
  /^In archive/ { next }
  /file format/ { object = $1; sub(/:$/, "", object); next }
  /^ *[0-9a-f]+:\t/ { split($0, part, "\t"); split(part[2], word, " "); if (word[1] ~ /^f/) print object, word[1] }' |
  sort | uniq -c)
status=0
while read -r count object mnemonic; do
  [ -n "${mnemonic:-}" ] || continue
  if [[ $mnemonic =~ $moves ]]; then
    echo "move      $object: $mnemonic x $count"
  else
    echo "X87 MATH  $object: $mnemonic x $count"
    status=1
  fi
done <<< "$found"
[ $status = 0 ] && echo "no x87 arithmetic in $(basename "$library")"
exit $status
