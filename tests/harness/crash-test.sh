#!/bin/bash
# A program that crashes under Wine ends by itself, its crash reported on its
# output as the exception it is, instead of waiting for a person in the
# debugger's dialog until the test's time limit. Under an emulator this also
# shows that the CPU exception reaches Wine as the right kind.
# Usage: crash-test.sh WINE_RUN CRASH_PROBE
run=$1 probe=$2
fail=0
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Waits up to $2 seconds for $1 to hold; 1 when it never did.
within() {
  local since=$SECONDS
  until eval "$1"; do [ $((SECONDS - since)) -lt "$2" ] || return 1; sleep 0.5; done
}
while read -r how expected; do
  start=$SECONDS
  "$run" "$probe" "$how" >"$out" 2>&1 </dev/null &
  pid=$!
  # A dialog waits for ever and prints no report; a report comes, however
  # slowly the debugger works on a busy machine, and then the program ends.
  reported=1 ended=1
  within "grep -q -- 'Unhandled exception: $expected' '$out'" 300 || reported=
  [ -z "$reported" ] || within "! kill -0 $pid 2>/dev/null" 300 || ended=
  kill -KILL "$pid" 2>/dev/null
  rc=0
  wait "$pid" || rc=$?
  echo "=== $how: exit code $rc after $((SECONDS - start)) s"
  grep -v '^[[:space:]]*$' "$out" | head -n 8
  # The exit code after Wine's debugger has reported a crash varies; what it
  # printed tells.
  if [ -z "$reported" ]; then
    echo "FAIL: $how: no \"$expected\" in what Wine printed within 300 s"; fail=1
  elif [ -z "$ended" ]; then
    echo "FAIL: $how: still running 300 s after the report"; fail=1
  fi
done <<'CASES'
write page fault on write access to 0x0*[[:space:]]
illegal illegal instruction
CASES
exit $fail
