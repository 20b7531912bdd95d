/* Compiles the WebAssembly build's C library functions (emscripten's musl) natively
 * under other names, so that scan.c can set them beside the native C library's. */
#include <endian.h>
#include <float.h>
#include <math.h>
#include <stdint.h>
#define __sin musl_ksin
#define __cos musl_kcos
#define __rem_pio2 musl_rem_pio2
#define __rem_pio2_large musl_rem_pio2_large
#define sin musl_sin
#define cos musl_cos
#define exp musl_exp
#define log10 musl_log10
#define __math_oflow musl_math_oflow
#define __math_uflow musl_math_uflow
#define __math_xflow musl_math_xflow
#define __exp_data musl_exp_data
#define __tan musl_ktan
#define __sinl musl_ksinl
#define __cosl musl_kcosl
#define __tanl musl_ktanl
