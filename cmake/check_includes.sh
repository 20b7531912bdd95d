#!/bin/sh
# check_includes.sh FOLDER STAMP: fails, naming the file and line, if a source
# of FOLDER includes a path with ".." that leads out of FOLDER. Each layer and
# face is built against include roots that hold only itself and what it may
# use, so "engine/schedule.hpp" from an effect does not compile; but a path
# relative to the including file ("../../engine/schedule.hpp") is found next
# to it whatever the roots hold, and only a look at the text can refuse it.
# Touches STAMP when all is well.
set -eu
folder=$(realpath -m "$1")
stamp=$2
status=0
matches=$(grep -rnE --include='*.cpp' --include='*.hpp' --include='*.h' --include='*.c' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*\.\.' "$folder" || true)
if [ -n "$matches" ]; then
  while IFS= read -r match; do
    file=${match%%:*}
    rest=${match#*:}
    line=${rest%%:*}
    path=$(printf '%s\n' "$rest" | sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1/')
    target=$(realpath -m "$(dirname "$file")/$path")
    case $target in
    "$folder"/*) ;;
    *)
      echo "$file:$line: \"$path\" reaches out of ${folder##*/}/: include what a layer may use by its root (\"base/pixel.hpp\"), and a face only <zarn/zarn.h>" >&2
      status=1
      ;;
    esac
  done <<MATCHES
$matches
MATCHES
fi
[ "$status" -eq 0 ] && touch "$stamp"
exit "$status"
