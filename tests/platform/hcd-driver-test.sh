#!/usr/bin/env bash
# Installs the simulated host controller driver with one scenario's tree, in
# a Wine prefix of its own (a scenario needs a new session, which must not
# end the session that the other tests share), and runs the probe programs.
# With the program's USB enumeration built, its own scan must find the tag
# that a scenario's [Expect] section names, and the shipped program's window
# must show the lines it names (with a DISPLAY).
# Runs in a PID namespace of its own: whatever ends it (its time limit too)
# ends the prefix's session and every program it started with it.
# Usage: hcd-driver-test.sh BUILD_DIR SCENARIO_FILE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/scripts/wine-start.sh"
hold_self "$0" "$@"
build=$1 ini=$2
export KAVI_HCD_PREFIX=$build/hcd-wineprefix
arch=$(sed -n 's/^KAVI_ARCH:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ "$arch" = x86_64 ]; then wine=/usr/lib/wine/wine64; else wine=/usr/lib/wine/wine; fi
# Runs a Windows program of the build in the driver's prefix, bounded above
# the program's own waits (the window probe's two, 120 s each).
run() {
  WINEPREFIX=$KAVI_HCD_PREFIX WINELOADER=$wine WINEDLLOVERRIDES="mscoree,mshtml=" \
    wine_run_once_more timeout 360 "$wine" "$@" </dev/null 2>&1 | sed 's/\r$//'
  local rc=${PIPESTATUS[0]}
  [ "$rc" = 124 ] && echo "$(basename "$1"): ended by the 360 s time limit"
  return "$rc"
}
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
failed=()
name=$(basename "$ini" .ini)
export KAVI_SCENARIO=$ini
# A process of the caller's that merely carries the prefix in WINEPREFIX is
# none of Wine's: installing into that prefix leaves it alone.
WINEPREFIX=$KAVI_HCD_PREFIX sleep 100000 &
bystander=$!
if ! "$root/scripts/install-hcd.sh" "$build"; then
  echo "FAILED: $name (install)"
  exit 1
fi
if ! kill -0 "$bystander" 2>/dev/null; then
  echo "FAILED: $name (installing ended a process that only carries WINEPREFIX)"
  exit 1
fi
kill "$bystander"
# The run command's default scenario names no expected tag; its bytes are known.
default=0
[ "$(realpath "$ini")" = "$(realpath "$root/platform/scenario/default.ini")" ] && default=1
KAVI_HCD_DEFAULT_TREE=$default run "$build/bin/hcd_driver_probe.exe" --gtest_brief=1 \
  || failed+=("probe")
if [ -f "$build/bin/hcd_scan_probe.exe" ] && grep -q '^\[Expect\]' "$ini"; then
  run "$build/bin/hcd_scan_probe.exe" --gtest_brief=1 || failed+=("scan")
fi
if grep -q '^ConfigInfo=' "$ini"; then
  if [ -z "${DISPLAY:-}" ] || [ ! -f "$build/bin/KAVIUpgraderMarovia.exe" ]; then
    echo "window check skipped: no DISPLAY or no program"
  else
    run "$build/bin/hcd_window_probe.exe" "$(winpath "$build/bin/KAVIUpgraderMarovia.exe")" \
      || failed+=("window")
  fi
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: $name (${failed[*]})"
  exit 1
fi
echo "scenario $name passed"
