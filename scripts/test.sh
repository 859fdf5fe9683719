#!/usr/bin/env bash
# Sets up the machine, builds the shipped 32-bit binaries with their tests and
# runs every test under Wine: the i686 build's suite always (under an emulator
# where the host runs no 32-bit code, or with KAVI_EMULATE_32BIT=1, see
# emulation.sh), and then first the suite of the same sources built for
# x86_64. Ends with one line per suite. The run is held in a PID namespace of
# its own: when it ends, however it ends, nothing it started is left
# (run_begin).
set -euo pipefail
. "$(dirname "$0")/common.sh"
if ! held; then
  "$ROOT/scripts/setup.sh"
  mkdir -p "$BUILD"
  emulation_prepare || exit 1   # it says why, in one line
fi
prefixes=()
for arch in i686 x86_64; do prefixes+=("$BUILD/$arch/wineprefix"); done
run_begin "${prefixes[@]}" -- "$@"
suites=(i686)
if i686_emulated; then
  suites=(x86_64 i686)
  emulation_start || exit 1   # it says why, in one line
fi
# The shipped files first: the x86_64 build's tests read them too.
configure_and_build i686 ON
[ "${suites[0]}" = i686 ] || configure_and_build x86_64 ON

display_start
summary=()
status=0
# $1 = arch: runs that build's tests in its own Wine session.
run_suite() {
  local arch=$1 log=$BUILD/$1.ctest.log rc=0 total failed skipped
  local how=Wine
  [ "$arch" = i686 ] && [ -n "$EMULATED" ] && how="32-bit Wine under QEMU"
  echo "test: running the $arch build's tests under $how"
  wine_start "$arch" || { summary+=("$arch: Wine did not start"); status=1; return; }
  run_waiting bash -c 'set -o pipefail; cd "$1" && ctest -j "$2" --output-on-failure --timeout 300 2>&1 | tee "$3"' \
    - "$BUILD/$arch" "$JOBS" "$log" || rc=$?
  wine_stop
  # CTest's summary: "N% tests passed, F tests failed out of T", skipped
  # tests listed under "did not run" and counted as passed.
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  skipped=$(grep -c '(Skipped)$' "$log" || true)
  if [ -z "$total" ] || [ "$total" = 0 ]; then
    summary+=("$arch: no tests ran")
    status=1
    return
  fi
  summary+=("$arch: $((total - failed - skipped)) passed, $failed failed, $skipped skipped")
  [ "$rc" = 0 ] && [ "$failed" = 0 ] || status=1
}
for arch in "${suites[@]}"; do run_suite "$arch"; done
run_end
printf '%s\n' "${summary[@]}"
exit $status
