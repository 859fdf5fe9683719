#!/usr/bin/env bash
# Sets up the machine, builds, and starts KAVIUpgraderMarovia.exe under Wine
# with the simulated VOLMARIX RX (platform/scenario/default.ini). The open
# dialog starts in the folder of the sample firmware file when the build has
# one. On the caller's DISPLAY the window stays until it is closed; without a
# display it runs on a private Xvfb, a screenshot is taken and its path printed.
# KAVI_RUN_ARCH=i686 runs the shipped 32-bit program, under an emulator where
# the host runs no 32-bit code (see emulation.sh).
# The run is held in a PID namespace of its own: when it ends, however it
# ends, nothing it started is left (run_begin).
set -euo pipefail
. "$(dirname "$0")/common.sh"
choose_run_arch
if ! held; then
  "$ROOT/scripts/setup.sh"
  mkdir -p "$BUILD"
  if [ "$KAVI_RUN_ARCH" = i686 ]; then emulation_prepare || exit 1; fi
fi
run_begin "$RUN_BUILD/run-wineprefix" -- "$@"
if [ "$KAVI_RUN_ARCH" = i686 ]; then
  emulation_start || exit 1
fi
configure_and_build i686 OFF
[ "$KAVI_RUN_ARCH" = i686 ] || configure_and_build "$KAVI_RUN_ARCH" OFF

private_display=
if [ -z "${DISPLAY:-}" ]; then private_display=1; fi
display_start
export KAVI_SCENARIO=${KAVI_SCENARIO:-$ROOT/platform/scenario/default.ini}
# The program runs in a Wine prefix of its own, so the tests' prefix never
# gets the driver below. The simulated host controller answers the USB scan
# with the scenario's tree; installing it leaves a session running with it.
wine_env "$KAVI_RUN_ARCH"
export KAVI_HCD_PREFIX=$RUN_BUILD/run-wineprefix
export WINEPREFIX=$KAVI_HCD_PREFIX
if ! "$ROOT/scripts/install-hcd.sh" "$RUN_BUILD" >/dev/null; then
  echo "run: the simulated USB host controller did not load; the device shows no tags"
  wineserver -p </dev/null >/dev/null 2>&1 || true
fi
bin=$RUN_BUILD/bin
samples=$bin/samples
if [ -s "$samples/VRX_0105.dfu" ]; then
  echo "run: sample firmware file $samples/VRX_0105.dfu (Z:${samples//\//\\}\\VRX_0105.dfu)"
  workdir=$samples
else
  echo "run: this build has no sample firmware file"
  workdir=$bin
fi

if [ -n "$private_display" ]; then
  # No window manager on a private Xvfb: Wine draws the title bar itself
  # (its fonts for Japanese and Chinese are set by install-hcd.sh).
  wine_setting "$WINE" 'HKCU\Software\Wine\AppDefaults\KAVIUpgraderMarovia.exe\X11 Driver' \
    /v Managed /d N
  (cd "$workdir" && exec "$WINE" "$bin/KAVIUpgraderMarovia.exe" </dev/null >/dev/null 2>&1) &
  app=$!
  # The window's title names the device in every language; a busy or
  # emulating machine may take a while to show it.
  since=$SECONDS
  until xwininfo -root -tree 2>/dev/null | grep -q 'VOLMARIX'; do
    if ! kill -0 "$app" 2>/dev/null || [ $((SECONDS - since)) -ge 120 ]; then
      echo "run: the window did not show within 120 s"
      break
    fi
    sleep 0.5
  done
  sleep "${KAVI_RUN_SECONDS:-3}"   # its first paint and the device scan
  shot=$BUILD/run-screenshot.png
  import -window root "$shot"
  echo "run: no DISPLAY; the window ran on a private Xvfb. Screenshot: $shot"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
else
  echo "run: starting the upgrader on $DISPLAY"
  cd "$workdir"
  run_waiting "$WINE" "$bin/KAVIUpgraderMarovia.exe"
fi
