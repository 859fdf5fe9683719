#!/bin/bash
# Checks with objdump that TESTENGINE.DLL exports only by ordinal (133, 144,
# 73, no names) and that each given program imports it by ordinal only.
# Usage: check-ordinal-imports.sh OBJDUMP DLL [PROGRAM...]
objdump=$1 dll=$2
shift 2
fail=0
for f in "$dll" "$@"; do
  [ -f "$f" ] || { echo "FAIL: $f does not exist"; fail=1; }
done
[ $fail = 0 ] || exit 1

dump=$("$objdump" -p "$dll") || exit 1
# The name pointer table lists one line per exported name; it must be empty.
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep '\[ *[0-9]*\]')
if [ -n "$names" ]; then
  echo "FAIL: $dll exports names:"; echo "$names"; fail=1
fi
ordinals=$(sed -n 's/.*+base\[ *\([0-9]*\)\] *[0-9a-f]* Export RVA.*/\1/p' <<<"$dump" | sort -n | tr '\n' ' ')
if [ "$ordinals" != "73 133 144 " ]; then
  echo "FAIL: $dll exports ordinals '$ordinals', expected '73 133 144 '"; fail=1
fi

for prog in "$@"; do
  # The import block of TESTENGINE.DLL runs from its "DLL Name" line to the
  # next blank line, one entry per line after the "Hint/Ord" heading.
  entries=$("$objdump" -p "$prog" | sed -n '/DLL Name: TESTENGINE.DLL/,/^$/p' \
            | sed -n '/Hint\/Ord/,$p' | sed 1d | grep -v '^[[:space:]]*$')
  if [ -z "$entries" ]; then
    echo "FAIL: $prog imports nothing from TESTENGINE.DLL"; fail=1; continue
  fi
  # A by-ordinal import has the top bit of its thunk set (8000... in the first
  # column, 8 or 16 digits), no name, and the ordinal in the low 16 bits.
  byname=$(awk '!((length($1) == 8 || length($1) == 16) && $1 ~ /^8/ && $NF == "<none>")' <<<"$entries")
  if [ -n "$byname" ]; then
    echo "FAIL: $prog imports TESTENGINE.DLL by name:"; echo "$byname"; fail=1
  fi
  got=$(while read -r vma _; do echo $((16#${vma: -4})); done <<<"$entries" | sort -n | tr '\n' ' ')
  if [ "$got" != "73 133 144 " ]; then
    echo "FAIL: $prog imports ordinals '$got' of TESTENGINE.DLL, expected '73 133 144 '"; fail=1
  fi
done
[ $fail = 0 ] && echo "ok: $dll and $# program(s)"
exit $fail
