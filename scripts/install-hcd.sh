#!/usr/bin/env bash
# Installs the simulated USB host controller driver (kavihcd.sys) into a
# build's Wine prefix as an automatically started kernel service, gives it the
# USB tree of the scenario, and starts a new Wine session in which it answers.
#
# Usage: install-hcd.sh BUILD_DIR
#   BUILD_DIR       a configured and built build folder (build/x86_64, ...)
#   KAVI_SCENARIO   scenario file (default: platform/scenario/default.ini)
#   KAVI_HCD_PREFIX Wine prefix to use (default: BUILD_DIR/wineprefix)
# Leaves that prefix's Wine session running (persistent, as wine_start does);
# end it with `WINEPREFIX=<prefix> wineserver -k`. Exits non-zero when the
# driver's paths do not open in the new session.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/common.sh"   # wine_loader, wine_prefix_settings
build=$(cd "${1:?usage: install-hcd.sh BUILD_DIR}" && pwd)
arch=$(sed -n 's/^KAVI_ARCH:[A-Z]*=//p' "$build/CMakeCache.txt")
scenario=$(realpath "${KAVI_SCENARIO:-$root/platform/scenario/default.ini}")
export WINEPREFIX=${KAVI_HCD_PREFIX:-$build/wineprefix}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=${WINEDEBUG:--all}
wine=$(wine_loader "$arch")
WINEARCH=$(wine_prefix_arch "$arch")
export WINELOADER=$wine WINEARCH
service=KaviHcd
sys=$build/bin/kavihcd.sys
[ -f "$sys" ] && [ -f "$build/bin/hcdtree.exe" ] || { echo "install-hcd: build $build first" >&2; exit 1; }

# Wine's helper processes outlive the command that starts a session and keep
# its standard handles: never give them a pipe (our caller would wait for
# them), only /dev/null or a file.
quiet() { "$@" </dev/null >/dev/null 2>&1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
shown() {  # runs a command with its output in a file, then shows it
  local rc=0
  "$@" </dev/null >"$log" 2>&1 || rc=$?
  sed 's/\r$//' "$log"
  return $rc
}

[ -f "$WINEPREFIX/system.reg" ] || quiet "$wine" wineboot || true   # a new prefix
wine_prefix_settings "$wine"
wineserver -p </dev/null >/dev/null 2>&1 || true   # fails when one already runs
drivers=$WINEPREFIX/drive_c/windows/system32/drivers
# A fresh file (new inode), so that a driver loaded from the old one is untouched.
cp "$sys" "$drivers/kavihcd.sys.new" && mv -f "$drivers/kavihcd.sys.new" "$drivers/kavihcd.sys"
if ! quiet "$wine" reg query "HKLM\\System\\CurrentControlSet\\Services\\$service" /v ImagePath; then
  quiet "$wine" sc create "$service" type= kernel start= auto \
    binPath= 'C:\windows\system32\drivers\kavihcd.sys'
fi
KAVI_SCENARIO=$scenario shown "$wine" "$build/bin/hcdtree.exe"

# The driver reads its tree when it loads, which an automatically started
# service does at the start of every session, before the first program's
# main: end this session; the check below starts the next one.
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1 || true   # fails when one already runs
KAVI_SCENARIO=$scenario shown "$wine" "$build/bin/hcdtree.exe" --check 10000
