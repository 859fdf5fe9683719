#!/bin/bash
# A Wine program that is slow to finish its exit is ended by its wineserver
# with SIGKILL, after it printed all it had to say: Wine failed that start,
# not the program, so it is made once more, announced, and the second start
# stands. The slowness is real: strace holds the first start's last system
# call, exit_group, for 2 s, as a busy machine may hold it.
# Usage: slow-exit-test.sh WINE_LOADER WINE_PREFIX PROBE
loader=$1 prefix=$2 probe=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/wine-start.sh"
export WINELOADER=$loader WINEPREFIX=$prefix WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The first start's exit is held; the second start's is not. The held
# start's stderr is dropped: strace says there that its tracee was killed.
held=(sh -c 'if [ -e "$1" ]; then shift; exec "$@"; fi
  touch "$1"; shift
  exec 2>/dev/null strace -f -qq -o /dev/null -e trace=exit_group -e inject=exit_group:delay_enter=2000000 "$@"' \
  sh "$work/first" "$loader" "$probe")
out=$(wine_run_once_more "${held[@]}" 2>&1 </dev/null)
rc=$?
printf '%s\n' "$out" | grep -v '^[[:space:]]*$'
fail=0
[ "$rc" = 0 ] || { echo "FAIL: exit code $rc, not 0"; fail=1; }
announced=$(grep -c '; starting it once more$' <<<"$out")
[ "$announced" = 1 ] || { echo "FAIL: $announced announced starts, not 1"; fail=1; }
grep -q 'died of SIGKILL after its last output "start_hang_probe: started", with no crash of the program reported' <<<"$out" ||
  { echo "FAIL: the first start was not ended by SIGKILL after its output"; fail=1; }
[ "$(grep -c '^start_hang_probe: started' <<<"$out")" = 2 ] ||
  { echo "FAIL: not both starts printed"; fail=1; }
exit $fail
