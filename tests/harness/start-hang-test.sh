#!/bin/bash
# A start that hangs before the program printed anything is ended, with what
# it started, and made once more, saying so; a second hang fails. Both for a
# test program run through wine-run.sh and for a bounded step of a script.
# Usage: start-hang-test.sh WINE_RUN WINE_LOADER WINE_PREFIX PROBE
run=$1 loader=$2 prefix=$3 probe=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/wine-start.sh"
bound=15
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
n=0
# The prefix's session is up, as the test run keeps it: Wine's services then
# belong to it, not to the first probe that would otherwise start them.
export WINEPREFIX=$prefix WINELOADER=$loader WINEDEBUG=-all
wineserver -p </dev/null >/dev/null 2>&1
wine_step "$WINE_SESSION_BOUND" "the prefix's session" "$loader" cmd /c exit ||
  { echo "FAIL: no Wine session in $prefix"; exit 1; }
# way: run (wine-run.sh) or step (wine_step); mode: once or always.
while read -r way mode want_rc want_retries want_giveup; do
  n=$((n + 1))
  mark=$work/mark$n
  tag=kavi-hang-test-$$-$n
  echo "=== $way $mode"
  if [ "$way" = run ]; then
    out=$(KAVI_HANG_TEST=$tag KAVI_START_BOUND=$bound "$run" "$probe" "$mode" "Z:$mark" 2>&1 </dev/null)
    rc=$?
  else
    out=$(KAVI_HANG_TEST=$tag KAVI_START_BOUND=$bound WINE_STEP_LOG=$work/step$n.log \
            wine_step "$bound" "probe step" "$loader" "$probe" "$mode" "Z:$mark" 2>&1)
    rc=$?
    out+=$'\n'$(cat "$work/step$n.log" 2>/dev/null)
  fi
  printf '%s\n' "$out" | grep -v '^[[:space:]]*$'
  # One start more at the most, whether the first hung or Wine lost it.
  retries=$(grep -c "; starting it once more$" <<<"$out")
  giveups=$(grep -c "ended); \(a second hang fails\|it is not started again\)$" <<<"$out")
  [ "$rc" = "$want_rc" ] || { echo "FAIL: $way $mode: exit code $rc, not $want_rc"; fail=1; }
  [ "$retries" = "$want_retries" ] ||
    { echo "FAIL: $way $mode: $retries announced retries, not $want_retries"; fail=1; }
  [ "$giveups" = "$want_giveup" ] ||
    { echo "FAIL: $way $mode: $giveups failures for a second hang, not $want_giveup"; fail=1; }
  if [ "$want_rc" = 0 ] && ! grep -q '^start_hang_probe: started' <<<"$out" && [ "$way" = run ]; then
    echo "FAIL: $way $mode: the second start printed nothing"; fail=1
  fi
  # The hung start did get its child going, and nothing of either start is left.
  [ -e "$mark.child" ] || { echo "FAIL: $way $mode: the hung start never started its child"; fail=1; }
  left=$(pids_by_environment "KAVI_HANG_TEST=$tag")
  [ -z "$left" ] || { echo "FAIL: $way $mode: processes left: $left"; fail=1; kill_pids $left; }
done <<'CASES'
run once 0 1 0
run always 125 1 1
step once 0 1 0
step always 125 1 1
CASES
exit $fail
