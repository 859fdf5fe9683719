# Sourced by the scripts that run the build's Windows programs under Wine.
#
# wine_run_once_more COMMAND...: runs COMMAND (a Wine loader with its program
# and arguments) and gives its exit code; its output goes on as it comes, and
# is kept in files as well. Under load Wine now and then loses a new process
# while it is still starting it, before any of the program's own code runs:
# such a run ends with a non-zero code and not one byte of output. The test
# programs print before they check anything, so a run like that cannot be a
# failed check; it is started once more, and the second start is announced.
# A run that printed anything, or that a time limit ended (code 124), stands.
wine_run_once_more() {
  _dir=$(mktemp -d) || { "$@"; return $?; }
  _try=1
  while :; do
    { "$@" 2>"$_dir/err"; echo $? >"$_dir/rc"; } | tee "$_dir/out"
    _rc=$(cat "$_dir/rc" 2>/dev/null || echo 1)
    cat "$_dir/err" >&2
    if [ "$_try" = 1 ] && [ "$_rc" != 0 ] && [ "$_rc" != 124 ] && [ ! -s "$_dir/out" ] &&
       [ ! -s "$_dir/err" ]; then
      echo "wine-run: $* ended with code $_rc before printing anything (Wine did not get it started); starting it once more" >&2
      _try=2
      continue
    fi
    break
  done
  rm -rf "$_dir"
  return "$_rc"
}
