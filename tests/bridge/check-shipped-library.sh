#!/bin/sh
# Reads the shipped 32-bit FlashRelay.dll as a file: the 14 undecorated
# exports with ordinals 1..14 in alphabetical order and DFUEngine.dll bound at
# load time. $1 objdump, $2 the DLL. (The runtime DLLs it needs beside it are
# checked by tests/platform/check-runtime-beside.sh.)
objdump=$1
dll=$2
if [ ! -f "$dll" ]; then
  echo "no $dll: build the i686 deliverables first"
  exit 77
fi
out=$("$objdump" -p "$dll") || exit 1
status=0

expected=$(i=0; for name in Create CreateUSB Destroy GetCallback GetStatus GetUSBDeviceNames \
    InitDLL IsDFUFileValid SetCallback SetTraceLevel StartDownload StartManifest \
    StartReconfigure StartUpload; do
  printf '[%4d] DFUEngine_%s\n' "$i" "$name"; i=$((i + 1)); done)
got=$(printf '%s\n' "$out" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
      grep '^[[:space:]]*\[ *[0-9]' | sed 's/^[[:space:]]*//')
if [ "$got" != "$expected" ]; then
  echo "exports (index = ordinal - 1) differ:"
  echo "got:"; echo "$got"; echo "expected:"; echo "$expected"
  status=1
fi
printf '%s\n' "$out" | grep -q 'Export Address Table -- Ordinal Base 1' ||
  { echo "the ordinal base is not 1"; status=1; }

dlls=$(printf '%s\n' "$out" | sed -n 's/^[[:space:]]*DLL Name: //p')
printf '%s\n' "$dlls" | grep -qx 'DFUEngine.dll' ||
  { echo "DFUEngine.dll is not imported; imports: $dlls"; status=1; }
[ $status -eq 0 ] && echo "FlashRelay.dll (i686): 14 exports by ordinal 1..14, imports:" $dlls
exit $status
