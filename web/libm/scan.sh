#!/bin/sh
# Builds web/libm/scan natively (with emscripten's musl sources under other
# names) and writes web/libm/glibc_table.inc. Needs the emscripten package.
# Run it again whenever the C library of either build changes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
musl=/usr/share/emscripten/system/lib/libc/musl
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in sin cos __sin __cos __rem_pio2 __rem_pio2_large exp exp_data log10 __math_oflow __math_uflow __math_xflow; do
  gcc -O2 -ffp-contract=off -fno-builtin -std=c99 -D_GNU_SOURCE -include "$here/musl_names.h" \
    -Dhidden='__attribute__((visibility("hidden")))' -I"$musl/src/internal" -I"$musl/arch/generic" \
    -c "$musl/src/math/$f.c" -o "$work/$f.o"
done
gcc -O2 -ffp-contract=off -fno-builtin "$here/scan.c" "$work"/*.o -lm -o "$work/scan"
"$work/scan" > "$here/glibc_table.inc.new"
mv "$here/glibc_table.inc.new" "$here/glibc_table.inc"
