/* Which results of the WebAssembly build's sin, cos, exp and log10 (musl's,
 * compiled here natively as musl_*) can change a frame where the native
 * build's (glibc's) would not.
 *
 * Every call the engine makes passes a float widened to double, so this
 * visits every float. Where the two libraries' doubles differ in their last
 * bit (a few percent of arguments), the engine almost always narrows the
 * result to float (or to a whole number) at once, which hides the
 * difference. This program looks, for every differing argument, at what each
 * call site makes of the result, and lists the arguments where any of them
 * would come out differently; for those the browser build returns the native
 * library's exact double (glibc_table.inc, read by glibc_math.cpp).
 *
 *   scan [FUNCTION...] > part.inc   (all four by default; sin and cos take
 *                                    about ten minutes each on one core)
 *
 * The call sites and what they make of a result s (keep in step with the
 * engine's code):
 *   sin, cos: (float)s (vertex grid, scope, fractal, zoom wave / 120 too),
 *             (float)(s / 1000) (scope), (float)(s / 120) (zoom wave),
 *             (float)(286 - (s + 1) * 90) (tentacle distance),
 *             (float)(s * pi / 32 + 3 pi / 2) (tentacle heading)
 *   log10:    (float)(b * s * 0.5) for every byte b (scope, tentacle colours),
 *             (int32_t)(129 - 3.5 s) (the engine's speed target)
 *   exp:      (float)(1 - s), (float)(0.8 (1 - s) / e4), (float)(360 (1 - s) / e4
 *             degrees in radians) (the fractal's bell and its draws), and the
 *             exact double of -4, -3 and -2 (the bell's norms e4, e3, e2)
 * Sites that combine the result with a value known only at run time (the
 * ripple's k + s / 100, the point figure's s * t1, the fractal's scale and
 * mirror draws, spread * (1 - s) / norm) are covered only as far as the
 * narrowing of s or 1 - s itself. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

double musl_sin(double), musl_cos(double), musl_exp(double), musl_log10(double);

static const double kPi = 3.14159265358979323846;
static const double kThreeHalvesPi = 4.71238898038469;

static int same_float(double a, double b) {
    const float fa = (float)a, fb = (float)b;
    return memcmp(&fa, &fb, sizeof fa) == 0;
}

static int trig_sites_agree(double a, double b) {
    return same_float(a, b) && same_float(a / 1000.0, b / 1000.0) && same_float(a / 120.0, b / 120.0) &&
           same_float(286.0 - (a + 1.0) * 90.0, 286.0 - (b + 1.0) * 90.0) &&
           same_float(a * kPi * 0.03125 + kThreeHalvesPi, b * kPi * 0.03125 + kThreeHalvesPi);
}

static int log_sites_agree(double a, double b) {
    for (int byte = 0; byte < 256; ++byte) {
        if (!same_float((double)byte * a * 0.5, (double)byte * b * 0.5)) {
            return 0;
        }
    }
    const double sa = 129.0 - 3.5 * a, sb = 129.0 - 3.5 * b;
    if (sa > -2147483648.0 && sa < 2147483648.0 && sb > -2147483648.0 && sb < 2147483648.0) {
        return (int32_t)sa == (int32_t)sb;
    }
    return 1;
}

// The fractal's bell, 1 - exp(x): the norms 1 - exp(-4), 1 - exp(-3) and
// 1 - exp(-2) are kept exactly, and the draws that scale it by constants
// (the pivot, 0.8, and the angle, 360 degrees) narrow to float.
static double bell_norm_4 = 0.0;

static int bell_sites_agree(double a, double b) {
    const double e4 = bell_norm_4;
    return same_float(1.0 - a, 1.0 - b) && same_float(0.8 * (1.0 - a) / e4, 0.8 * (1.0 - b) / e4) &&
           same_float(360.0 * (1.0 - a) / e4 * 0.017453292519943295,
                      360.0 * (1.0 - b) / e4 * 0.017453292519943295);
}

typedef struct Function {
    const char* name;
    double (*native)(double);
    double (*web)(double);
    int (*agree)(double, double);
} Function;

int main(int argc, char** argv) {
    bell_norm_4 = 1.0 - exp(-4.0);
    const Function functions[] = {{"sin", sin, musl_sin, trig_sites_agree},
                                  {"cos", cos, musl_cos, trig_sites_agree},
                                  {"exp", exp, musl_exp, bell_sites_agree},
                                  {"log10", log10, musl_log10, log_sites_agree}};
    for (int f = 0; f < 4; ++f) {
        int wanted = argc < 2;
        for (int a = 1; a < argc; ++a) {
            wanted |= strcmp(argv[a], functions[f].name) == 0;
        }
        if (!wanted) {
            continue;
        }
        uint64_t differ = 0, listed = 0, visited = 0;
        printf("static const LibmException k_%s_exceptions[] = {\n", functions[f].name);
        for (uint64_t i = 0; i < (1ull << 32); ++i) {
            const uint32_t bits = (uint32_t)i;
            float x;
            memcpy(&x, &bits, sizeof x);
            if (isnan(x)) {
                continue;
            }
            ++visited;
            const double a = functions[f].native((double)x);
            const double b = functions[f].web((double)x);
            if (memcmp(&a, &b, sizeof a) == 0 || (isnan(a) && isnan(b))) {
                continue;
            }
            ++differ;
            const int bell_norm = f == 2 && (x == -4.0f || x == -3.0f || x == -2.0f);
            if (bell_norm || !functions[f].agree(a, b)) {
                uint64_t result;
                memcpy(&result, &a, sizeof result);
                printf("    {0x%08xu, 0x%016llxull},\n", bits, (unsigned long long)result);
                ++listed;
            }
        }
        printf("    {0xffffffffu, 0}};\n");
        printf("/* %s: %llu of %llu float arguments give another double, %llu listed */\n\n",
               functions[f].name, (unsigned long long)differ, (unsigned long long)visited,
               (unsigned long long)listed);
        fflush(stdout);
    }
    return 0;
}
