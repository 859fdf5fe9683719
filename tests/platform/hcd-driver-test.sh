#!/usr/bin/env bash
# Installs the simulated host controller driver with one scenario's tree, in
# a Wine prefix of its own (a scenario needs a new session, which must not
# end the session that the other tests share), and runs the probe programs.
# With the program's USB enumeration built, its own scan must find the tag
# that a scenario's [Expect] section names, and the shipped program's window
# must show the lines it names (with a DISPLAY).
# Usage: hcd-driver-test.sh BUILD_DIR SCENARIO_FILE
set -uo pipefail
build=$1 ini=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export KAVI_HCD_PREFIX=$build/hcd-wineprefix
arch=$(sed -n 's/^KAVI_ARCH:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ "$arch" = x86_64 ]; then wine=/usr/lib/wine/wine64; else wine=/usr/lib/wine/wine; fi
. "$root/scripts/wine-start.sh"
run() {  # runs a Windows program of the build in the driver's prefix, bounded
  WINEPREFIX=$KAVI_HCD_PREFIX WINELOADER=$wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wine_run_once_more timeout 60 "$wine" "$@" </dev/null 2>&1 | sed 's/\r$//'
  local rc=${PIPESTATUS[0]}
  [ "$rc" = 124 ] && echo "$(basename "$1"): ended by the 60 s time limit"
  return "$rc"
}
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
# The prefix's session is persistent; end it, with anything of it that is
# left, however this script ends.
trap 'end_prefix "$KAVI_HCD_PREFIX"' EXIT
trap 'end_current_start; exit 1' INT TERM
failed=()
name=$(basename "$ini" .ini)
export KAVI_SCENARIO=$ini
if ! "$root/scripts/install-hcd.sh" "$build"; then
  echo "FAILED: $name (install)"
  exit 1
fi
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
