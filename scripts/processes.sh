# Sourced by common.sh, wine-start.sh and the test scripts: holds a run in
# a PID namespace of its own, and finds and ends the processes of one start.
#
# The test and run commands, and the tests that start Wine sessions of their
# own, run as the first process of a PID namespace (hold_self): when that
# process ends, however it ends, the kernel ends everything the run started,
# and nothing outside it. Inside, /proc shows only the run's processes.
#
# A start (wine-start.sh) marks what it begins with a KAVI_START_ID no other
# process carries; where the machine gives no namespace, the run marks all of
# its processes with a KAVI_RUN_ID the same way. A mark is only put into the
# environment of a command being started, never exported by the shell that
# searches, so the searching shell and its forked subshells never carry it.

# The options of every namespace a run is held in: PID and mount namespace
# (its own /proc), the first process killed when the one that made it dies.
HOLD_OPTIONS=(--pid --fork --kill-child --mount-proc)

# Whether this shell is the first process of a namespace of its own.
held() {
  [ "$$" = 1 ]
}
# Whether this machine gives a process a PID namespace (root, and no
# container that forbids it).
namespaces_work() {
  unshare "${HOLD_OPTIONS[@]}" true </dev/null >/dev/null 2>&1
}
# SCRIPT ARGS...: runs the calling script again as the first process of a
# namespace of its own, in place of this process, so that whoever ends this
# process (a test's time limit: SIGKILL) ends all of it. Returns when already
# held, or where the machine gives no namespace: the script then goes on.
hold_self() {
  held && return 0
  namespaces_work || return 0
  exec unshare "${HOLD_OPTIONS[@]}" bash "$@"
}

# $1 = PID: sets PROCESS_START to when it started (clock ticks since boot),
# which tells it from a later process given the same PID; empty when it is
# gone or a zombie. PROCESS_ENDING is 1 when it has begun to exit (the
# kernel's PF_EXITING): such a process gives up its memory map and its files
# before it is a zombie.
# One read of its stat, no fork.
PROCESS_START=
PROCESS_ENDING=
process_start() {
  local stat fields
  PROCESS_START=
  PROCESS_ENDING=
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  read -r -a fields <<<"${stat##*) }"   # after the name, which may hold spaces
  [[ ${fields[0]} == Z ]] && return 0
  PROCESS_START=${fields[19]}
  PROCESS_ENDING=$(( fields[6] & 4 ? 1 : 0 ))
}
# PID:START: whether that process still runs and is not ending.
process_running() {
  process_start "${1%:*}"
  [ "$PROCESS_START" = "${1#*:}" ] && [ "$PROCESS_ENDING" = 0 ]
}
CLOCK_TICKS=
# $1 = PID: seconds since it started (0 when it is gone).
process_age() {
  local uptime
  [ -n "$CLOCK_TICKS" ] || CLOCK_TICKS=$(getconf CLK_TCK)
  process_start "$1"
  [ -n "$PROCESS_START" ] || { echo 0; return; }
  read -r uptime _ </proc/uptime
  echo $(( ${uptime%.*} - PROCESS_START / CLOCK_TICKS ))
}

# $1 = NAME=VALUE: prints the PIDs whose environment holds that entry, one a
# line, as PID:START (see process_start). The search runs with an empty
# environment, so it never finds itself.
pids_by_mark() {
  local file pid
  for file in $(env -i PATH="$PATH" grep -lsazxF -- "$1" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    process_start "$pid"
    [ -z "$PROCESS_START" ] || echo "$pid:$PROCESS_START"
  done
}
# PID:START...: sends SIGKILL to each that is still the process found, its
# start time read again just before the signal, so a PID that a new process
# took meanwhile is never hit.
kill_found() {
  local p
  for p in "$@"; do
    process_start "${p%:*}"
    [ "$PROCESS_START" = "${p#*:}" ] && kill -KILL "${p%:*}" 2>/dev/null
  done
  return 0
}
# PID:START...: waits until each has died (a killed process takes a moment on
# a busy machine), for 30 s at the most. A zombie counts as gone.
wait_gone() {
  local p left round
  for round in $(seq 300); do
    left=
    for p in "$@"; do
      process_start "${p%:*}"
      [ "$PROCESS_START" != "${p#*:}" ] || left+=" $p"
    done
    [ -n "$left" ] || return 0
    # shellcheck disable=SC2086
    set -- $left
    sleep 0.1
  done
}
# $1 = NAME=VALUE: ends every process that carries that mark, round after
# round until none is left (one may start another while it is being ended).
# ENDED_PIDS lists the PIDs ended.
ENDED_PIDS=
end_marked() {
  local round found all=
  for round in $(seq 20); do
    found=$(pids_by_mark "$1")
    [ -n "$found" ] || break
    # shellcheck disable=SC2086
    kill_found $found
    all+=" "$(echo $found)
    sleep 0.1
  done
  # shellcheck disable=SC2086
  wait_gone $all
  ENDED_PIDS=$(for p in $all; do echo "${p%:*}"; done | sort -nu | tr '\n' ' ')
  ENDED_PIDS=${ENDED_PIDS% }
}

# $1 = a Wine prefix: ends its Wine session, Wine's own processes of it, and
# waits until its wineserver is gone. A process that merely inherited
# WINEPREFIX is not Wine's and is left alone.
end_wine_session() {
  WINEPREFIX=$1 timeout 30 wineserver -k </dev/null >/dev/null 2>&1 || true
  WINEPREFIX=$1 timeout 30 wineserver -w </dev/null >/dev/null 2>&1 || true
}
