#!/bin/bash
# Compiles the engine-name tables as they are, then with one name taken out of
# each table and with one name too many: only the first may build, since a
# table with a gap would hand a null pointer to the failure message.
# Usage: check-name-table-sizes.sh CXX APP_SOURCE_DIR
cxx=$1 app=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$app/EngineNames.h" "$work/"

# $1 = what the variant is, $2 = sed expression (empty for the file as it is),
# $3 = 0 when the variant must build, 1 when it must not.
fail=0
variant() {
  local name=$1 edit=$2 refuse=$3 src="$work/EngineNames.cpp"
  cp "$app/EngineNames.cpp" "$src"
  if [ -n "$edit" ]; then
    sed -i "$edit" "$src"
    # The edit must have changed something, or the check proves nothing.
    if cmp -s "$app/EngineNames.cpp" "$src"; then echo "FAIL: $name: the edit matched nothing"; fail=1; return; fi
  fi
  if "$cxx" -std=c++17 -fsyntax-only -I"$work" "$src" 2>"$work/err"; then built=0; else built=1; fi
  if [ $built != "$refuse" ]; then
    if [ "$refuse" = 1 ]; then echo "FAIL: $name builds"; else echo "FAIL: $name does not build:"; cat "$work/err"; fi
    fail=1
  else
    echo "ok: $name $([ "$refuse" = 1 ] && echo 'is refused' || echo builds)"
  fi
}

variant "the tables as they are" "" 0
variant "a result code name missing" 's/"fail_btw_busy", //' 1
variant "a result code name too many" 's/"fail_btw_status_long",/"fail_btw_status_long", "fail_extra",/' 1
variant "an operation name missing" '/"upload_verify",/d' 1
variant "an operation name too many" 's/"recover_fail",/"recover_fail", "extra",/' 1
variant "a sub-operation name missing" '/"transport_h4",/d' 1
variant "a sub-operation name too many" 's/"download_processing",/"download_processing", "extra",/' 1
exit $fail
