#!/usr/bin/env bash
# Sets up the machine, builds the shipped 32-bit binaries and the test build,
# and runs every test under Wine.
set -euo pipefail
. "$(dirname "$0")/common.sh"
"$ROOT/scripts/setup.sh"
mkdir -p "$BUILD"
if [ "$KAVI_RUN_ARCH" = i686 ]; then
  configure_and_build i686 ON
else
  # The shipped 32-bit files are built (and their export and import tables
  # checked by the tests); the tests themselves run in the x86_64 build.
  configure_and_build i686 OFF
  configure_and_build "$KAVI_RUN_ARCH" ON
fi
echo "test: running the $KAVI_RUN_ARCH build under Wine"
display_start
wine_start
trap 'wine_stop; display_stop' EXIT
status=0
# The deliverables' own checks (exports, ordinal imports) read the 32-bit files.
(cd "$RUN_BUILD" && ctest -j "$JOBS" --output-on-failure --timeout 300) || status=$?
exit $status
