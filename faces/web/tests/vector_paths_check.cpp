// The browser build's vector paths against the plain code, run in the browser
// by run-tests.mjs: every zoom renderer this build has (plain and
// WebAssembly SIMD) on random frames and fields of many sizes and
// transitions, the flash's vector scaling and copying, with and without
// light, against its one-pixel code, and the glow's vector gathering and blur
// against their plain forms.
// The native build checks its own paths the same way in tests/effects. And
// the C library's functions as this build links them (faces/web/libm): each
// argument the table lists gives the native library's double.
#include "effects/flash/flash.hpp"
#include "effects/zoom/zoom_filter.hpp"
#include "effects/zoom/zoom_render.hpp"
#include "looks/glow.hpp"

#include "../../../tests/effects/zoom/zoom_scene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using zarn::Pixel32;

std::vector<Pixel32> render_with(zarn::ZoomRoutine routine, const zarn::test::Scene& scene,
                                 int32_t transition, const uint32_t* weights) {
    std::vector<Pixel32> source = scene.source;
    std::vector<Pixel32> destination = scene.destination;
    routine(scene.width, scene.height, source.data(), destination.data(), scene.from.data(), scene.to.data(),
            transition, weights);
    destination.insert(destination.end(), source.begin(), source.end());
    return destination;
}

int32_t zoom_mismatches(std::mt19937& random) {
    uint32_t weights[256];
    zarn::zoom_weights_build(weights);
    int32_t count = 0;
    const zarn::ZoomRenderer* renderers = zarn::zoom_renderers(&count);
    const uint32_t sizes[][2] = {{1, 1}, {2, 2}, {3, 5}, {7, 3}, {33, 17}, {64, 48}, {160, 90}};
    const int32_t fixed[] = {0, 1, 127, 32768, 65534, 65535, 65536, -1, INT32_MIN, INT32_MAX};
    int32_t mismatches = 0;
    for (const auto& size : sizes) {
        for (const uint32_t far_one_in : {0u, 4u}) {
            const zarn::test::Scene scene = zarn::test::random_scene(random, size[0], size[1], far_one_in);
            std::vector<int32_t> transitions(std::begin(fixed), std::end(fixed));
            for (int i = 0; i < 6; ++i) {
                transitions.push_back(static_cast<int32_t>(random() % 65536));
            }
            for (const int32_t transition : transitions) {
                const std::vector<Pixel32> plain = render_with(zarn::zoom_render, scene, transition, weights);
                for (int32_t r = 1; r < count; ++r) {
                    mismatches +=
                        render_with(renderers[r].render, scene, transition, weights) != plain ? 1 : 0;
                }
            }
        }
    }
    return mismatches;
}

int32_t flash_mismatches(std::mt19937& random) {
    std::vector<Pixel32> source(1031);
    std::vector<Pixel32> light(source.size());
    for (std::size_t p = 0; p < source.size(); ++p) {
        source[p] = static_cast<Pixel32>(random());
        light[p] = static_cast<Pixel32>(random());
    }
    // 0xFFFFFFFF stands for the copy.
    const uint32_t multipliers[] = {0u, 1u, 255u, 256u, 257u, 1000u, 32768u, 65535u, 65536u, 0xFFFFFFFFu};
    // With and without the looks' tone curve.
    const zarn::ToneCurve curve = zarn::tone_curve(192);
    const zarn::ToneCurve* tone = nullptr;
    const auto pass = [&](std::vector<Pixel32>& out, std::size_t first, std::size_t end, uint32_t multiplier,
                          const Pixel32* added, uint32_t black) {
        if (multiplier == 0xFFFFFFFFu) {
            zarn::flash_copy_pixels(source.data(), out.data(), first, end, added, black, tone);
        } else {
            zarn::flash_scale_pixels(source.data(), out.data(), first, end, multiplier, added, black, tone);
        }
    };
    int32_t mismatches = 0;
    for (const zarn::ToneCurve* each : {static_cast<const zarn::ToneCurve*>(nullptr), &curve}) {
        tone = each;
        for (const bool lit : {false, true}) {
            for (const uint32_t black : {0u, 40u}) {
                for (const uint32_t multiplier : multipliers) {
                    std::vector<Pixel32> vector(source.size());
                    std::vector<Pixel32> one_by_one(source.size());
                    pass(vector, 0, source.size(), multiplier, lit ? light.data() : nullptr, black);
                    for (std::size_t p = 0; p < source.size(); ++p) {
                        // A run of one pixel never reaches the vector loop.
                        pass(one_by_one, p, p + 1, multiplier, lit ? light.data() + p : nullptr, black);
                    }
                    mismatches += vector != one_by_one ? 1 : 0;
                }
            }
        }
    }
    return mismatches;
}

int32_t glow_mismatches(std::mt19937& random) {
    int32_t mismatches = 0;
    std::vector<Pixel32> line(256);
    for (int trial = 0; trial < 40; ++trial) {
        for (Pixel32& pixel : line) {
            pixel = trial % 4 == 0 ? 0xFFFFFFFFu : static_cast<Pixel32>(random());
        }
        int32_t sample_x[zarn::kGlowSamples];
        for (int32_t& x : sample_x) {
            x = static_cast<int32_t>(random() % line.size());
        }
        for (const uint32_t multiplier : {0u, 1u, 256u, 345u, 32768u, 65535u, 65536u}) {
            for (const uint32_t black : {0u, 40u, 255u}) {
                uint16_t plain[4] = {1, 2, 3, 4};
                uint16_t vector[4] = {5, 6, 7, 8};
                zarn::glow_gather_cell_plain(plain, line.data(), sample_x, multiplier, black);
                zarn::glow_gather_cell(vector, line.data(), sample_x, multiplier, black);
                mismatches += std::equal(plain, plain + 4, vector) ? 0 : 1;
            }
        }
    }
    for (int32_t radius = 0; radius <= zarn::kGlowMostRadius; ++radius) {
        for (const int32_t count : {1, 5, 68, zarn::kGlowCells}) {
            std::vector<uint16_t> plain(static_cast<std::size_t>(count) * 4);
            for (std::size_t i = 0; i < plain.size(); ++i) {
                const uint32_t full = zarn::kGlowSamples * 255;
                plain[i] = static_cast<uint16_t>(i % 4 == 3        ? 0
                                                 : radius % 2 == 0 ? random() % (full + 1)
                                                                   : full);
            }
            std::vector<uint16_t> vector = plain;
            zarn::glow_box_line_plain(plain.data(), count, 4, radius);
            zarn::glow_box_line(vector.data(), count, 4, radius);
            mismatches += vector != plain ? 1 : 0;
        }
    }
    return mismatches;
}

struct LibmException {
    uint32_t argument;
    uint64_t result;
};

#include "../libm/glibc_table.inc"

// Called through a pointer the compiler cannot see through, so that no call
// is folded at compile time.
template <std::size_t N>
int32_t libm_mismatches(double (*function)(double), const LibmException (&table)[N]) {
    double (*volatile call)(double) = function;
    int32_t mismatches = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        const double x = static_cast<double>(std::bit_cast<float>(table[i].argument));
        mismatches += std::bit_cast<uint64_t>(call(x)) != table[i].result ? 1 : 0;
    }
    return mismatches;
}

double call_sin(double x) {
    return std::sin(x);
}
double call_cos(double x) {
    return std::cos(x);
}
double call_exp(double x) {
    return std::exp(x);
}
double call_log10(double x) {
    return std::log10(x);
}

} // namespace

extern "C" {

// The number of listed arguments for which this build's sin, cos, exp or
// log10 does not give the native library's double.
int32_t zarn_check_libm(void) {
    return libm_mismatches(call_sin, k_sin_exceptions) + libm_mismatches(call_cos, k_cos_exceptions) +
           libm_mismatches(call_exp, k_exp_exceptions) + libm_mismatches(call_log10, k_log10_exceptions);
}

// The number of cases where a vector path differed from the plain code.
int32_t zarn_check_vector_paths(void) {
    std::mt19937 random(20261216);
    return zoom_mismatches(random) + flash_mismatches(random) + glow_mismatches(random);
}

// The fastest zoom renderer of this build, which the engine uses.
const char* zarn_check_fastest_renderer(void) {
    return zarn::zoom_renderer_fastest().name;
}
}
