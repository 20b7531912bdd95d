#!/usr/bin/env bash
# Installs the embedding library into a scratch prefix, then builds and runs a
# C program with `cc app.c $(pkg-config --cflags --libs zarn)`, as an embedder
# would. The program must compile as strict C99 and C11, and zarn.pc, the
# soname and the loaded library must all carry the header's version.
# Arguments: build directory, scratch directory, the program's source.
set -euo pipefail
build_dir=$1
scratch=$2
source=$3

source "$(dirname "$0")/scratch_install.sh"
scratch_install "$build_dir" "$scratch" api dev module

test -f "$prefix/include/zarn/zarn.h"
test -f "$prefix/include/zarn/kplvis.h"
test -f "$libdir/zarn/kpl-zarn.so"

version=$(pkg-config --modversion zarn)
test -e "$libdir/libzarn.so.${version%%.*}"

cc -std=c99 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only "$source" $(pkg-config --cflags zarn)
cc -std=c11 -Wall -Wextra -Werror -o "$scratch/app" "$source" $(pkg-config --cflags --libs zarn) -lm
LD_LIBRARY_PATH=$libdir "$scratch/app" >"$scratch/app.out"
cat "$scratch/app.out"
loaded=$(head -n 1 "$scratch/app.out")
if [ "$loaded" != "zarn $version" ]; then
  echo "install test: zarn.pc says $version, the loaded library says '$loaded'" >&2
  exit 1
fi
echo "install test: library $version, headers, module and zarn.pc in place; embedder program ran"
