#!/bin/bash
# A start is made once more, announced, only when Wine rather than the
# program failed it: Wine's process died of a signal with no crash of the
# program reported, or ended before printing anything (Wine's own error
# lines are none of the program's output; the announcement quotes them). A
# failed check, a crash Wine reported and a program's own exit code stand as
# they are.
# A shell script stands in for the Wine loader: it says its part, dies or
# ends as the case asks on its first start, and passes on its second.
# Usage: wine-failure-test.sh (no Wine needed)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/wine-start.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
cat >"$work/loader" <<'SCRIPT'
#!/bin/bash
# $1 = what the first start prints (\n for new lines), $2 = how it ends:
# a signal name or an exit code; $3 = a file that tells a second start.
if [ -e "$3" ]; then echo "[  PASSED  ] 1 test. (second start)"; exit 0; fi
touch "$3"
printf "$1"
case $2 in [A-Z]*) kill -"$2" $$ ;; *) exit "$2" ;; esac
SCRIPT
chmod +x "$work/loader"
n=0
# first output | how the first start ends | exit code | announced retries |
# what the announcement must quote
while IFS='|' read -r output how want_rc want_retries want_said; do
  n=$((n + 1))
  out=$(wine_run_once_more "$work/loader" "$output" "$how" "$work/second$n" 2>&1)
  rc=$?
  retries=$(grep -c "; starting it once more$" <<<"$out")
  echo "=== \"$output\", ends by $how: exit code $rc, $retries retries"
  [ "$rc" = "$want_rc" ] || { echo "FAIL: exit code $rc, not $want_rc"; fail=1; }
  [ "$retries" = "$want_retries" ] || { echo "FAIL: $retries retries, not $want_retries"; fail=1; }
  if [ -n "$want_said" ] && ! grep "; starting it once more$" <<<"$out" | grep -qF -- "$want_said"; then
    echo "FAIL: the announcement does not say '$want_said':"; echo "$out"; fail=1
  fi
done <<'CASES'
[  PASSED  ] 1 test.\n|SEGV|0|1|died of SIGSEGV after its last output "[  PASSED  ] 1 test.", with no crash of the program reported: Wine's own process failed, not the program
[  PASSED  ] 1 test.\n0024:err:seh:dispatch_exception unhandled\n|SEGV|0|1|after its last output "[  PASSED  ] 1 test."
[ RUN      ] A.B\n|BUS|0|1|died of SIGBUS after its last output "[ RUN      ] A.B"
|1|0|1|ended with code 1 before printing anything (Wine did not get it started)
err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n|1|0|1|ended with code 1 before printing anything (Wine did not get it started: "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018")
0024:err:ole:CoInitializeEx failed\n[  FAILED  ] A.B\n|1|1|0|
[  FAILED  ] A.B\n|SEGV|139|0|
wine: Unhandled page fault on write access to 00000000 at address 00408139 (thread 0624), starting debugger...\n|SEGV|139|0|
Unhandled exception: page fault on write access to 0x00000000 in 32-bit code (0x00408139).\n|5|5|0|
[  PASSED  ] 1 test.\n|KILL|0|1|died of SIGKILL after its last output "[  PASSED  ] 1 test."
[  FAILED  ] A.B\n|KILL|137|0|
[  PASSED  ] 1 test.\nqemu: uncaught target signal 11 (Segmentation fault) - core dumped\n|KILL|0|1|died of SIGKILL after its last output "[  PASSED  ] 1 test."
[  FAILED  ] A.B\n|1|1|0|
[  PASSED  ] 1 test.\n|0|0|0|
CASES
exit $fail
