# Sourced by wine-run.sh, common.sh and the test scripts: starts Windows
# programs under Wine with a bound on their start, once more if it hung.
#
# Under the emulator on a busy machine a Wine process now and then hangs
# while it starts and never ends. So every start is
# bounded: a program that printed nothing within KAVI_START_BOUND seconds
# (the test programs print before they check anything), or a step that did
# not end within its own bound, is taken for a start that hung. It is ended
# by PID together with everything it started (all of it carries the start's
# KAVI_START_ID) and with the starts in its prefix that never got going, and
# it is started once more, saying so on stderr. A second hang is a failure
# (code 125). A check that failed is never repeated.
# shellcheck source=processes.sh
. "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

KAVI_START_BOUND=${KAVI_START_BOUND:-60}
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
  WINE_START_ENDED=
  [ -n "$WINE_START_PID" ] || return 0
  kill_pids "$WINE_START_PID"
  WINE_START_ENDED=$( { echo "$WINE_START_PID"
                        end_by_environment "KAVI_START_ID=$(regex_quote "$WINE_START_ID")"
                        [ -z "${WINEPREFIX:-}" ] ||
                          kill_listed "$(hung_starters "$WINEPREFIX" $((KAVI_START_BOUND / 2)))"
                      } | sort -un | tr '\n' ' ')
  WINE_START_ENDED=${WINE_START_ENDED% }
  wait "$WINE_START_PID" 2>/dev/null
  WINE_START_PID=
}
# $1 = PIDs, one a line: ends them and prints them again.
kill_listed() {
  [ -n "$1" ] || return 0
  # shellcheck disable=SC2086
  kill_pids $1
  echo "$1"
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
      wait $tails 2>/dev/null
      rc=125
      if [ "$try" = 1 ]; then
        echo "wine-run: $name printed nothing within $KAVI_START_BOUND s: its start hung; ended it and what it started (PIDs $WINE_START_ENDED); starting it once more" >&2
        continue
      fi
      echo "wine-run: $name printed nothing within $KAVI_START_BOUND s once more (PIDs $WINE_START_ENDED ended); a second hang fails" >&2
      break
    fi
    wait "$WINE_START_PID"
    rc=$?
    WINE_START_PID=
    # shellcheck disable=SC2086
    wait $tails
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
# program or session (booting a prefix, a registry change, the driver's
# check). It must end within BOUND seconds; its output is appended to the
# file WINE_STEP_LOG (default: none kept), never to a pipe. Gives the
# command's exit code.
wine_step() {
  local bound=$1 what=$2 try started
  shift 2
  for try in 1 2; do
    WINE_START_ID=$(new_start_id "step$try")
    KAVI_START_ID=$WINE_START_ID "$@" </dev/null >>"${WINE_STEP_LOG:-/dev/null}" 2>&1 &
    WINE_START_PID=$!
    started=$SECONDS
    while kill -0 "$WINE_START_PID" 2>/dev/null && [ $((SECONDS - started)) -lt "$bound" ]; do
      sleep 0.2
    done
    if ! kill -0 "$WINE_START_PID" 2>/dev/null; then
      local rc=0
      wait "$WINE_START_PID" || rc=$?
      WINE_START_PID=
      return "$rc"
    fi
    end_current_start
    if [ "$try" = 1 ]; then
      echo "$what did not end within $bound s: its start hung; ended it and what it started (PIDs $WINE_START_ENDED); starting it once more" >&2
    else
      echo "$what did not end within $bound s once more (PIDs $WINE_START_ENDED ended); a second hang fails" >&2
    fi
  done
  return 125
}
