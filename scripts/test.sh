#!/usr/bin/env bash
# Sets up the machine, builds the shipped 32-bit binaries with their tests and
# runs every test under Wine: the i686 build's suite always (under an emulator
# where the host runs no 32-bit code, see emulation.sh), and there also the
# suite of the same sources built for x86_64. Ends with one line per suite.
set -euo pipefail
. "$(dirname "$0")/common.sh"
"$ROOT/scripts/setup.sh"
mkdir -p "$BUILD"
suites=(i686)
if ! host_runs_32bit_natively; then
  suites=(x86_64 i686)
  emulation_start || { echo "test: the i686 suite cannot run, so the tests fail"; exit 1; }
fi
for arch in "${suites[@]}"; do configure_and_build "$arch" ON; done

display_start
trap 'wine_stop; display_stop' EXIT
summary=()
status=0
# $1 = arch: runs that build's tests in its own Wine session.
run_suite() {
  local arch=$1 log=$BUILD/$1.ctest.log rc=0 total failed skipped
  echo "test: running the $arch build under Wine${EMULATED:+ (32-bit Wine under emulation)}"
  wine_start "$arch" || { summary+=("$arch: Wine did not start"); status=1; return; }
  (cd "$BUILD/$arch" && ctest -j "$JOBS" --output-on-failure --timeout 300) 2>&1 | tee "$log" ||
    rc=$?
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
printf '%s\n' "${summary[@]}"
exit $status
