#!/bin/bash
# A process is "running" (process_running) only while it is the process that
# was found and has not begun to end: a hung start is told from one that is
# ending by this, since an ending process has already given up its memory map
# and its files. Each case names the process by PID:START.
# Usage: process-state-test.sh (no Wine needed; root, for a PID namespace)
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/processes.sh"
work=$(mktemp -d)
fail=0
parents=()
cleanup() {
  local p
  # Each parent shell reaps its children once told to, then ends. Opened for
  # reading and writing, a FIFO never blocks the one who tells.
  for p in "${parents[@]}"; do { echo >&3; } 3<>"$work/go.${p%:*}"; done
  for p in "${parents[@]}"; do wait "${p#*:}" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
# NAME COMMAND...: runs COMMAND under a dash that reaps nothing until told
# to: a child that ends stays a zombie. COMMAND writes PIDs into $work/NAME.*.
parent() {
  local name=$1
  mkfifo "$work/go.$name"
  shift
  "$@" dash -c "$(cat)"'; read x <"$1"; wait' dash "$work/go.$name" &
  parents+=("$name:$!")
}
found() {  # $1 = PID: PID:START
  process_start "$1"
  echo "$1:$PROCESS_START"
}
state() {  # $1 = PID: state and kernel flags
  local s f
  read -r s <"/proc/$1/stat" 2>/dev/null || { echo gone; return; }
  read -r -a f <<<"${s##*) }"
  echo "${f[0]} $(( f[6] & 4 ? 1 : 0 ))"
}
check() {  # $1 what, $2 expected yes/no, $3 PID:START
  local got=no
  process_running "$3" && got=yes
  if [ "$got" = "$2" ]; then echo "ok: $1"; else echo "FAIL: $1: running says $got, not $2"; fail=1; fi
}
wait_file() { for _ in $(seq 600); do [ -s "$1" ] && return; sleep 0.1; done; }

# A running process.
sleep 1000 &
sleeper=$!
live=$(found "$sleeper")
check "a running process" yes "$live"
# The same PID with another start: a later process that took it.
check "a later process on the PID" no "${live%:*}:$(( ${live#*:} + 1 ))"
# A process that has ended and been reaped: our own child, unreaped until
# this wait, so its PID cannot have gone to another process.
kill "$sleeper"; wait "$sleeper" 2>/dev/null
check "an ended process" no "$live"

# A zombie: ended, not yet reaped.
parent zombie <<<'sleep 1000 & echo $! >'"$work/zombie.pid"
wait_file "$work/zombie.pid"
zombie=$(found "$(cat "$work/zombie.pid")")
kill_found "$zombie"
for _ in $(seq 600); do [ "$(state "${zombie%:*}")" = "Z 1" ] && break; sleep 0.1; done
check "a zombie ($(state "${zombie%:*}"))" no "$zombie"

# An ending process that is not yet a zombie: the first process of a PID
# namespace, killed, waits in its exit until every other process of the
# namespace is reaped; the second one's parent is outside and reaps nothing
# yet.
parent ending unshare --pid <<<'sleep 1000 & echo $! >'"$work/ending.first"'; sleep 1000 & echo $! >'"$work/ending.second"
wait_file "$work/ending.second"
ending=$(found "$(cat "$work/ending.first")")
kill_found "$ending"
for _ in $(seq 600); do [ "$(state "${ending%:*}")" != "S 0" ] && break; sleep 0.1; done
now=$(state "${ending%:*}")
if [ "$now" = "Z 1" ] || [ "$now" = gone ] || [ "${now#* }" != 1 ]; then
  echo "FAIL: the first process of the namespace is not held in its exit ($now)"; fail=1
else
  check "an ending process ($now)" no "$ending"
fi
exit $fail
