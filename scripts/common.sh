# Shared by the setup, run and test scripts: where things are, how to build,
# and how Windows programs of a build run.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KAVI_BUILD_DIR:-$ROOT/build}
JOBS=$(nproc 2>/dev/null || echo 2)
. "$ROOT/scripts/emulation.sh"

# The build whose program the run command starts: the shipped 32-bit one
# where the host runs 32-bit code itself, else the x86_64 build of the same
# sources under 64-bit Wine, unless KAVI_RUN_ARCH asks for one.
choose_run_arch() {
  if [ -z "${KAVI_RUN_ARCH:-}" ]; then
    if host_runs_32bit_natively; then KAVI_RUN_ARCH=i686; else KAVI_RUN_ARCH=x86_64; fi
  fi
  RUN_BUILD=$BUILD/$KAVI_RUN_ARCH
}

# $1 = arch, $2 = ON/OFF for the tests. The build makes its sample firmware
# file with its own mkdfu.exe, so it is told whether its programs run here.
configure_and_build() {
  local dir=$BUILD/$1 runs=OFF
  if [ "$1" = x86_64 ] || [ -n "$EMULATED" ] || host_runs_32bit_natively; then runs=ON; fi
  mkdir -p "$dir"
  cmake -S "$ROOT" -B "$dir" -DKAVI_ARCH="$1" -DKAVI_BUILD_TESTS="$2" -DKAVI_RUNS_HERE="$runs" \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw.cmake" \
        -DCMAKE_BUILD_TYPE=Release >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$JOBS"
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
  export WINEDEBUG=${WINEDEBUG:--all}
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
  "$WINE" wineboot </dev/null >/dev/null 2>&1 || true
  wine_prefix_settings "$WINE"
  # Booting may start a desktop process already; end that session (the
  # registry is saved) so that the keeper below starts the run's desktop.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # The desktop process inherits stderr from the program that starts it, so
  # one started by a test kept CTest waiting on that test: start it here, and
  # keep it up until wine_stop (see tests/harness/DesktopKeeper.cpp).
  local keeper=$build/bin/desktop_keeper.exe ready=$build/desktop.ready
  if [ -f "$keeper" ]; then
    rm -f "$ready"
    "$WINE" "$keeper" "Z:$ready" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 600); do [ -e "$ready" ] && return 0; sleep 0.1; done
    echo "Wine did not start a $1 program (desktop_keeper.exe) within 60 s"
    return 1
  fi
}
# Message boxes and Wine-drawn title bars use "MS Shell Dlg", which Wine maps
# per code page: Tahoma (1252), MS UI Gothic (932), PMingLiU (950). None of
# them is installed, so Japanese and Chinese come out as empty boxes. Give the
# CJK names the installed WenQuanYi Micro Hei, as a Japanese or Chinese
# Windows has its own; Tahoma is pinned to Liberation Sans, the face Wine
# already falls back to, so that English keeps its look instead of following
# Tahoma's font links to the new CJK names.
# $1 = the Wine loader; WINEPREFIX set. Safe to repeat.
wine_fonts() {
  local key='HKCU\Software\Wine\Fonts\Replacements' name face
  for name in 'Tahoma=Liberation Sans' 'MS UI Gothic=WenQuanYi Micro Hei' \
              'PMingLiU=WenQuanYi Micro Hei'; do
    face=${name#*=}
    "$1" reg add "$key" /v "${name%%=*}" /d "$face" /f </dev/null >/dev/null 2>&1 || true
  done
}
# A program that crashes ends at once, with Wine's report of the crash on its
# standard error, instead of waiting in the debugger's dialog for a person.
# $1 = the Wine loader; WINEPREFIX set. Safe to repeat.
wine_no_crash_dialog() {
  "$1" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1 || true
}
# Every prefix a script sets up gets these. $1 = the Wine loader.
wine_prefix_settings() {
  wine_fonts "$1"
  wine_unmanaged "$1"
  wine_no_crash_dialog "$1"
}
# Without a window manager, Wine waits 2 s for one to withdraw each managed
# window that is hidden or destroyed; unmanaged windows skip that wait.
# $1 = the Wine loader; WINEPREFIX set. Safe to repeat.
wine_unmanaged() {
  "$1" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
}
wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}

# An X display for the windows: the caller's, or a private Xvfb.
XVFB_PID=
display_start() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${KAVI_FORCE_XVFB:-}" ]; then return; fi
  local n=$((90 + RANDOM % 400))
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && return; sleep 0.1; done
}
display_stop() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}
