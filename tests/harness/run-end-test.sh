#!/bin/bash
# What the test and run commands leave when they end: nothing of theirs, and
# everything of their caller's. A run like theirs (run_begin) starts a child,
# an orphan that left its session and a process that carries only the run's
# Wine prefix; it ends by itself, or by TERM, INT or SIGKILL to the command.
# Within 10 s none of its processes may be left, while the caller's own
# processes live on, also those that carry the same WINEPREFIX. Then the
# same where the machine gives no PID namespace: the run ends what carries
# its mark, and nothing else.
# Usage: run-end-test.sh (no Wine needed)
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/processes.sh"
work=$(mktemp -d)
fail=0
bystanders=()
cleanup() {
  local p
  for p in "${bystanders[@]}"; do kill -KILL "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
check() {  # $1 what, $2 expected, $3 found
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: expected [$2], found [$3]"; fail=1; fi
}
# $1 = mark: the marked processes that are running, as PID:START.
running() { pids_by_mark "$1" | tr '\n' ' ' | sed 's/ $//'; }
# $1 = mark, $2 = count: waits until that many marked processes run sleep
# itself (not a shell still about to start it), for 60 s at the most.
wait_for_sleeps() {
  local round p n
  for round in $(seq 600); do
    n=0
    for p in $(pids_by_mark "$1"); do
      [ "$(readlink "/proc/${p%:*}/exe" 2>/dev/null)" = "$(command -v sleep)" ] && n=$((n + 1))
    done
    [ "$n" -lt "$2" ] || return 0
    sleep 0.1
  done
  return 1
}

prefix=$work/prefix
mkdir -p "$prefix"
cat >"$work/run.sh" <<SCRIPT
set -euo pipefail   # as the test and run commands
. "$root/scripts/common.sh"
run_begin "$prefix" -- "\$@"
sleep 1000 &                                                          # a child
setsid sh -c 'sleep 1000 & sleep 1000' </dev/null >/dev/null 2>&1 &   # left its session
# Without a namespace only the run's mark tells its processes; in one, the
# kernel knows them without it.
if held; then env -u KAVI_RUN_ID WINEPREFIX="$prefix" sleep 1000 & fi
echo "namespace: \$(held && echo yes || echo no)" >"$work/held.\$1"
[ "\$1" != end ] || { until [ -e "$work/end" ]; do sleep 0.1; done; exit 0; }
wait
SCRIPT

# The caller's processes: one that carries the run's prefix, one that
# carries another run's mark.
WINEPREFIX=$prefix sleep 1000 &
bystanders+=($!)
KAVI_RUN_ID=another-run sleep 1000 &
bystanders+=($!)

# how: end, TERM, INT or KILL; path: held (in a namespace) or marked (the
# machine gives none: an unshare that fails stands in for such a machine).
set -m   # the run gets its own process group, and SIGINT is not ignored
while read -r how path want_rc; do
  tag=kavi-run-test-$$-$how-$path
  echo "=== $how, $path"
  rm -f "$work/end" "$work/held.$how"
  env_path=$PATH
  if [ "$path" = marked ]; then
    mkdir -p "$work/no-namespace"
    printf '#!/bin/sh\necho "unshare: not permitted here" >&2\nexit 1\n' >"$work/no-namespace/unshare"
    chmod +x "$work/no-namespace/unshare"
    env_path=$work/no-namespace:$PATH
  fi
  KAVI_RUN_TEST=$tag PATH=$env_path bash "$work/run.sh" "$how" >"$work/out" 2>&1 &
  command=$!
  # The child, the two in a session of their own, and the unmarked one.
  sleeps=4
  [ "$path" = held ] || sleeps=3
  wait_for_sleeps "KAVI_RUN_TEST=$tag" "$sleeps" || { echo "FAIL: $how/$path: the run did not start its processes"; fail=1; }
  check "$how/$path: held in a namespace" "namespace: $([ "$path" = held ] && echo yes || echo no)" \
    "$(cat "$work/held.$how" 2>/dev/null)"
  if [ "$how" = end ]; then touch "$work/end"; else kill -"$how" "$command"; fi
  rc=0
  wait "$command" || rc=$?
  check "$how/$path: the command's exit code" "$want_rc" "$rc"
  left=
  for _ in $(seq 100); do
    left=$(running "KAVI_RUN_TEST=$tag")
    [ -n "$left" ] || break
    sleep 0.1
  done
  check "$how/$path: the run's processes 10 s after its end" "" "$left"
  [ -z "$left" ] || { cat "$work/out"; kill_found $left; }
  for p in "${bystanders[@]}"; do
    kill -0 "$p" 2>/dev/null || { echo "FAIL: $how/$path: the caller's process $p was ended"; fail=1; }
  done
  if [ "$path" = marked ]; then
    check "$how/$path: says that it has no namespace" 1 "$(grep -c 'no PID namespace' "$work/out")"
  fi
done <<'CASES'
end held 0
TERM held 143
INT held 130
KILL held 137
end marked 0
TERM marked 143
INT marked 130
CASES
exit $fail
