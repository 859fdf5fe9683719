# Shared by the setup, run and test scripts: where things are, how to build,
# and how Windows programs of a build run.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KAVI_BUILD_DIR:-$ROOT/build}
JOBS=$(nproc 2>/dev/null || echo 2)
. "$ROOT/scripts/emulation.sh"
. "$ROOT/scripts/wine-start.sh"

# The test and run commands each run in a PID namespace of their own
# (processes.sh): when the run ends, passed, failed, or stopped by INT, TERM
# or SIGKILL, the kernel ends all it started (CTest and its tests, Wine
# sessions, emulated processes that never reached a wineserver, the private
# display) and nothing else. The command's own process stays outside and
# holds the namespace's first process: ending it ends the run.
RUN_PREFIXES=()
RUN_HOLDER=
# PREFIX... -- ARGS...: the Wine prefixes this run owns, then the script's
# arguments. Outside the namespace it runs the script again inside one and
# exits with its code; inside it returns, and the run goes on.
run_begin() {
  local args=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do RUN_PREFIXES+=("$1"); shift; done
  [ $# = 0 ] || shift
  args=("$@")
  if held || ! namespaces_work; then
    if ! held; then
      echo "$(basename "$0"): this machine gives the run no PID namespace (unshare --pid failed); at its end only the processes that carry its mark are ended"
      KAVI_RUN_ID="kavi-run-$$-$(date +%s%N)"
      export KAVI_RUN_ID
    fi
    trap 'run_end' EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
    return 0
  fi
  local options=("${HOLD_OPTIONS[@]}")
  # Emulated 32-bit programs: an emulator of the run's own (emulation.sh).
  [ -z "${KAVI_EMU_PRIVATE:-}" ] || options+=(--user --map-root-user)
  # The holder dies with this process, even by SIGKILL, and the namespace
  # with the holder.
  setpriv --pdeathsig KILL unshare "${options[@]}" bash "$0" "${args[@]}" &
  RUN_HOLDER=$!
  # Our own child, not yet waited for: its PID cannot have been taken.
  trap 'kill -KILL "$RUN_HOLDER" 2>/dev/null; wait "$RUN_HOLDER" 2>/dev/null || true; exit 143' TERM
  trap 'kill -KILL "$RUN_HOLDER" 2>/dev/null; wait "$RUN_HOLDER" 2>/dev/null || true; exit 130' INT
  local rc=0
  wait "$RUN_HOLDER" || rc=$?
  exit "$rc"
}
# Ends the run's Wine sessions in order (their registries saved). In the
# namespace the kernel ends the rest as this process ends; without one, the
# processes that carry the run's mark are ended, saying how many.
run_end() {
  local p
  trap '' TERM INT   # a second signal must not cut the end short
  for p in "${RUN_PREFIXES[@]}"; do end_wine_session "$p"; done
  held && return 0
  end_marked "KAVI_RUN_ID=$KAVI_RUN_ID"
  [ -z "$ENDED_PIDS" ] || echo "$(basename "$0"): ended what was left of this run: PIDs $ENDED_PIDS" >&2
}
# COMMAND...: runs it and gives its exit code, while a TERM or INT to this
# script still ends the run at once (bash defers traps while a command runs
# in the foreground, but not while it waits).
run_waiting() {
  "$@" &
  wait $!
}

# The build whose program the run command starts: the shipped 32-bit one
# where the host runs 32-bit code itself (and no emulation is asked for),
# else the x86_64 build of the same sources under 64-bit Wine, unless
# KAVI_RUN_ARCH asks for one.
choose_run_arch() {
  if [ -z "${KAVI_RUN_ARCH:-}" ]; then
    if i686_emulated; then KAVI_RUN_ARCH=x86_64; else KAVI_RUN_ARCH=i686; fi
  fi
  RUN_BUILD=$BUILD/$KAVI_RUN_ARCH
}

# $1 = arch, $2 = ON/OFF for the tests. The build makes its sample firmware
# file with its own mkdfu.exe, so it is told whether its programs run here.
configure_and_build() {
  local dir=$BUILD/$1 runs=OFF
  if [ "$1" = x86_64 ] || [ -n "$EMULATED" ] || ! i686_emulated; then runs=ON; fi
  mkdir -p "$dir"
  cmake -S "$ROOT" -B "$dir" -DKAVI_ARCH="$1" -DKAVI_BUILD_TESTS="$2" -DKAVI_RUNS_HERE="$runs" \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw.cmake" \
        -DCMAKE_BUILD_TYPE=Release >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  run_waiting cmake --build "$dir" -j "$JOBS"
}

# $1 = arch: its Wine loader, and the kind of prefix it needs (a 32-bit
# driver does not load in a 64-bit prefix).
wine_loader() {
  if [ "$1" = x86_64 ]; then echo /usr/lib/wine/wine64; else echo /usr/lib/wine/wine; fi
}
wine_prefix_arch() {
  if [ "$1" = x86_64 ]; then echo win64; else echo win32; fi
}

# One Wine session for a whole run: later programs start in milliseconds. The
# redirections keep Wine's helper processes off our pipes (CTest would wait
# for them forever).
# $1 = arch.
wine_env() {
  export WINEPREFIX=$BUILD/$1/wineprefix
  export WINEDLLOVERRIDES="mscoree,mshtml="
  WINEARCH=$(wine_prefix_arch "$1")
  WINE=$(wine_loader "$1")
  export WINEARCH
  export WINELOADER=$WINE
}
# $1 = arch: starts the session of that build's prefix (see wine_env).
# Returns non-zero, saying so, when Wine cannot start a program there.
wine_start() {
  local build=$BUILD/$1
  wine_env "$1"
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine_step "test: wineboot ($1)" "$WINE" wineboot || [ $? != 125 ] || return 1
  wine_prefix_settings "$WINE" || return 1
  # Booting may start a desktop process already; end that session (the
  # registry is saved) so that the keeper below starts the run's desktop.
  wine_session_restart
  # The desktop process inherits stderr from the program that starts it, so
  # one started by a test kept CTest waiting on that test: start it here, and
  # keep it up until wine_stop (see tests/harness/DesktopKeeper.cpp).
  local keeper=$build/bin/desktop_keeper.exe ready=$build/desktop.ready try rc
  [ -f "$keeper" ] || return 0
  for try in 1 2; do
    rm -f "$ready"
    rc=0
    WINE_START_READY=$ready start_once /dev/null /dev/null "$WINE" "$keeper" "Z:$ready" || rc=$?
    [ "$rc" = 0 ] && return 0
    if [ -z "$WINE_START_HUNG" ]; then
      echo "test: desktop_keeper.exe ($1) ran but was not ready within $WINE_READY_BOUND s (exit code $rc)"
      return 1
    fi
    # A desktop half started is no base for the next try: a new session.
    wine_session_restart
    if [ "$try" = 1 ]; then
      say_hung "test: desktop_keeper.exe ($1)" 1 "starting it once more"
    fi
  done
  echo "Wine did not start a $1 program (desktop_keeper.exe): its start hung twice"
  return 1
}
# Ends the session of WINEPREFIX and starts a new, persistent one.
wine_session_restart() {
  end_wine_session "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true
}
# Message boxes and Wine-drawn title bars use "MS Shell Dlg", which Wine maps
# per code page: Tahoma (1252), MS UI Gothic (932), PMingLiU (950). None of
# them is installed, so Japanese and Chinese come out as empty boxes. Give the
# CJK names the installed WenQuanYi Micro Hei, as a Japanese or Chinese
# Windows has its own; Tahoma is pinned to Liberation Sans, the face Wine
# already falls back to, so that English keeps its look instead of following
# Tahoma's font links to the new CJK names.
# A program that crashes ends at once, with Wine's report of the crash on its
# standard error, instead of waiting in the debugger's dialog for a person.
# Without a window manager, Wine waits 2 s for one to withdraw each managed
# window that is hidden or destroyed; unmanaged windows skip that wait.
# Every prefix a script sets up gets these. $1 = the Wine loader; WINEPREFIX
# set. Safe to repeat. Fails only when a change hung twice.
wine_prefix_settings() {
  local key='HKCU\Software\Wine\Fonts\Replacements' name
  for name in 'Tahoma=Liberation Sans' 'MS UI Gothic=WenQuanYi Micro Hei' \
              'PMingLiU=WenQuanYi Micro Hei'; do
    wine_setting "$1" "$key" /v "${name%%=*}" /d "${name#*=}" || return 1
  done
  wine_setting "$1" 'HKCU\Software\Wine\X11 Driver' /v Managed /d N || return 1
  wine_setting "$1" 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
}
# $1 = the Wine loader, the rest: `reg add` arguments. A change that fails
# is no reason to stop; one that hung twice is.
wine_setting() {
  wine_step "wine reg add $2" "$1" reg add "${@:2}" /f || [ $? != 125 ]
}
wine_stop() {
  end_wine_session "$WINEPREFIX"
}

# An X display for the windows: the caller's, or a private Xvfb on a display
# number it chose itself as free. It runs in the run's namespace and ends
# with the run.
display_start() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${KAVI_FORCE_XVFB:-}" ]; then return; fi
  local file n pid since
  file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$file" >/dev/null 2>&1 &
  pid=$!
  since=$SECONDS
  until [ -s "$file" ]; do
    if ! kill -0 "$pid" 2>/dev/null || [ $((SECONDS - since)) -ge 60 ]; then
      echo "$(basename "$0"): Xvfb gave no display"
      rm -f "$file"
      return 1
    fi
    sleep 0.1
  done
  read -r n <"$file"
  rm -f "$file"
  export DISPLAY=":$n"
}
