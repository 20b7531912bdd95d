#!/usr/bin/env bash
# Installs the embedding library into a scratch prefix, then builds and runs a
# C program with `cc app.c $(pkg-config --cflags --libs zarn)`, as an embedder
# would. Arguments: build directory, scratch directory, the program's source.
set -euo pipefail
build_dir=$1
scratch=$2
source=$3

rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix
cmake --install "$build_dir" --prefix "$prefix" --component api >/dev/null
cmake --install "$build_dir" --prefix "$prefix" --component module >/dev/null

pc_file=$(find "$prefix" -name zarn.pc)
test -n "$pc_file"
export PKG_CONFIG_PATH=$(dirname "$pc_file")
libdir=$(pkg-config --variable=libdir zarn)

test -f "$prefix/include/zarn/zarn.h"
test -f "$prefix/include/zarn/kplvis.h"
test -f "$libdir/zarn/kpl-zarn.so"

cc -std=c11 -Wall -Wextra -Werror -o "$scratch/app" "$source" $(pkg-config --cflags --libs zarn) -lm
LD_LIBRARY_PATH=$libdir "$scratch/app"
echo "install test: library, headers, module and zarn.pc in place; embedder program ran"
