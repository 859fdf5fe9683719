#!/usr/bin/env bash
# Installs the simulated USB host controller driver (kavihcd.sys) into a
# build's Wine prefix as an automatically started kernel service, gives it the
# USB tree of the scenario, and starts a new Wine session in which it answers.
#
# Usage: install-hcd.sh BUILD_DIR
#   BUILD_DIR       a configured and built build folder (build/x86_64, ...)
#   KAVI_SCENARIO   scenario file (default: platform/scenario/default.ini)
#   KAVI_HCD_PREFIX Wine prefix to use (default: BUILD_DIR/wineprefix)
# First ends that prefix's Wine session: Wine's processes of the prefix, as
# `wineserver -k` ends them (a process that only inherited WINEPREFIX is not
# one of them). Leaves the prefix's new session running (persistent, as
# wine_start does); end it with `WINEPREFIX=<prefix> wineserver -k`. Exits
# non-zero when the driver's paths do not open in the new session.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/common.sh"   # wine_loader, wine_prefix_settings, wine_step
build=$(cd "${1:?usage: install-hcd.sh BUILD_DIR}" && pwd)
arch=$(sed -n 's/^KAVI_ARCH:[A-Z]*=//p' "$build/CMakeCache.txt")
scenario=$(realpath "${KAVI_SCENARIO:-$root/platform/scenario/default.ini}")
export WINEPREFIX=${KAVI_HCD_PREFIX:-$build/wineprefix}
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(wine_loader "$arch")
WINEARCH=$(wine_prefix_arch "$arch")
export WINELOADER=$wine WINEARCH
service=KaviHcd
sys=$build/bin/kavihcd.sys
[ -f "$sys" ] && [ -f "$build/bin/hcdtree.exe" ] || { echo "install-hcd: build $build first" >&2; exit 1; }

# Wine's helper processes outlive the command that starts a session and keep
# its standard handles: never give them a pipe (our caller would wait for
# them), only /dev/null or a file. A step whose start hung is started once
# more (scripts/wine-start.sh).
log=$(mktemp)
trap 'rm -f "$log"' EXIT
trap 'end_current_start; exit 143' TERM
trap 'end_current_start; exit 130' INT
shown() {  # STEP ARGS...: a step (wine_step or start_once), its output shown after it
  local rc=0
  : >"$log"
  if [ "$1" = start_once ]; then "$1" "$log" "$log" "${@:2}" || rc=$?
  else WINE_STEP_LOG=$log "$@" || rc=$?; fi
  sed 's/\r$//' "$log"
  return $rc
}
hung() { [ "$1" = 125 ]; }

# A persistent session from the start: a session that ends by itself once
# its last program is gone could end just as the next step's program joins it.
end_wine_session "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then   # a new prefix
  wine_step "install-hcd: wineboot" "$wine" wineboot || ! hung $? || exit 1
fi
wine_prefix_settings "$wine" || exit 1
drivers=$WINEPREFIX/drive_c/windows/system32/drivers
# A fresh file (new inode), so that a driver loaded from the old one is untouched.
cp "$sys" "$drivers/kavihcd.sys.new" && mv -f "$drivers/kavihcd.sys.new" "$drivers/kavihcd.sys"
rc=0
wine_step "install-hcd: reg query" \
  "$wine" reg query "HKLM\\System\\CurrentControlSet\\Services\\$service" /v ImagePath || rc=$?
if hung $rc; then exit 1; fi
if [ "$rc" != 0 ]; then
  wine_step "install-hcd: sc create" "$wine" sc create "$service" type= kernel \
    start= auto binPath= 'C:\windows\system32\drivers\kavihcd.sys' || ! hung $? || exit 1
fi
KAVI_SCENARIO=$scenario shown wine_step "install-hcd: hcdtree.exe" "$wine" "$build/bin/hcdtree.exe"

# The driver reads its tree when it loads, which an automatically started
# service does at the start of every session, before the first program's
# main: end this session; the check starts the next one. A session whose
# start hung is ended with what it began and started once more.
check="install-hcd: the new session's check (hcdtree.exe --check)"
for try in 1 2; do
  end_wine_session "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true
  rc=0
  KAVI_SCENARIO=$scenario shown start_once "$wine" "$build/bin/hcdtree.exe" --check 10000 || rc=$?
  [ -n "$WINE_START_HUNG" ] || exit $rc
  if [ "$try" = 1 ]; then
    say_hung "$check" 1 "starting a new session once more"
  else
    say_hung "$check" 2 "a second hang fails"
  fi
done
exit 1
