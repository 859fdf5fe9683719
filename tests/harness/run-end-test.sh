#!/bin/bash
# What the test and run commands end when they end: every process of the run
# (its KAVI_RUN_ID, its prefixes), also one that left its parent and one
# that never reached a wineserver, and nothing of another run. And which
# processes count as Wine starts that hung.
# Usage: run-end-test.sh (no Wine needed)
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/processes.sh"
work=$(mktemp -d)
fail=0
others=()
cleanup() { kill_pids "${others[@]}"; rm -rf "$work"; }
trap cleanup EXIT
check() {  # $1 what, $2 expected, $3 found
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: expected [$2], found [$3]"; fail=1; fi
}
# PID:START...: those still running. One read of each, so a zombie reaped
# meanwhile, or a PID taken again by a newer process, counts as gone.
alive() {
  local p
  for p in "$@"; do
    process_start "${p%:*}"
    [ -n "$PROCESS_START" ] && [ "$PROCESS_START" = "${p#*:}" ] && echo "${p%:*}"
  done | tr '\n' ' '
}
# PIDs...: each as PID:START, for alive.
identities() {
  local p
  for p in "$@"; do process_start "$p"; echo "$p:$PROCESS_START"; done | tr '\n' ' '
}

# --- A run stopped with TERM ends all of its own, and only those.
mine=$work/mine other=$work/other
cat >"$work/run.sh" <<SCRIPT
set -euo pipefail   # as the test and run commands
. "$root/scripts/common.sh"
run_begin "$mine"
sleep 1000 &                                                   # a child
setsid sh -c 'sleep 1000 & echo \$! >"$work/orphan"' </dev/null  # left its parent
env -u KAVI_RUN_ID WINEPREFIX="$mine" sleep 1000 &             # only the prefix marks it
echo ready >"$work/ready"
wait
SCRIPT
KAVI_RUN_ID=another-run sleep 1000 &
others+=($!); disown
WINEPREFIX=$other sleep 1000 &
others+=($!); disown
bash "$work/run.sh" &
runner=$!
for _ in $(seq 100); do [ -e "$work/ready" ] && [ -s "$work/orphan" ] && break; sleep 0.1; done
run_pids=$(pids_by_environment "KAVI_RUN_ID=kavi-run-$runner-.*|WINEPREFIX=$(regex_quote "$mine")" | tr '\n' ' ')
check "the run's processes before TERM (a child, an orphan, a prefix process)" 3 "$(wc -w <<<"$run_pids")"
# shellcheck disable=SC2086
run_pids=$(identities $run_pids)
other_pids=$(identities "${others[@]}")
kill -TERM "$runner"
wait "$runner"
check "the run's exit code after TERM" 143 "$?"
# shellcheck disable=SC2086
check "the run's processes after TERM" "" "$(alive $run_pids)"
# shellcheck disable=SC2086
check "another run's processes after TERM" "${others[*]} " "$(alive $other_pids)"

# --- Hung starts: started by Wine in the prefix, old enough, no kernel32.dll.
cp /bin/sleep "$work/kernel32.dll"
pfx=$work/pfx
env WINEPREFIX="$pfx" WINESERVERSOCKET=5 sleep 1000 &
hung=$!; disown
env WINEPREFIX="$pfx" WINESERVERSOCKET=5 "$work/kernel32.dll" 1000 &
loaded=$!; disown
env WINEPREFIX="$pfx" sleep 1000 &
first=$!; disown
env WINEPREFIX="$other" WINESERVERSOCKET=5 sleep 1000 &
elsewhere=$!; disown
others+=($hung $loaded $first $elsewhere)
sleep 1
check "hung starts of the prefix" "$hung" "$(hung_starters "$pfx" 0 | tr '\n' ' ' | sed 's/ $//')"
check "hung starts younger than the bound" "" "$(hung_starters "$pfx" 1000)"

# --- A prefix ended: its processes, also one its wineserver never knew.
prefix_pids=$(identities $hung $loaded $first)
elsewhere_pid=$(identities $elsewhere)
end_prefix "$pfx"
# shellcheck disable=SC2086
check "the prefix's processes after end_prefix" "" "$(alive $prefix_pids)"
# shellcheck disable=SC2086
check "another prefix's process after end_prefix" "$elsewhere " "$(alive $elsewhere_pid)"
exit $fail
