# Sourced by the scripts that run the build's Windows programs under Wine.
#
# wine_run_once_more COMMAND...: runs COMMAND (a Wine loader with its program
# and arguments) with its output in files, then prints that output, and gives
# its exit code. Under load Wine now and then loses a new process while it is
# still starting it, before any of the program's own code runs: such a run
# ends with a non-zero code and not one byte of output. The test programs
# print before they check anything, so a run like that cannot be a failed
# check; it is started once more, and the second start is announced. A run
# that printed anything, or that a time limit ended (code 124), stands.
wine_run_once_more() {
  _out=$(mktemp) && _err=$(mktemp) || { "$@"; return $?; }
  "$@" >"$_out" 2>"$_err"
  _rc=$?
  if [ $_rc -ne 0 ] && [ $_rc -ne 124 ] && [ ! -s "$_out" ] && [ ! -s "$_err" ]; then
    echo "wine-run: $* ended with code $_rc before printing anything (Wine did not get it started); starting it once more" >&2
    "$@" >"$_out" 2>"$_err"
    _rc=$?
  fi
  cat "$_out"
  cat "$_err" >&2
  rm -f "$_out" "$_err"
  return $_rc
}
