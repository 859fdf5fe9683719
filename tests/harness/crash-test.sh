#!/bin/bash
# A program that crashes under Wine ends by itself, its crash reported on its
# output as the exception it is, instead of waiting for a person in the
# debugger's dialog until the test's time limit. Under an emulator this also
# shows that the CPU exception reaches Wine as the right kind.
# Usage: crash-test.sh WINE_RUN CRASH_PROBE
run=$1 probe=$2
fail=0
while read -r how expected; do
  start=$(date +%s)
  # A dialog waits for ever: the bound only tells that apart from a report.
  out=$(timeout 100 "$run" "$probe" "$how" 2>&1 </dev/null)
  rc=$? took=$(( $(date +%s) - start ))
  echo "=== $how: exit code $rc after $took s"
  printf '%s\n' "$out" | grep -v '^[[:space:]]*$' | head -n 8
  # The exit code after Wine's debugger has reported a crash varies; what it
  # printed tells.
  if [ "$rc" = 124 ]; then
    echo "FAIL: $how: ended by the time limit"; fail=1
  elif ! grep -q -- "Unhandled exception: $expected" <<<"$out"; then
    echo "FAIL: $how: no \"$expected\" in what Wine printed"; fail=1
  fi
done <<'CASES'
write page fault on write access to 0x0*[[:space:]]
illegal illegal instruction
CASES
exit $fail
