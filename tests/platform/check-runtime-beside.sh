#!/bin/bash
# Checks with objdump that every compiler runtime DLL the given files import,
# and every one those import in turn, lies in the folder of the file: the
# program runs on a bare Windows with only its own folder beside it.
# Usage: check-runtime-beside.sh OBJDUMP FILE...
objdump=$1
shift
fail=0
runtime_imports() {  # $1 a PE file: the runtime DLLs it imports, one a line
  "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | grep -iE '^lib(gcc|stdc\+\+|winpthread)'
}
for file in "$@"; do
  [ -f "$file" ] || { echo "FAIL: $file does not exist"; fail=1; continue; }
  dir=$(dirname "$file")
  todo=("$file") seen=" "
  while [ ${#todo[@]} -gt 0 ]; do
    current=${todo[0]}
    todo=("${todo[@]:1}")
    for dll in $(runtime_imports "$current"); do
      case $seen in *" $dll "*) continue ;; esac
      seen="$seen$dll "
      if [ -f "$dir/$dll" ]; then
        todo+=("$dir/$dll")
      else
        echo "FAIL: $(basename "$current") needs $dll, which is not beside $(basename "$file")"
        fail=1
      fi
    done
  done
  echo "$(basename "$file"): runtime DLLs beside it:${seen% }"
done
exit $fail
