# Sourced by wine-run.sh, common.sh and the test scripts: starts Windows
# programs under Wine, once more when Wine, not the program, failed them.
#
# Under the emulator on a busy machine a Wine process now and then hangs
# while it starts, before it reached its wineserver, and never ends. Such a
# start is told by its state: a Wine process of the start that has run for
# KAVI_START_BOUND seconds without a connection its wineserver took, and is
# not ending. A program that got going is never ended as hung, however slowly
# and however quietly it runs. A hung start is ended with everything it
# began (all of it carries the start's KAVI_START_ID) and started once more,
# saying so on stderr with what it was doing; a second hang fails (code 125).
# A check that failed is never repeated.
# shellcheck source=processes.sh
. "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

# Seconds a Wine process may take to reach its wineserver.
KAVI_START_BOUND=${KAVI_START_BOUND:-30}
# Of Wine's own lines only its errors: when Wine fails a start before the
# program's first instruction, its error line is all that says why.
export WINEDEBUG=${WINEDEBUG:--all,err+all}
# A line of Wine's own log ("err:virtual:..."), its thread's number in front
# once the thread has one: none of the program's output.
WINE_LOG_LINE='^([0-9a-f]+:)*(err|fixme|warn|trace):[[:alnum:]_]+:'
# $1 = a file of output: the program's lines, without Wine's log.
program_lines() {
  grep -vE "$WINE_LOG_LINE" "$1" | tr -d '\r'
}
# The start under way, for a caller that must end it (end_current_start).
WINE_START_PID=
WINE_START_ID=

# $1 = which try: a mark no other start carries.
new_start_id() {
  echo "kavi-$$-$BASHPID-$RANDOM$RANDOM-$1"
}
# $1 = a start's mark: prints PID:START of each of its Wine processes (a Wine
# loader, or the emulator running one) that has run for the bound without
# reaching its wineserver.
wine_hung() {
  local p pid
  for p in $(pids_by_mark "KAVI_START_ID=$1"); do
    pid=${p%:*}
    wine_program "$pid" || continue
    [ "$(process_age "$pid")" -ge "$KAVI_START_BOUND" ] || continue
    wine_reached "$pid" && continue
    # Asked last: a program that began to end while it was looked at has
    # lost its maps and its connection by now, and it is ending, not hung.
    process_running "$p" && echo "$p"
  done
}
# $1 = PID: whether it is a Wine program (a Wine loader, or the emulator
# running one), not a wineserver.
wine_program() {
  local exe
  exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
  case ${exe##*/} in wineserver*) return 1 ;; wine*|qemu-*) return 0 ;; *) return 1 ;; esac
}
# $1 = PID: whether that Wine process got past its wineserver: it mapped
# kernel32.dll, which a Windows program does once its server has answered it
# and keeps until it has ended (ending may take long on a busy machine, with
# its connection already gone), or a wineserver has taken its connection (a
# process waiting while its server creates a new prefix maps no kernel32).
# One that hung before its server answered has neither.
wine_reached() {
  wine_mapped "$1" || wine_connected "$1"
}
# $1 = PID: whether it has mapped kernel32.dll.
wine_mapped() {
  grep -qs 'kernel32\.dll' "/proc/$1/maps"
}
# $1 = PID: whether a wineserver holds the other end of one of its sockets.
wine_connected() {
  local mine
  mine=" $(ls -l "/proc/$1/fd" 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\]$/\1/p' | tr '\n' ' ')"
  [ "$mine" != " " ] || return 1
  ss -xnpH 2>/dev/null |
    awk -v mine="$mine" 'index(mine, " " $8 " ") && /"wineserver/ { found = 1 } END { exit !found }'
}
# $1 = a start's mark: what each of its processes was doing, then its
# prefix's server, a line each, so that an announced hang can be told from a
# start that was only slow.
describe_start() {
  local p
  for p in $(pids_by_mark "KAVI_START_ID=$1"); do
    describe_process "${p%:*}"
  done
  describe_server "${WINEPREFIX:-$HOME/.wine}"
}
# $1 = PID: its name, age and each thread's state and the kernel function it
# waits in; for a Wine process also whether it mapped kernel32.dll and
# whether a wineserver took its connection.
describe_process() {
  local name t state threads= wine=
  read -r name 2>/dev/null <"/proc/$1/comm" || return 0
  if wine_program "$1"; then
    wine=", kernel32 $(wine_mapped "$1" && echo mapped || echo "not mapped")"
    wine+=", its connection $(wine_connected "$1" && echo taken || echo "taken by no wineserver")"
  fi
  for t in /proc/"$1"/task/*; do
    read -r state 2>/dev/null <"$t/stat" || continue
    state=${state##*) }
    threads+=", ${state%% *} $(cat "$t/wchan" 2>/dev/null)"
  done
  echo "  PID $1 $name, $(process_age "$1") s old$wine; threads: ${threads#, }"
}
# $1 = a prefix: the folder of its server. Debian's Wine names it in the
# prefix's file "wineserver"; Wine's own is /tmp/.wine-UID.
wine_server_dir() {
  local dir=.wine-$(id -u)
  [ ! -s "$1/wineserver" ] || dir=$(cat "$1/wineserver")
  echo "/tmp/$dir/$(printf 'server-%x-%x' $(stat -c '%d %i' "$1" 2>/dev/null || echo 0 0))"
}
# $1 = a prefix: the server that listens where its programs look for theirs,
# and how many connections wait there for it to take them. A wineserver binds
# "socket" in that folder, its working folder.
describe_server() {
  local dir line pid
  dir=$(wine_server_dir "$1")
  while read -r line; do
    pid=$(sed -n 's/.*pid=\([0-9]*\).*/\1/p' <<<"$line")
    [ -n "$pid" ] && [ "$(readlink "/proc/$pid/cwd")" = "$dir" ] || continue
    echo "  the server at $dir/socket, $(awk '{ print $3 }' <<<"$line") connections waiting to be taken:"
    describe_process "$pid"
    return
  done < <(ss -xlnpH 2>/dev/null | awk '$5 == "socket"')
  echo "  no server listens at $dir/socket"
}
# Ends the start under way, with what it began; WINE_START_ENDED lists the
# PIDs ended.
WINE_START_ENDED=
end_current_start() {
  WINE_START_ENDED=
  [ -n "$WINE_START_PID" ] || return 0
  # Our own child, not yet waited for: its PID cannot have been taken.
  kill -KILL "$WINE_START_PID" 2>/dev/null || true
  end_marked "KAVI_START_ID=$WINE_START_ID"
  WINE_START_ENDED=$(echo "$WINE_START_PID" $ENDED_PIDS | tr ' ' '\n' | sort -nu | tr '\n' ' ')
  WINE_START_ENDED=${WINE_START_ENDED% }
  wait "$WINE_START_PID" 2>/dev/null || true
  WINE_START_PID=
}
# The program's name for the messages: its .exe if one is named.
start_name() {
  local a
  for a in "$@"; do
    case $a in *.exe|*.EXE) basename "$a"; return ;; esac
  done
  echo "$*"
}

# start_once OUT ERR COMMAND...: starts COMMAND with a new mark, its output
# appended to the files OUT and ERR, and waits for its end; gives its exit
# code. When its start hung it is ended (WINE_START_ENDED lists what was
# ended), WINE_START_HUNG is set, WINE_START_STATE says what the start was
# doing then (describe_start) and the code is 125. With WINE_START_SHOW
# set, the output is also shown as it comes (OUT on stdout, ERR on stderr).
# With WINE_START_READY naming a file, it returns 0 as soon as that file
# exists and leaves the program running; 1 when it ended without making it,
# or did not make it within WINE_READY_BOUND seconds although it runs.
WINE_START_HUNG=
WINE_START_STATE=
WINE_START_SHOW=
WINE_START_READY=
WINE_READY_BOUND=${WINE_READY_BOUND:-300}
start_once() {
  local out=$1 err=$2 since rc=0 tails= hung
  shift 2
  WINE_START_HUNG=
  WINE_START_STATE=
  WINE_START_ENDED=
  WINE_START_ID=$(new_start_id "$BASHPID")
  KAVI_START_ID=$WINE_START_ID "$@" </dev/null >>"$out" 2>>"$err" &
  WINE_START_PID=$!
  if [ -n "$WINE_START_SHOW" ]; then
    # Files, not pipes: Wine's helper processes keep what they inherit open.
    # Each tail shows the rest of its file once the program is gone.
    tail -s 0.1 -c +1 -f --pid="$WINE_START_PID" "$out" &
    tails=$!
    tail -s 0.1 -c +1 -f --pid="$WINE_START_PID" "$err" >&2 &
    tails+=" $!"
  fi
  since=$SECONDS
  # Looked at only from the bound on, every few seconds: most programs have
  # ended by then, and a look costs a search of every process.
  while kill -0 "$WINE_START_PID" 2>/dev/null; do
    if [ -n "$WINE_START_READY" ]; then
      if [ -e "$WINE_START_READY" ]; then WINE_START_PID=; return 0; fi
      if [ $((SECONDS - since)) -ge "$WINE_READY_BOUND" ]; then WINE_START_PID=; return 1; fi
    fi
    if [ $((SECONDS - since)) -lt "$KAVI_START_BOUND" ]; then
      sleep 0.2
      continue
    fi
    hung=$(wine_hung "$WINE_START_ID")
    if [ -n "$hung" ]; then
      WINE_START_STATE="  taken for hung: PID $(sed 's/:[0-9]*$//' <<<"$hung" | paste -sd ' ')"$'\n'$(describe_start "$WINE_START_ID")
      end_current_start
      WINE_START_HUNG=1
      rc=125
      break
    fi
    sleep 5
  done
  if [ -z "$WINE_START_HUNG" ]; then
    wait "$WINE_START_PID" || rc=$?
    WINE_START_PID=
    [ -z "$WINE_START_READY" ] || [ -e "$WINE_START_READY" ] || rc=1
  fi
  # shellcheck disable=SC2086
  [ -z "$tails" ] || wait $tails 2>/dev/null || true
  return "$rc"
}

# WHAT TRY NEXT: announces on stderr that the start of WHAT hung on its
# first or second TRY, what was ended, what happens NEXT, and what the start
# was doing when it was taken for hung.
say_hung() {
  local how="did not reach its wineserver within $KAVI_START_BOUND s"
  if [ "$2" = 1 ]; then
    how+=": its start hung; ended it and what it started (PIDs $WINE_START_ENDED)"
  else
    how+=" once more (PIDs $WINE_START_ENDED ended)"
  fi
  printf '%s %s; %s\n%s\n' "$1" "$how" "$3" "$WINE_START_STATE" >&2
}

# $1 = exit code, $2 = output file: why the start should be made once more,
# printed, when Wine rather than the program failed it: Wine lost it before
# it printed anything (quoting the last error Wine logged), or Wine's own
# process died of a signal without any crash of the program reported. Wine
# 8's 32-bit processes do that now and then as they exit: a thread still
# starting when the process ends is told to quit before Wine has set it up,
# and faults in Wine's signal handler. And the wineserver sends SIGKILL to a
# process that has not finished exiting half a second or so after its last
# thread ended: on a busy machine, or under the emulator while the core of
# such a fault is dumped. Nothing when the program failed, a check failed or
# Wine reported a crash ("wine: Unhandled ..." and winedbg's "Unhandled
# exception:").
wine_failed_it() {
  local rc=$1 output=$2 signal last said
  if [ "$rc" != 0 ] && [ "$rc" != 124 ] && ! grep -qvE "$WINE_LOG_LINE" "$output"; then
    said=$(grep -E "$WINE_LOG_LINE" "$output" | tail -n 1 | tr -d '\r')
    echo "ended with code $rc before printing anything (Wine did not get it started${said:+: \"$said\"})"
    return
  fi
  case $rc in
    132|133|134|135|136|137|139) ;;
    *) return ;;
  esac
  grep -qE '^wine: Unhandled |Unhandled exception:|^\[  FAILED  \]' "$output" && return
  signal=SIG$(kill -l $((rc - 128)))
  last=$(program_lines "$output" | grep -v '^[[:space:]]*$' | grep -v '^qemu: ' | tail -n 1)
  echo "died of $signal after its last output \"$last\", with no crash of the program reported: Wine's own process failed, not the program"
}

# wine_run_once_more COMMAND...: runs COMMAND (a Wine loader with its program
# and arguments, possibly behind `timeout`) and gives its exit code; its
# output goes on as it comes. Started once more, announced, when its start
# hung or Wine failed it (wine_failed_it); at most once.
wine_run_once_more() {
  local dir try rc name why
  name=$(start_name "$@")
  dir=$(mktemp -d) || return 1
  for try in 1 2; do
    : >"$dir/out"
    : >"$dir/err"
    rc=0
    WINE_START_SHOW=1 start_once "$dir/out" "$dir/err" "$@" || rc=$?
    if [ -n "$WINE_START_HUNG" ]; then
      if [ "$try" = 1 ]; then
        say_hung "wine-run: $name" 1 "starting it once more"
        continue
      fi
      say_hung "wine-run: $name" 2 "it is not started again"
      break
    fi
    cat "$dir/err" >>"$dir/out"
    why=$(wine_failed_it "$rc" "$dir/out")
    if [ "$try" = 1 ] && [ -n "$why" ]; then
      echo "wine-run: $name $why; starting it once more" >&2
      continue
    fi
    break
  done
  rm -rf "$dir"
  return "$rc"
}

# wine_step WHAT COMMAND...: one step of a script that starts a Wine program
# or session (booting a prefix, a registry change). Its output is appended
# to the file WINE_STEP_LOG (default: none kept), never to a pipe. Started
# once more, announced, when its start hung. Gives the command's exit code,
# 125 when it hung twice.
wine_step() {
  local what=$1 rc=0 try log=${WINE_STEP_LOG:-/dev/null}
  shift
  for try in 1 2; do
    rc=0
    start_once "$log" "$log" "$@" || rc=$?
    [ -n "$WINE_START_HUNG" ] || return "$rc"
    if [ "$try" = 1 ]; then
      say_hung "$what" 1 "starting it once more"
    else
      say_hung "$what" 2 "a second hang fails"
    fi
  done
  return 125
}
