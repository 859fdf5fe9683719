#!/bin/bash
# A Wine start that hangs before its wineserver answered it is ended, with
# what it began, and made once more, saying so; a second hang fails. A
# program that works quietly for longer than the bound is not taken for
# hung. Both for a test program (wine_run_once_more, as wine-run.sh runs
# it) and for a step of a script (wine_step).
# The hang is real: a server that never answers (SilentServer.c) listens
# where the programs of a prefix of this test's own look for theirs.
# Usage: start-hang-test.sh WINE_RUN WINE_LOADER WINE_PREFIX PROBE
run=$1 loader=$2 prefix=$3 probe=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/wine-start.sh"
bound=30   # the bound the runs use: a healthy start under load must reach its server within it
# Beside the build's prefix: its files can be linked (one file system), and a
# run ended before this test's own end leaves its scratch in the build, not
# in /tmp.
work=$(mktemp -d "$(dirname "$prefix")/start-hang.XXXXXX")
silent=
cleanup() {
  [ -z "$silent" ] || { kill -KILL "$silent"; wait "$silent"; } 2>/dev/null
  WINEPREFIX=$work/pfx end_wine_session "$work/pfx"
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
export WINELOADER=$loader WINEDLLOVERRIDES="mscoree,mshtml="
cc -O2 -o "$work/silent-server" "$here/SilentServer.c" || { echo "FAIL: SilentServer.c did not build"; exit 1; }
# The test's own prefix: the build's, its files linked rather than copied;
# its programs look for their server in socket_dir.
cp -al "$prefix" "$work/pfx" || exit 1
socket_dir=$(wine_server_dir "$work/pfx")
mkdir -p "$socket_dir" && chmod 700 "$(dirname "$socket_dir")" "$socket_dir" || exit 1

# The build prefix's session is up, as the test run keeps it: Wine's
# services then belong to it, not to the program that would start them.
WINEPREFIX=$prefix wineserver -p </dev/null >/dev/null 2>&1
WINEPREFIX=$prefix wine_step "the prefix's session" "$loader" cmd /c exit ||
  { echo "FAIL: no Wine session in $prefix"; exit 1; }

# way: run (wine_run_once_more), step (wine_step) or quiet (wine-run.sh with
# a program that waits 60 s before it prints); hang: once, always or no.
n=0
while read -r way hang want_rc want_retries want_giveups; do
  n=$((n + 1))
  tag=kavi-hang-test-$$-$n
  echo "=== $way, hangs $hang"
  if [ "$hang" != no ]; then
    rm -f "$work/ready"
    "$work/silent-server" "$socket_dir/socket" "$work/ready" "$hang" &
    silent=$!
    until [ -e "$work/ready" ]; do sleep 0.1; done
  fi
  # What a start began must go with it: beside Wine, a child of its own
  # that lives as long as Wine does.
  begun=(sh -c 'p=$$; (while kill -0 "$p" 2>/dev/null; do sleep 0.2; done) & exec "$@"' sh "$loader" "$probe")
  case $way in
    quiet) out=$(KAVI_HANG_TEST=$tag KAVI_START_BOUND=$bound "$run" "$probe" 60 2>&1 </dev/null) ;;
    run) out=$(KAVI_HANG_TEST=$tag KAVI_START_BOUND=$bound WINEPREFIX=$work/pfx \
                 wine_run_once_more "${begun[@]}" 2>&1 </dev/null) ;;
    step) out=$(KAVI_HANG_TEST=$tag KAVI_START_BOUND=$bound WINEPREFIX=$work/pfx \
                  WINE_STEP_LOG=$work/step$n.log wine_step "probe step" "${begun[@]}" 2>&1)
          rc=$?
          out+=$'\n'$(cat "$work/step$n.log" 2>/dev/null)
          (exit $rc) ;;
  esac
  rc=$?
  printf '%s\n' "$out" | grep -v '^[[:space:]]*$'
  retries=$(grep -c "; starting it once more$" <<<"$out")
  giveups=$(grep -c "ended); \(a second hang fails\|it is not started again\)$" <<<"$out")
  [ "$rc" = "$want_rc" ] || { echo "FAIL: $way/$hang: exit code $rc, not $want_rc"; fail=1; }
  [ "$retries" = "$want_retries" ] ||
    { echo "FAIL: $way/$hang: $retries announced retries, not $want_retries"; fail=1; }
  [ "$giveups" = "$want_giveups" ] ||
    { echo "FAIL: $way/$hang: $giveups failures for a second hang, not $want_giveups"; fail=1; }
  # Each announcement says which process hung and what it was doing.
  hung=$(sed -n 's/^  taken for hung: PID //p' <<<"$out")
  [ "$(wc -w <<<"$hung")" = $((want_retries + want_giveups)) ] ||
    { echo "FAIL: $way/$hang: the announcements name hung PIDs \"$hung\""; fail=1; }
  for pid in $hung; do
    grep -q "^  PID $pid [^,]*, [0-9]* s old, kernel32 not mapped, its connection taken by no wineserver; threads: " <<<"$out" ||
      { echo "FAIL: $way/$hang: no description of hung PID $pid"; fail=1; }
  done
  if [ -n "$hung" ] && ! grep -q "^  the server at $socket_dir/socket, [0-9]* connections waiting" <<<"$out"; then
    echo "FAIL: $way/$hang: the server that never answers is not described"; fail=1
  fi
  if [ "$want_rc" = 0 ] && ! grep -q '^start_hang_probe: started' <<<"$out"; then
    echo "FAIL: $way/$hang: the program never printed"; fail=1
  fi
  for _ in $(seq 50); do   # a healthy start's child notices its end
    left=$(pids_by_mark "KAVI_HANG_TEST=$tag")
    [ -n "$left" ] || break
    sleep 0.1
  done
  [ -z "$left" ] || { echo "FAIL: $way/$hang: processes left: $left"; fail=1; kill_found $left; }
  if [ -n "$silent" ]; then kill -KILL "$silent"; wait "$silent" 2>/dev/null; silent=; fi
  WINEPREFIX=$work/pfx end_wine_session "$work/pfx"
done <<'CASES'
quiet no 0 0 0
run once 0 1 0
run always 125 1 1
step once 0 1 0
step always 125 1 1
CASES
exit $fail
