# Shared by the setup, run and test scripts: where things are, which build runs.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KAVI_BUILD_DIR:-$ROOT/build}
JOBS=$(nproc 2>/dev/null || echo 2)

# The shipped program is 32-bit (i686). Some hosts run Linux kernels without
# 32-bit support, where Wine cannot start any 32-bit process; there the same
# sources are also built for x86_64 and that build runs under 64-bit Wine.
host_runs_32bit() {
  [ -x /lib/ld-linux.so.2 ] && /lib/ld-linux.so.2 --version >/dev/null 2>&1
}
if [ -z "${KAVI_RUN_ARCH:-}" ]; then
  if host_runs_32bit; then KAVI_RUN_ARCH=i686; else KAVI_RUN_ARCH=x86_64; fi
fi
RUN_BUILD=$BUILD/$KAVI_RUN_ARCH

configure_and_build() {  # $1 = arch, $2 = ON/OFF for the tests
  local dir=$BUILD/$1
  mkdir -p "$dir"
  cmake -S "$ROOT" -B "$dir" -DKAVI_ARCH="$1" -DKAVI_BUILD_TESTS="$2" \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw.cmake" \
        -DCMAKE_BUILD_TYPE=Release >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$JOBS"
}

# One Wine session for a whole run: later programs start in milliseconds. The
# redirections keep Wine's helper processes off our pipes (CTest would wait
# for them forever).
wine_env() {
  export WINEPREFIX=$RUN_BUILD/wineprefix
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEDEBUG=${WINEDEBUG:--all}
  if [ "$KAVI_RUN_ARCH" = x86_64 ]; then WINE=/usr/lib/wine/wine64; else WINE=/usr/lib/wine/wine; fi
  export WINELOADER=$WINE
}
wine_start() {
  wine_env
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true
  "$WINE" wineboot </dev/null >/dev/null 2>&1 || true
  wine_fonts "$WINE"
  wine_unmanaged "$WINE"
  # Booting may start a desktop process already; end that session (the
  # registry is saved) so that the keeper below starts the run's desktop.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # The desktop process inherits stderr from the program that starts it, so
  # one started by a test kept CTest waiting on that test: start it here, and
  # keep it up until wine_stop (see tests/harness/DesktopKeeper.cpp).
  local keeper=$RUN_BUILD/bin/desktop_keeper.exe ready=$RUN_BUILD/desktop.ready
  if [ -f "$keeper" ]; then
    rm -f "$ready"
    "$WINE" "$keeper" "Z:$ready" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 300); do [ -e "$ready" ] && break; sleep 0.1; done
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
