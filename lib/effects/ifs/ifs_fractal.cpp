#include "effects/ifs/ifs_fractal.hpp"

#include "base/memory.hpp"

#include <cmath>
#include <utility>

namespace zarn {

namespace {

// The four fractal types. Fewer maps get a deeper recursion so that every
// type traces a comparable number of points.
struct IfsType {
    int32_t map_count;
    int32_t recursion_depth;
    float scale_mean;
    float scale_spread;
    float mirror_spread;
    int32_t exponent;
};

constexpr IfsType kIfsTypes[4] = {
    {2, 10, 0.7f, 0.3f, 0.4f, 13},
    {3, 6, 0.6f, 0.4f, 0.3f, 9},
    {4, 4, 0.5f, 0.4f, 0.3f, 7},
    {5, 2, 0.5f, 0.4f, 0.3f, 5},
};

constexpr int32_t power(int32_t base, int32_t exponent) {
    int32_t result = 1;
    for (int32_t i = 0; i < exponent; ++i) {
        result *= base;
    }
    return result;
}

// (n - 1) * n^e entries per buffer.
constexpr int32_t point_capacity(const IfsType& type) {
    return (type.map_count - 1) * power(type.map_count, type.exponent);
}

// Every pair of distinct maps starts a branch, and a branch that never stops
// writes n + n^2 + ... + n^(d+1) points.
constexpr int32_t worst_case_points(const IfsType& type) {
    const int32_t n = type.map_count;
    int32_t per_branch = 0;
    for (int32_t level = 1; level <= type.recursion_depth + 1; ++level) {
        per_branch += power(n, level);
    }
    return n * (n - 1) * per_branch;
}

// The trace writes without checking for room: this is what makes that safe.
static_assert(worst_case_points(kIfsTypes[0]) == 8188 &&
              worst_case_points(kIfsTypes[0]) <= point_capacity(kIfsTypes[0]));
static_assert(worst_case_points(kIfsTypes[1]) == 19674 &&
              worst_case_points(kIfsTypes[1]) <= point_capacity(kIfsTypes[1]));
static_assert(worst_case_points(kIfsTypes[2]) == 16368 &&
              worst_case_points(kIfsTypes[2]) <= point_capacity(kIfsTypes[2]));
static_assert(worst_case_points(kIfsTypes[3]) == 3100 &&
              worst_case_points(kIfsTypes[3]) <= point_capacity(kIfsTypes[3]));

constexpr int32_t kCurveSpeed = 6;
constexpr int32_t kFixedBits = 12;
constexpr float kFixedOne = 4096.0f;

// The six fields that travel along the curve, in record order.
constexpr float IfsMap::*kCurveFields[6] = {&IfsMap::pivot_x,      &IfsMap::pivot_y, &IfsMap::scale,
                                            &IfsMap::mirror_scale, &IfsMap::angle,   &IfsMap::mirror_angle};

// ---- Random maps -----------------------------------------------------------

// The pool's values run up to 16909062, so u runs up to about 65535: far
// beyond the range where the bell G below still changes.
float draw_u(const EffectContext& context) {
    const int32_t value = random_next(context) & 0x7fffffff;
    return static_cast<float>(value) / 258.0157470703125f;
}

bool draw_positive(const EffectContext& context) {
    return (random_next(context) & 1) != 0;
}

// 1 - exp(-k u^2), with the exponent formed in single precision.
double bell(float u, float k) {
    const float exponent = -k * (u * u);
    return 1.0 - std::exp(static_cast<double>(exponent));
}

struct BellNorms {
    double e4;
    double e3;
    double e2;
};

// magnitude * G(u, 4) / E4 with a random sign, in double precision.
double draw_signed_bell4(const EffectContext& context, double magnitude, double e4) {
    const float u = draw_u(context);
    const bool positive = draw_positive(context);
    const double value = magnitude * bell(u, 4.0f) / e4;
    return positive ? value : -value;
}

float draw_pivot(const EffectContext& context, const BellNorms& norms) {
    return static_cast<float>(draw_signed_bell4(context, static_cast<double>(0.8f), norms.e4));
}

float draw_scale(const EffectContext& context, const IfsFractal* fractal, const BellNorms& norms) {
    const float u = draw_u(context);
    const bool positive = draw_positive(context);
    const double value = static_cast<double>(fractal->scale_spread) * bell(u, 3.0f) / norms.e3;
    const double mean = static_cast<double>(fractal->scale_mean);
    return static_cast<float>(positive ? mean + value : mean - value);
}

float draw_mirror_scale(const EffectContext& context, const IfsFractal* fractal, const BellNorms& norms) {
    const float u = draw_u(context);
    return static_cast<float>(static_cast<double>(fractal->mirror_spread) * bell(u, 2.0f) / norms.e2);
}

float draw_angle(const EffectContext& context, const BellNorms& norms) {
    const double degrees = draw_signed_bell4(context, 360.0, norms.e4);
    return static_cast<float>(degrees * 0.017453292519943295);
}

// ---- Curve -----------------------------------------------------------------

// Run 0 = the cubic Bezier of runs 1 to 4 at t.
void blend_curve(IfsFractal* fractal, float t) {
    const float v = 1.0f - t;
    const float v2 = v * v;
    const float t2 = t * t;
    const float w1 = v2 * v;
    const float w2 = static_cast<float>(3.0 * static_cast<double>(v2) * static_cast<double>(t));
    const float w3 = static_cast<float>(3.0 * static_cast<double>(v) * static_cast<double>(t2));
    const float w4 = t2 * t;
    IfsMap* current = ifs_run(fractal, 0);
    const IfsMap* p1 = ifs_run(fractal, 1);
    const IfsMap* p2 = ifs_run(fractal, 2);
    const IfsMap* p3 = ifs_run(fractal, 3);
    const IfsMap* p4 = ifs_run(fractal, 4);
    for (int32_t k = 0; k < fractal->map_count; ++k) {
        for (float IfsMap::*field : kCurveFields) {
            current[k].*field =
                ((w2 * (p2[k].*field) + w1 * (p1[k].*field)) + w3 * (p3[k].*field)) + w4 * (p4[k].*field);
        }
    }
}

// The next segment starts at the end of this one and leaves it in the same
// direction: P2 is the old P3 reflected through the old P4.
void start_next_segment(const EffectContext& context, IfsFractal* fractal) {
    const int32_t n = fractal->map_count;
    IfsMap* p1 = ifs_run(fractal, 1);
    IfsMap* p2 = ifs_run(fractal, 2);
    IfsMap* p3 = ifs_run(fractal, 3);
    IfsMap* p4 = ifs_run(fractal, 4);
    for (int32_t k = 0; k < n; ++k) {
        for (float IfsMap::*field : kCurveFields) {
            p2[k].*field = static_cast<float>(2.0 * static_cast<double>(p4[k].*field) -
                                              static_cast<double>(p3[k].*field));
        }
        p1[k] = p4[k];
    }
    ifs_random_maps(context, fractal, p3, n);
    ifs_random_maps(context, fractal, p4, n);
    fractal->curve_step = 0;
}

void advance_curve(const EffectContext& context, IfsFractal* fractal) {
    if (fractal->curve_step < 1000 / fractal->curve_speed) {
        ++fractal->curve_step;
    } else {
        start_next_segment(context, fractal);
    }
}

// ---- Fixed-point trace -----------------------------------------------------

// Far points of an expanding system can carry products beyond 32 bits; the
// trace is defined as 32-bit two's complement arithmetic, so those wrap
// instead of being undefined.
int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t wrap_neg(int32_t a) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

int32_t fixed_from(float value) {
    return static_cast<int32_t>(value * kFixedOne);
}

// The cosine and sine are taken in double and rounded to single like every
// other double result that single-precision arithmetic goes on with.
int32_t fixed_cos(float angle) {
    return fixed_from(static_cast<float>(std::cos(static_cast<double>(angle))));
}
int32_t fixed_sin(float angle) {
    return fixed_from(static_cast<float>(std::sin(static_cast<double>(angle))));
}

void make_fixed(IfsMap& map) {
    map.fixed_cos_angle = fixed_cos(map.angle);
    map.fixed_sin_angle = fixed_sin(map.angle);
    map.fixed_cos_mirror_angle = fixed_cos(map.mirror_angle);
    map.fixed_sin_mirror_angle = fixed_sin(map.mirror_angle);
    map.fixed_pivot_x = fixed_from(map.pivot_x);
    map.fixed_pivot_y = fixed_from(map.pivot_y);
    map.fixed_scale = fixed_from(map.scale);
    map.fixed_mirror_scale = fixed_from(map.mirror_scale);
}

struct FixedPoint {
    int32_t x;
    int32_t y;
};

// The main term scales about the pivot and turns; the mirror term takes the
// scaled offset, flips its y, scales it again and turns it by its own angle.
FixedPoint map_point(const IfsMap& map, int32_t px, int32_t py) {
    const int32_t ax = wrap_mul(wrap_sub(px, map.fixed_pivot_x), map.fixed_scale) >> kFixedBits;
    const int32_t ay = wrap_mul(wrap_sub(py, map.fixed_pivot_y), map.fixed_scale) >> kFixedBits;
    const int32_t bx = wrap_mul(wrap_sub(ax, map.fixed_pivot_x), map.fixed_mirror_scale) >> kFixedBits;
    const int32_t by =
        wrap_neg(wrap_mul(wrap_add(ay, map.fixed_pivot_y), map.fixed_mirror_scale)) >> kFixedBits;
    const int32_t sum_x =
        wrap_sub(wrap_add(wrap_sub(wrap_mul(map.fixed_cos_angle, ax), wrap_mul(map.fixed_sin_angle, ay)),
                          wrap_mul(map.fixed_cos_mirror_angle, bx)),
                 wrap_mul(map.fixed_sin_mirror_angle, by));
    const int32_t sum_y =
        wrap_add(wrap_add(wrap_add(wrap_mul(map.fixed_sin_angle, ax), wrap_mul(map.fixed_cos_angle, ay)),
                          wrap_mul(map.fixed_sin_mirror_angle, bx)),
                 wrap_mul(map.fixed_cos_mirror_angle, by));
    return {wrap_add(map.fixed_pivot_x, sum_x >> kFixedBits),
            wrap_add(map.fixed_pivot_y, sum_y >> kFixedBits)};
}

// Map coordinate 1.0 lands half way from the centre to the edge; map y grows upwards.
FramePoint frame_point(const IfsFractal* fractal, FixedPoint q) {
    return {wrap_add(fractal->half_width, wrap_mul(fractal->half_width, q.x) >> 13),
            wrap_sub(fractal->half_height, wrap_mul(fractal->half_height, q.y) >> 13)};
}

// A move of 0 to 15 units means the branch has settled; a negative move
// counts as large.
bool moved_far(int32_t from, int32_t to) {
    return static_cast<uint32_t>(wrap_sub(to, from)) > 15u;
}

} // namespace

void ifs_free_point_buffers(IfsFractal* fractal) {
    free_array(fractal->points_front);
    free_array(fractal->points_back);
}

void ifs_setup(const EffectContext& context, IfsLayerState* state) {
    const int32_t width = context.width;
    const int32_t height = context.height;
    if (state->fractal == nullptr) {
        state->fractal = allocate_object<IfsFractal>();
        if (state->fractal == nullptr) {
            return;
        }
    }
    IfsFractal* fractal = state->fractal;
    ifs_free_point_buffers(fractal);

    const IfsType& type = kIfsTypes[random_next(context) & 3];
    fractal->map_count = type.map_count;
    fractal->recursion_depth = type.recursion_depth;
    fractal->scale_mean = type.scale_mean;
    fractal->scale_spread = type.scale_spread;
    fractal->mirror_spread = type.mirror_spread;
    fractal->point_capacity = point_capacity(type);

    fractal->points_front = allocate_array<FramePoint>(static_cast<std::size_t>(fractal->point_capacity));
    fractal->points_back = allocate_array<FramePoint>(static_cast<std::size_t>(fractal->point_capacity));
    if (fractal->points_front == nullptr || fractal->points_back == nullptr) {
        ifs_free_point_buffers(fractal);
        return;
    }

    fractal->curve_speed = kCurveSpeed;
    fractal->curve_step = 0;
    fractal->half_width = (width - 1) / 2;
    fractal->half_height = (height - 1) / 2;
    ifs_random_maps(context, fractal, fractal->maps, kIfsMapRecords);
}

void ifs_random_maps(const EffectContext& context, const IfsFractal* fractal, IfsMap* first, int32_t count) {
    const BellNorms norms{1.0 - std::exp(-4.0), 1.0 - std::exp(-3.0), 1.0 - std::exp(-2.0)};
    for (int32_t i = 0; i < count; ++i) {
        IfsMap& map = first[i];
        map.pivot_x = draw_pivot(context, norms);
        map.pivot_y = draw_pivot(context, norms);
        map.scale = draw_scale(context, fractal, norms);
        map.mirror_scale = draw_mirror_scale(context, fractal, norms);
        map.angle = draw_angle(context, norms);
        map.mirror_angle = draw_angle(context, norms);
    }
}

FramePoint* ifs_next_points(const EffectContext& context, IfsLayerState* state, int32_t* count) {
    *count = 0;
    IfsFractal* fractal = state->fractal;
    if (fractal == nullptr || fractal->points_front == nullptr || fractal->points_back == nullptr) {
        return nullptr;
    }
    const float steps = static_cast<float>(fractal->curve_speed) * static_cast<float>(fractal->curve_step);
    const float t = static_cast<float>(static_cast<double>(steps) / 1000.0);
    blend_curve(fractal, t);
    ifs_trace_points(state);
    advance_curve(context, fractal);
    *count = state->traced_count;
    return fractal->points_front;
}

void ifs_trace_points(IfsLayerState* state) {
    IfsFractal* fractal = state->fractal;
    const int32_t n = fractal->map_count;
    IfsMap* maps = ifs_run(fractal, 0);
    for (int32_t k = 0; k < n; ++k) {
        make_fixed(maps[k]);
    }
    state->traced_count = 0;
    state->tracing = fractal;
    state->write_cursor = fractal->points_back;
    // The images of the pivots themselves are only starting points, not points.
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            if (j != i) {
                const FixedPoint start = map_point(maps[j], maps[i].fixed_pivot_x, maps[i].fixed_pivot_y);
                ifs_trace_branch(fractal, start.x, start.y, state);
            }
        }
    }
    std::swap(fractal->points_front, fractal->points_back);
}

void ifs_trace_branch(IfsFractal* fractal, int32_t x, int32_t y, IfsLayerState* state) {
    const IfsMap* maps = ifs_run(fractal, 0);
    for (int32_t k = 0; k < fractal->map_count; ++k) {
        const FixedPoint q = map_point(maps[k], x, y);
        *state->write_cursor++ = frame_point(fractal, q);
        ++state->traced_count;
        if (fractal->recursion_depth != 0 && moved_far(x, q.x) && moved_far(y, q.y)) {
            --fractal->recursion_depth;
            ifs_trace_branch(fractal, q.x, q.y, state);
            ++fractal->recursion_depth;
        }
    }
}

} // namespace zarn
