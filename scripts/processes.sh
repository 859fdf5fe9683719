# Sourced by common.sh and the test scripts: finds processes by what their
# environment says and ends them by PID. Nothing is ever picked by its
# program's name, so another run's Wine, QEMU or CTest is left alone.
#
# The marks, all inherited by whatever a process starts (Wine hands its
# environment on, to the programs its services start too):
# - KAVI_RUN_ID: every process the test or run command started;
# - KAVI_START_ID: every process one bounded start began (wine-start.sh);
# - WINEPREFIX: every Wine process of a prefix, also one that hung while it
#   started and never reached the prefix's wineserver (so `wineserver -k`
#   does not end it).
# Wine marks a process it starts itself with WINESERVERSOCKET.

# Forks are dear on a busy machine (the emulator makes every one slow), so
# these functions keep to the shell's own built-ins where they can.

# $1 = an extended regular expression that one NAME=VALUE entry must match
# whole. Prints the PIDs, one a line, leaving out this shell and its
# ancestors. The search runs with an empty environment, so it never finds
# itself.
pids_by_environment() {
  local skip file pid found
  skip=" $(own_ancestry) "
  found=$(env -i PATH="$PATH" grep -lsazxE -- "$1" /proc/[0-9]*/environ 2>/dev/null)
  for file in $found; do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [[ $skip == *" $pid "* ]] || echo "$pid"
  done
}
# This shell (and the subshell asking) and every process above it, on one line.
own_ancestry() {
  local pid=$BASHPID key value line=$$
  while [ -n "$pid" ] && [ "$pid" != 0 ]; do
    line+=" $pid"
    value=
    while read -r key value; do [ "$key" = PPid: ] && break; done 2>/dev/null <"/proc/$pid/status"
    [ "$key" = PPid: ] || break
    pid=$value
  done
  echo "$line"
}
# $1 = a path: the same path as a regular expression.
regex_quote() {
  printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g'
}
# $1 = PID: sets PROCESS_START to when it started (clock ticks since boot),
# which tells it from a later process given the same PID; empty when it is
# gone or a zombie. One read of its stat, no fork.
PROCESS_START=
process_start() {
  local stat fields
  PROCESS_START=
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  read -r -a fields <<<"${stat##*) }"   # after the name, which may hold spaces
  [[ ${fields[0]} == Z ]] || PROCESS_START=${fields[19]}
}
CLOCK_TICKS=
# $1 = PID: seconds since it started (0 when it is gone).
process_age() {
  local stat fields uptime
  [ -n "$CLOCK_TICKS" ] || CLOCK_TICKS=$(getconf CLK_TCK)
  read -r stat 2>/dev/null <"/proc/$1/stat" || { echo 0; return; }
  read -r -a fields <<<"${stat##*) }"   # after the name, which may hold spaces
  read -r uptime _ </proc/uptime
  echo $(( ${uptime%.*} - fields[19] / CLOCK_TICKS ))
}

# $1 = a Wine prefix, $2 = seconds: processes that Wine started in that
# prefix at least $2 seconds ago and that still have not mapped kernel32.dll,
# which every Windows program has done once it reached the wineserver. Under
# the emulator such a start sometimes waits forever.
hung_starters() {
  local pid spawned
  spawned=$'\n'$(pids_by_environment 'WINESERVERSOCKET=.*')$'\n'
  for pid in $(pids_by_environment "WINEPREFIX=$(regex_quote "$1")"); do
    [[ $spawned == *$'\n'"$pid"$'\n'* ]] || continue
    [ "$(process_age "$pid")" -ge "$2" ] || continue
    grep -qi 'kernel32\.dll' "/proc/$pid/maps" 2>/dev/null || echo "$pid"
  done
}

# PIDs...: ends them at once (SIGKILL). Gone ones are skipped.
kill_pids() {
  if [ $# -gt 0 ]; then kill -KILL "$@" 2>/dev/null || true; fi
}
# $1 = regular expression as for pids_by_environment: ends every process
# whose environment matches, round after round until none is left (one may
# start another while it is being ended). ENDED_PIDS lists the PIDs ended.
# Never call it inside a pipeline: the other commands of the pipeline would
# carry the caller's marks and be found.
ENDED_PIDS=
end_by_environment() {
  local round pids
  ENDED_PIDS=
  for round in $(seq 20); do
    pids=$(pids_by_environment "$1")
    [ -n "$pids" ] || break
    # shellcheck disable=SC2086
    kill_pids $pids
    ENDED_PIDS+=" "$(echo $pids)
    sleep 0.1
  done
  ENDED_PIDS=${ENDED_PIDS# }
  # shellcheck disable=SC2086
  wait_gone $ENDED_PIDS
}
# PIDs...: waits until each has died (a killed process takes a moment on a
# busy machine, and its environment is unreadable meanwhile), for 30 s at
# the most. A zombie counts as gone.
wait_gone() {
  local pid left round
  for round in $(seq 300); do
    left=
    for pid in "$@"; do
      process_start "$pid"
      [ -z "$PROCESS_START" ] || left+=" $pid"
    done
    [ -n "$left" ] || return 0
    # shellcheck disable=SC2086
    set -- $left
    sleep 0.1
  done
}

# $1 = a Wine prefix: ends its session and everything of it that is left,
# also processes that never reached its wineserver. ENDED_PIDS lists those
# ended by signal.
end_prefix() {
  WINEPREFIX=$1 timeout 20 wineserver -k </dev/null >/dev/null 2>&1 || true
  end_by_environment "WINEPREFIX=$(regex_quote "$1")"
}
