#!/usr/bin/env bash
# Runs the device-identity cases of the shipped program once per USB tree in
# SCENARIO_DIR: installs the simulated host controller with that tree in a
# Wine prefix of this test's own (a new tree needs a new session, which must
# not end the session the other tests share), then drives the program there.
# The tree tag-last is also checked in Japanese and Traditional Chinese.
# Exits 77 (skipped) when the driver is not part of the build.
# Runs in a PID namespace of its own: whatever ends it (its time limit too)
# ends the prefix's session and every program it started with it.
# Usage: device-identity-test.sh BUILD_DIR SCENARIO_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/wine-start.sh"
hold_self "$0" "$@"
build=$1 scenarios=$2
if [ ! -x "$root/scripts/install-hcd.sh" ] || [ ! -f "$build/bin/kavihcd.sys" ]; then
  echo "skipped: the simulated USB host controller (kavihcd.sys, scripts/install-hcd.sh) is not built"
  exit 77
fi
export KAVI_HCD_PREFIX=$build/e2e-hcd-wineprefix
arch=$(sed -n 's/^KAVI_ARCH:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ "$arch" = x86_64 ]; then wine=/usr/lib/wine/wine64; else wine=/usr/lib/wine/wine; fi
# $1 language (en, ja, zh); the rest: the program and its arguments. Bounded
# above the program's own waits (twelve at the most, 120 s each).
run() {
  local lang=$1 unix_lang=en_US.UTF-8
  shift
  case $lang in ja) unix_lang=ja_JP.UTF-8 ;; zh) unix_lang=zh_TW.UTF-8 ;; esac
  (cd "$build/bin" &&
    unset LC_ALL LC_CTYPE LC_MESSAGES &&
    LANG=$unix_lang LOCPATH="$build/locale" KAVI_E2E_LANGUAGE=$lang KAVI_E2E_REQUIRE_HCD=1 \
      WINEPREFIX=$KAVI_HCD_PREFIX WINELOADER=$wine WINEDLLOVERRIDES="mscoree,mshtml=" \
      wine_run_once_more timeout 1500 "$wine" "$@" </dev/null 2>&1 | sed 's/\r$//'
    exit "${PIPESTATUS[0]}")
}
failed=()
for ini in "$scenarios"/*.ini; do
  name=$(basename "$ini" .ini)
  echo "=== $name"
  export KAVI_SCENARIO=$ini
  if ! "$root/scripts/install-hcd.sh" "$build"; then
    failed+=("$name (install)")
    continue
  fi
  langs=en
  [ "$name" = tag-last ] && langs="en ja zh"
  for lang in $langs; do
    run "$lang" "$build/bin/upgrader_device_e2e.exe" --gtest_brief=1 || failed+=("$name ($lang)")
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all trees passed"
