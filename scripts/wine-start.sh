# Sourced by wine-run.sh, common.sh and the test scripts: starts Windows
# programs under Wine with a bound on their start, once more if it hung.
#
# Under the emulator on a busy machine a Wine process now and then hangs
# while it starts and never ends. So every start is bounded: a program that
# printed nothing within KAVI_START_BOUND seconds (the test programs print
# before they check anything), or a step that did not end within its own
# bound, is taken for a start that hung. It is ended by PID together with
# everything it started (all of it carries the start's KAVI_START_ID) and
# with the starts in its prefix that never got going, and it is started once
# more, saying so on stderr. A second hang is a failure (code 125). A check
# that failed is never repeated.
# shellcheck source=processes.sh
. "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

# Seconds a test program may take to print its first words.
KAVI_START_BOUND=${KAVI_START_BOUND:-30}
# Seconds a step may take to end: a quick one (a registry change), one that
# starts a new session (Wine's services, the desktop, a driver), and booting
# a new prefix, which does much more than starting a program.
WINE_STEP_BOUND=${WINE_STEP_BOUND:-60}
WINE_SESSION_BOUND=${WINE_SESSION_BOUND:-120}
WINE_BOOT_BOUND=${WINE_BOOT_BOUND:-300}
# The start under way, for a caller's trap (end_current_start).
WINE_START_PID=
WINE_START_ID=

# $1 = which try: a mark no other start carries.
new_start_id() {
  echo "kavi-$$-$BASHPID-$RANDOM$RANDOM-$1"
}
# Ends the start under way, with what it started; WINE_START_ENDED lists the
# PIDs ended.
WINE_START_ENDED=
end_current_start() {
  local hung
  WINE_START_ENDED=
  [ -n "$WINE_START_PID" ] || return 0
  kill_pids "$WINE_START_PID"
  end_by_environment "KAVI_START_ID=$(regex_quote "$WINE_START_ID")"
  WINE_START_ENDED="$WINE_START_PID $ENDED_PIDS"
  if [ -n "${WINEPREFIX:-}" ]; then
    hung=$(hung_starters "$WINEPREFIX" $((KAVI_START_BOUND / 2)))
    # shellcheck disable=SC2086
    kill_pids $hung
    WINE_START_ENDED+=" "$(echo $hung)
  fi
  WINE_START_ENDED=$(echo $WINE_START_ENDED)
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

# wine_run_once_more COMMAND...: runs COMMAND (a Wine loader with its program
# and arguments, possibly behind `timeout`) and gives its exit code; its
# output goes on as it comes. Started once more when it printed nothing
# within the bound, or when it ended with a non-zero code and not one byte of
# output (Wine lost it while starting it). A run that printed anything, or
# that a time limit ended (code 124), stands.
wine_run_once_more() {
  local dir try rc hung started name tails
  name=$(start_name "$@")
  dir=$(mktemp -d) || return 1
  for try in 1 2; do
    : >"$dir/out"
    : >"$dir/err"
    WINE_START_ID=$(new_start_id "$try")
    KAVI_START_ID=$WINE_START_ID "$@" >"$dir/out" 2>"$dir/err" &
    WINE_START_PID=$!
    # Files, not pipes: Wine's helper processes keep what they inherit open.
    tail -s 0.1 -c +1 -f --pid="$WINE_START_PID" "$dir/out" &
    tails=$!
    tail -s 0.1 -c +1 -f --pid="$WINE_START_PID" "$dir/err" >&2 &
    tails="$tails $!"
    hung=1
    started=$SECONDS
    while [ $((SECONDS - started)) -lt "$KAVI_START_BOUND" ]; do
      if [ -s "$dir/out" ] || [ -s "$dir/err" ] || ! kill -0 "$WINE_START_PID" 2>/dev/null; then
        hung=
        break
      fi
      sleep 0.2
    done
    if [ -n "$hung" ] && { [ -s "$dir/out" ] || [ -s "$dir/err" ]; }; then hung=; fi
    if [ -n "$hung" ]; then
      end_current_start
      # shellcheck disable=SC2086
      wait $tails 2>/dev/null || true
      rc=125
      if [ "$try" = 1 ]; then
        echo "wine-run: $name printed nothing within $KAVI_START_BOUND s: its start hung; ended it and what it started (PIDs $WINE_START_ENDED); starting it once more" >&2
        continue
      fi
      echo "wine-run: $name printed nothing within $KAVI_START_BOUND s on its second start (PIDs $WINE_START_ENDED ended); it is not started again" >&2
      break
    fi
    rc=0
    wait "$WINE_START_PID" || rc=$?
    WINE_START_PID=
    # shellcheck disable=SC2086
    wait $tails || true
    if [ "$try" = 1 ] && [ "$rc" != 0 ] && [ "$rc" != 124 ] && [ ! -s "$dir/out" ] &&
       [ ! -s "$dir/err" ]; then
      echo "wine-run: $name ended with code $rc before printing anything (Wine did not get it started); starting it once more" >&2
      continue
    fi
    break
  done
  rm -rf "$dir"
  return "$rc"
}

# wine_step BOUND WHAT COMMAND...: one step of a script that starts a Wine
# program or session (booting a prefix, a registry change). It must end
# within BOUND seconds; its output is appended to the file WINE_STEP_LOG
# (default: none kept), never to a pipe. Gives the command's exit code.
wine_step() {
  local rc=0
  wine_step_once "$@" || rc=$?
  [ "$rc" = 125 ] || return "$rc"
  echo "$2 did not end within $1 s: its start hung; ended it and what it started (PIDs $WINE_START_ENDED); starting it once more" >&2
  rc=0
  wine_step_once "$@" || rc=$?
  [ "$rc" != 125 ] ||
    echo "$2 did not end within $1 s once more (PIDs $WINE_START_ENDED ended); a second hang fails" >&2
  return "$rc"
}
# wine_step_once BOUND WHAT COMMAND...: as wine_step, one try only: 125 when
# it did not end in time (then it is ended, with what it started, and
# WINE_START_ENDED lists the PIDs).
wine_step_once() {
  local bound=$1 started rc=0
  shift 2
  WINE_START_ID=$(new_start_id step)
  KAVI_START_ID=$WINE_START_ID "$@" </dev/null >>"${WINE_STEP_LOG:-/dev/null}" 2>&1 &
  WINE_START_PID=$!
  started=$SECONDS
  while kill -0 "$WINE_START_PID" 2>/dev/null && [ $((SECONDS - started)) -lt "$bound" ]; do
    sleep 0.2
  done
  if kill -0 "$WINE_START_PID" 2>/dev/null; then
    end_current_start
    return 125
  fi
  wait "$WINE_START_PID" || rc=$?
  WINE_START_PID=
  return "$rc"
}
