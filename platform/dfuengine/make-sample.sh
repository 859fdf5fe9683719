#!/bin/sh
# Makes the sample firmware file with mkdfu under Wine: $1 wine-run.sh, $2 mkdfu.exe, $3 output.
# Wine's helper processes outlive mkdfu; they must not hold the build's pipes.
mkdir -p "$(dirname "$3")"
"$1" "$2" "Z:$3" -d "Tarn Wick VOLMARIX RX firmware V1.05" -v 0x1209 -p 0x0001 -r 0x0105 -s 49152 \
  </dev/null >/dev/null 2>&1
test -s "$3"
