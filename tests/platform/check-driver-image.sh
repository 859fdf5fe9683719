#!/bin/bash
# Checks with objdump that the driver image is what winedevice.exe loads: the
# native subsystem, an entry point, and imports from the kernel only (a C
# runtime or the Windows subsystem makes Wine treat it as a DLL and fail).
# Usage: check-driver-image.sh OBJDUMP SYS
objdump=$1 sys=$2
[ -f "$sys" ] || { echo "FAIL: $sys does not exist"; exit 1; }
dump=$("$objdump" -p "$sys") || exit 1
fail=0
grep -q 'Subsystem.*(NT native)' <<<"$dump" || { echo "FAIL: $sys is not a native-subsystem image"; fail=1; }
# The entry point must be DriverEntry itself: a misspelt entry name only
# warns at link time and leaves the start of the code as the entry.
entry=$(sed -n 's/^AddressOfEntryPoint[[:space:]]*\([0-9a-f]*\)/\1/p' <<<"$dump")
base=$(sed -n 's/^ImageBase[[:space:]]*\([0-9a-f]*\)/\1/p' <<<"$dump")
symbol=$("${objdump%objdump}nm" "$sys" | sed -n 's/^\([0-9a-f]*\) T _\{0,1\}DriverEntry\(@8\)\{0,1\}$/\1/p')
if [ -z "$entry" ] || [ -z "$base" ] || [ -z "$symbol" ] || [ $((16#$symbol - 16#$base)) -ne $((16#$entry)) ]; then
  echo "FAIL: $sys: entry point '$entry' is not DriverEntry ('$symbol' - base '$base')"; fail=1
fi
dlls=$(sed -n 's/.*DLL Name: //p' <<<"$dump" | sort -u | tr '\n' ' ')
[ "$dlls" = "ntoskrnl.exe " ] || { echo "FAIL: $sys imports from '$dlls', expected 'ntoskrnl.exe '"; fail=1; }
[ $fail = 0 ] && echo "ok: $sys (entry $entry, imports $dlls)"
exit $fail
