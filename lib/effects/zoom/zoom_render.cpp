// The zoom renderer: the plain code, then the same pass on 128-bit (SSE4.1),
// 256-bit (AVX2) and 512-bit (AVX-512) vectors, and on WebAssembly's 128-bit
// vectors in the browser build (the x86 paths exist only on x86). Each vector function carries its
// instruction set as a target attribute, so the rest of the build stays plain x86-64 and a processor without
// the unit never runs a line of it: the choice is made once, at run time.
//
// The vector paths compute exactly what the plain one does:
// - the blend of the two positions takes the 64-bit product of the
//   difference and the transition, as the plain one does, whenever every
//   position of the block lies within +-2^30 (the difference then fits 32
//   bits) and the transition within 0..65536 (the blended position then lies
//   between the two positions, so it fits 32 bits too); any other block, and
//   the few pixels after the last whole block, go through the plain code;
// - the channel sums are formed in 16-bit lanes, where they fit because the
//   four weights add up to at most 255;
// - a position outside the frame gets weights 0 and reads the first pixels,
//   which are always there once the frame is at least 2 x 2 (smaller frames
//   are all black and go through the plain code).
#include "effects/zoom/zoom_render.hpp"

#include "base/worker_pool.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define ZARN_X86_RENDER 1
#else
#define ZARN_X86_RENDER 0
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#if ZARN_X86_RENDER
// GCC 12's AVX-512 intrinsics fill the unused source of an unmasked
// operation with a deliberately uninitialised vector, which its own
// uninitialised-use checks then report from inside the header (which of the
// two depends on the optimisation and sanitizer flags).
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include <cstring>

#define ZARN_TARGET_SSE41 __attribute__((target("sse4.1")))
#define ZARN_TARGET_AVX2 __attribute__((target("avx2")))
#define ZARN_TARGET_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace zarn {

namespace {

// --- Plain: one pixel at a time ---------------------------------------------

// A weighted channel sum made into an output byte. The 5 taken off before the
// division fades flat areas by one to five levels per pass, so the picture
// dies out unless the layers refresh it.
inline uint32_t fade_sum(uint32_t sum) {
    return sum > 5 ? (sum - 5) >> 8 : 0;
}

// The colour bytes of the weighted sum of four pixels. Red and blue are summed
// side by side in one word: the weights add up to at most 255, so each
// 16-bit sum stays below 65536 and never carries into its neighbour.
inline Pixel32 mix_pixels(const Pixel32* top, std::size_t width, uint32_t weights) {
    const uint32_t w0 = weights & 0xffu;
    const uint32_t w1 = (weights >> 8) & 0xffu;
    const uint32_t w2 = (weights >> 16) & 0xffu;
    const uint32_t w3 = weights >> 24;
    const Pixel32 tl = top[0];
    const Pixel32 tr = top[1];
    const Pixel32 bl = top[width];
    const Pixel32 br = top[width + 1];
    const uint32_t red_blue =
        w0 * (tl & 0xff00ffu) + w1 * (tr & 0xff00ffu) + w2 * (bl & 0xff00ffu) + w3 * (br & 0xff00ffu);
    const uint32_t green = w0 * ((tl >> 8) & 0xffu) + w1 * ((tr >> 8) & 0xffu) + w2 * ((bl >> 8) & 0xffu) +
                           w3 * ((br >> 8) & 0xffu);
    return fade_sum(red_blue >> 16) << 16 | fade_sum(green) << 8 | fade_sum(red_blue & 0xffffu);
}

// The vector code needs a frame of at least 2 x 2 and a transition that keeps
// the blended position between the two positions.
bool vector_friendly(uint32_t width, uint32_t height, int32_t transition) {
    return width >= 2 && height >= 2 && transition >= 0 && transition <= 65536;
}

// The comparison bound of one axis, for an unsigned comparison of positions:
// position p passes when 0 <= p < limit, a negative one being above every
// limit as an unsigned number. Limits beyond the int32 range (frames over 2^27
// pixels wide) admit every position >= 0.
uint32_t unsigned_limit(uint32_t size) {
    const int64_t limit = (static_cast<int64_t>(size) - 1) * 16;
    return static_cast<uint32_t>(limit < 0x80000000LL ? limit : 0x80000000LL);
}

constexpr int32_t kSafeBias = 0x40000000;

#if ZARN_X86_RENDER
// The same bound for a signed comparison of positions with their top bit
// flipped, for the units that have no unsigned comparison.
int32_t biased_limit(uint32_t size) {
    return static_cast<int32_t>(unsigned_limit(size) ^ 0x80000000u);
}

// --- SSE4.1: four positions at a time, one pixel per vector ---------------

struct Sse41Consts {
    __m128i sign;
    __m128i safe_bias;
    __m128i limit_x;
    __m128i limit_y;
    __m128i width;
    __m128i transition;
    __m128i fifteen;
    __m128i five;
    __m128i colour_mask;
};

// Blended positions of one axis: from + ((to - from) * transition) >> 16,
// with the 64-bit products of the even and the odd lanes.
ZARN_TARGET_SSE41 inline __m128i blend_axis_sse41(__m128i from, __m128i to, __m128i transition) {
    const __m128i difference = _mm_sub_epi32(to, from);
    const __m128i even = _mm_mul_epi32(difference, transition);
    const __m128i odd = _mm_mul_epi32(_mm_srli_epi64(difference, 32), transition);
    const __m128i step = _mm_blend_epi16(_mm_srli_epi64(even, 16), _mm_slli_epi64(odd, 16), 0xcc);
    return _mm_add_epi32(from, step);
}

// Weighted sum of one pixel's four neighbours, faded, in the low four words.
ZARN_TARGET_SSE41 inline __m128i mix_one_sse41(const Pixel32* top, std::size_t width, __m128i weights,
                                               int32_t lane, __m128i five) {
    const __m128i top_lane = _mm_set1_epi8(static_cast<char>(lane * 4));
    const __m128i pick_top =
        _mm_add_epi8(_mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0), top_lane);
    const __m128i pick_bottom =
        _mm_add_epi8(_mm_setr_epi8(2, 2, 2, 2, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0), top_lane);
    const __m128i weight_top = _mm_cvtepu8_epi16(_mm_shuffle_epi8(weights, pick_top));
    const __m128i weight_bottom = _mm_cvtepu8_epi16(_mm_shuffle_epi8(weights, pick_bottom));
    const __m128i upper = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)));
    const __m128i lower = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + width)));
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(upper, weight_top), _mm_mullo_epi16(lower, weight_bottom));
    sum = _mm_add_epi16(sum, _mm_shuffle_epi32(sum, 0x4e));
    return _mm_srli_epi16(_mm_subs_epu16(sum, five), 8);
}

// Renders four pixels and returns true, or returns false without writing
// anything when a position is too far out for the 32-bit blend.
ZARN_TARGET_SSE41 bool render_four_sse41(const Pixel32* source, Pixel32* destination, const FieldEntry* from,
                                         const FieldEntry* to, const uint32_t* weights, std::size_t width,
                                         const Sse41Consts& k) {
    const __m128 from_a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    const __m128 from_b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2)));
    const __m128 to_a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(to)));
    const __m128 to_b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(to + 2)));
    const __m128i from_x = _mm_castps_si128(_mm_shuffle_ps(from_a, from_b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i from_y = _mm_castps_si128(_mm_shuffle_ps(from_a, from_b, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i to_x = _mm_castps_si128(_mm_shuffle_ps(to_a, to_b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i to_y = _mm_castps_si128(_mm_shuffle_ps(to_a, to_b, _MM_SHUFFLE(3, 1, 3, 1)));

    const __m128i unsafe =
        _mm_or_si128(_mm_or_si128(_mm_add_epi32(from_x, k.safe_bias), _mm_add_epi32(from_y, k.safe_bias)),
                     _mm_or_si128(_mm_add_epi32(to_x, k.safe_bias), _mm_add_epi32(to_y, k.safe_bias)));
    if (_mm_movemask_ps(_mm_castsi128_ps(unsafe)) != 0) {
        return false;
    }
    const __m128i px = blend_axis_sse41(from_x, to_x, k.transition);
    const __m128i py = blend_axis_sse41(from_y, to_y, k.transition);
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(k.limit_x, _mm_xor_si128(px, k.sign)),
                                         _mm_cmpgt_epi32(k.limit_y, _mm_xor_si128(py, k.sign)));
    const __m128i base = _mm_and_si128(
        _mm_add_epi32(_mm_mullo_epi32(_mm_srai_epi32(py, 4), k.width), _mm_srai_epi32(px, 4)), inside);
    const __m128i index =
        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(px, k.fifteen), 4), _mm_and_si128(py, k.fifteen));

    alignas(16) int32_t offsets[4];
    alignas(16) int32_t indices[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(offsets), base);
    _mm_store_si128(reinterpret_cast<__m128i*>(indices), index);
    const __m128i packed = _mm_and_si128(
        _mm_setr_epi32(static_cast<int32_t>(weights[indices[0]]), static_cast<int32_t>(weights[indices[1]]),
                       static_cast<int32_t>(weights[indices[2]]), static_cast<int32_t>(weights[indices[3]])),
        inside);

    const __m128i mix0 = mix_one_sse41(source + offsets[0], width, packed, 0, k.five);
    const __m128i mix1 = mix_one_sse41(source + offsets[1], width, packed, 1, k.five);
    const __m128i mix2 = mix_one_sse41(source + offsets[2], width, packed, 2, k.five);
    const __m128i mix3 = mix_one_sse41(source + offsets[3], width, packed, 3, k.five);
    const __m128 low = _mm_castsi128_ps(_mm_packus_epi16(mix0, mix1));
    const __m128 high = _mm_castsi128_ps(_mm_packus_epi16(mix2, mix3));
    const __m128i colour = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));

    __m128i* out = reinterpret_cast<__m128i*>(destination);
    const __m128i kept = _mm_andnot_si128(k.colour_mask, _mm_loadu_si128(out));
    _mm_storeu_si128(out, _mm_or_si128(kept, _mm_and_si128(colour, k.colour_mask)));
    return true;
}

// --- AVX2: eight positions at a time, two pixels per vector ---------------

struct Avx2Consts {
    __m256i sign;
    __m256i safe_bias;
    __m256i limit_x;
    __m256i limit_y;
    __m256i width;
    __m256i transition;
    __m256i fifteen;
    __m256i five;
    __m256i colour_mask;
    __m256i pick_top;
    __m256i pick_bottom;
    __m256i unscramble;
};

// Differences below 2^15 in size (nearly all: the fields of a transition lie
// close together) make products that fit 32 bits, so one 32-bit multiply
// and an arithmetic shift give the same step as the 64-bit products.
ZARN_TARGET_AVX2 inline __m256i blend_axis_avx2(__m256i from, __m256i to, __m256i transition) {
    const __m256i difference = _mm256_sub_epi32(to, from);
    const __m256i biased = _mm256_add_epi32(difference, _mm256_set1_epi32(0x8000));
    if (_mm256_testz_si256(biased, _mm256_set1_epi32(static_cast<int32_t>(0xffff0000u)))) {
        return _mm256_add_epi32(from, _mm256_srai_epi32(_mm256_mullo_epi32(difference, transition), 16));
    }
    const __m256i even = _mm256_mul_epi32(difference, transition);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(difference, 32), transition);
    const __m256i step = _mm256_blend_epi32(_mm256_srli_epi64(even, 16), _mm256_slli_epi64(odd, 16), 0xaa);
    return _mm256_add_epi32(from, step);
}

// The faded sums of two pixels, each in both halves of its 128-bit lane.
// weights holds the packed weights of the two pixels in its dwords 0 and 1
// (after shifting by the caller), top_a and top_b their top-left neighbours.
ZARN_TARGET_AVX2 inline __m256i mix_two_avx2(const Pixel32* top_a, const Pixel32* top_b, std::size_t width,
                                             __m128i weights, const Avx2Consts& k) {
    const __m128i upper = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top_a)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top_b)));
    const __m128i lower =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top_a + width)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top_b + width)));
    const __m256i weight_top =
        _mm256_cvtepu8_epi16(_mm_shuffle_epi8(weights, _mm256_castsi256_si128(k.pick_top)));
    const __m256i weight_bottom =
        _mm256_cvtepu8_epi16(_mm_shuffle_epi8(weights, _mm256_castsi256_si128(k.pick_bottom)));
    __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(upper), weight_top),
                                   _mm256_mullo_epi16(_mm256_cvtepu8_epi16(lower), weight_bottom));
    sum = _mm256_add_epi16(sum, _mm256_shuffle_epi32(sum, 0x4e));
    return _mm256_srli_epi16(_mm256_subs_epu16(sum, k.five), 8);
}

// Eight pixels, or false as above.
ZARN_TARGET_AVX2 bool render_eight_avx2(const Pixel32* source, Pixel32* destination, const FieldEntry* from,
                                        const FieldEntry* to, const uint32_t* weights, std::size_t width,
                                        const Avx2Consts& k) {
    const __m256 from_a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    const __m256 from_b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4)));
    const __m256 to_a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(to)));
    const __m256 to_b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + 4)));
    // Lanes hold pixels 0 1 4 5 2 3 6 7 from here on.
    const __m256i from_x = _mm256_castps_si256(_mm256_shuffle_ps(from_a, from_b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i from_y = _mm256_castps_si256(_mm256_shuffle_ps(from_a, from_b, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i to_x = _mm256_castps_si256(_mm256_shuffle_ps(to_a, to_b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i to_y = _mm256_castps_si256(_mm256_shuffle_ps(to_a, to_b, _MM_SHUFFLE(3, 1, 3, 1)));

    const __m256i unsafe = _mm256_or_si256(
        _mm256_or_si256(_mm256_add_epi32(from_x, k.safe_bias), _mm256_add_epi32(from_y, k.safe_bias)),
        _mm256_or_si256(_mm256_add_epi32(to_x, k.safe_bias), _mm256_add_epi32(to_y, k.safe_bias)));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(unsafe)) != 0) {
        return false;
    }
    const __m256i px = blend_axis_avx2(from_x, to_x, k.transition);
    const __m256i py = blend_axis_avx2(from_y, to_y, k.transition);
    const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(k.limit_x, _mm256_xor_si256(px, k.sign)),
                                            _mm256_cmpgt_epi32(k.limit_y, _mm256_xor_si256(py, k.sign)));
    const __m256i base = _mm256_and_si256(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(py, 4), k.width), _mm256_srai_epi32(px, 4)),
        inside);
    const __m256i index = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(px, k.fifteen), 4),
                                          _mm256_and_si256(py, k.fifteen));
    const __m256i packed =
        _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(weights), index, 4), inside);

    alignas(32) int32_t offsets[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), base);
    const __m128i packed_low = _mm256_castsi256_si128(packed);       // pixels 0 1 4 5
    const __m128i packed_high = _mm256_extracti128_si256(packed, 1); // pixels 2 3 6 7
    const __m256i mix01 = mix_two_avx2(source + offsets[0], source + offsets[1], width, packed_low, k);
    const __m256i mix45 =
        mix_two_avx2(source + offsets[2], source + offsets[3], width, _mm_srli_si128(packed_low, 8), k);
    const __m256i mix23 = mix_two_avx2(source + offsets[4], source + offsets[5], width, packed_high, k);
    const __m256i mix67 =
        mix_two_avx2(source + offsets[6], source + offsets[7], width, _mm_srli_si128(packed_high, 8), k);
    // Dwords 0 0 2 2 | 1 1 3 3 and 4 4 6 6 | 5 5 7 7, merged and put in order.
    const __m256i first = _mm256_packus_epi16(mix01, mix23);
    const __m256i second = _mm256_packus_epi16(mix45, mix67);
    const __m256i colour = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(first, second, 0xaa), k.unscramble);

    __m256i* out = reinterpret_cast<__m256i*>(destination);
    const __m256i kept = _mm256_andnot_si256(k.colour_mask, _mm256_loadu_si256(out));
    _mm256_storeu_si256(out, _mm256_or_si256(kept, _mm256_and_si256(colour, k.colour_mask)));
    return true;
}

// --- AVX-512: sixteen pixels at a time, one pixel per dword ----------------
//
// The vectors keep one pixel per 32-bit lane all the way through, so the
// mixing is done for sixteen pixels at once instead of two: red and blue (and
// green and the fourth byte) stand in the two 16-bit halves of a lane, and
// each is multiplied by its weight in one 16-bit multiply, as the plain code
// does in its 32-bit word; sums of at most 255 x 255 fit those halves. The
// neighbours come in as pairs (top-left with top-right, bottom-left with
// bottom-right) by separate 64-bit loads: on the processors measured, a gather
// instruction took longer than the same loads made one by one.

struct Avx512Consts {
    __m512i safe_bias;
    __m512i limit_x;
    __m512i limit_y;
    __m512i width;
    __m512i transition;
    __m512i five;
    __m512i low_bytes;
    __m512i green_byte;
    __m512i pick_x;
    __m512i pick_y;
    __m512i low_byte_twice; // byte 0 of a lane into bytes 0 and 2, bytes 1 and 3 zeroed
    __m512i fifteen_twice;  // 0x000f000f
    __m512i sixteen_twice;  // 0x00100010
    __m512i one;            // 1 in every 16-bit half
};

// As blend_axis_avx2, sixteen positions.
ZARN_TARGET_AVX512 inline __m512i blend_axis_avx512(__m512i from, __m512i to, __m512i transition) {
    const __m512i difference = _mm512_sub_epi32(to, from);
    const __m512i biased = _mm512_add_epi32(difference, _mm512_set1_epi32(0x8000));
    if (_mm512_test_epi32_mask(biased, _mm512_set1_epi32(static_cast<int32_t>(0xffff0000u))) == 0) {
        return _mm512_add_epi32(from, _mm512_srai_epi32(_mm512_mullo_epi32(difference, transition), 16));
    }
    const __m512i even = _mm512_mul_epi32(difference, transition);
    const __m512i odd = _mm512_mul_epi32(_mm512_srli_epi64(difference, 32), transition);
    return _mm512_add_epi32(
        from, _mm512_mask_blend_epi32(0xaaaa, _mm512_srli_epi64(even, 16), _mm512_slli_epi64(odd, 16)));
}

// The two neighbours side by side in a row at two offsets, as two 64-bit
// halves.
ZARN_TARGET_AVX512 inline __m128i load_pair_avx512(const Pixel32* row, const int32_t* offsets) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[0])),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[1])));
}

// The same for eight offsets: neighbour pairs of eight pixels, in order.
ZARN_TARGET_AVX512 inline __m512i load_pairs_avx512(const Pixel32* row, const int32_t* offsets) {
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(load_pair_avx512(row, offsets)),
                                                load_pair_avx512(row, offsets + 2), 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(load_pair_avx512(row, offsets + 4)),
                                                 load_pair_avx512(row, offsets + 6), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// Sixteen pixels, or false as above.
ZARN_TARGET_AVX512 bool render_sixteen_avx512(const Pixel32* source, Pixel32* destination,
                                              const FieldEntry* from, const FieldEntry* to,
                                              const uint32_t* /*weights*/, std::size_t width,
                                              const Avx512Consts& k) {
    const __m512i from_a = _mm512_loadu_si512(from);
    const __m512i from_b = _mm512_loadu_si512(from + 8);
    const __m512i to_a = _mm512_loadu_si512(to);
    const __m512i to_b = _mm512_loadu_si512(to + 8);
    const __m512i from_x = _mm512_permutex2var_epi32(from_a, k.pick_x, from_b);
    const __m512i from_y = _mm512_permutex2var_epi32(from_a, k.pick_y, from_b);
    const __m512i to_x = _mm512_permutex2var_epi32(to_a, k.pick_x, to_b);
    const __m512i to_y = _mm512_permutex2var_epi32(to_a, k.pick_y, to_b);

    const __m512i unsafe = _mm512_or_si512(
        _mm512_or_si512(_mm512_add_epi32(from_x, k.safe_bias), _mm512_add_epi32(from_y, k.safe_bias)),
        _mm512_or_si512(_mm512_add_epi32(to_x, k.safe_bias), _mm512_add_epi32(to_y, k.safe_bias)));
    if (_mm512_cmplt_epi32_mask(unsafe, _mm512_setzero_si512()) != 0) {
        return false;
    }
    const __m512i px = blend_axis_avx512(from_x, to_x, k.transition);
    const __m512i py = blend_axis_avx512(from_y, to_y, k.transition);
    const __mmask16 inside = static_cast<__mmask16>(_mm512_cmplt_epu32_mask(px, k.limit_x) &
                                                    _mm512_cmplt_epu32_mask(py, k.limit_y));
    const __m512i base = _mm512_maskz_add_epi32(inside, _mm512_mullo_epi32(_mm512_srai_epi32(py, 4), k.width),
                                                _mm512_srai_epi32(px, 4));
    // The four weights of each pixel, each in both 16-bit halves of its lane:
    // (16 - fx)(16 - fy), fx (16 - fy), (16 - fx) fy and fx fy, less one
    // unless 0, exactly the bytes zoom_weights_build packs into the table the
    // other renderers read. Computing them takes a few multiplies where
    // gathering them from the table took longer than the rest of the
    // arithmetic. Outside the frame fy and 16 - fy are 0, so all four are.
    const __m512i fx = _mm512_and_si512(_mm512_shuffle_epi8(px, k.low_byte_twice), k.fifteen_twice);
    const __m512i fy =
        _mm512_maskz_and_epi32(inside, _mm512_shuffle_epi8(py, k.low_byte_twice), k.fifteen_twice);
    const __m512i gx = _mm512_sub_epi32(k.sixteen_twice, fx);
    const __m512i gy = _mm512_maskz_sub_epi32(inside, k.sixteen_twice, fy);
    const __m512i weight[4] = {_mm512_subs_epu16(_mm512_mullo_epi16(gx, gy), k.one),
                               _mm512_subs_epu16(_mm512_mullo_epi16(fx, gy), k.one),
                               _mm512_subs_epu16(_mm512_mullo_epi16(gx, fy), k.one),
                               _mm512_subs_epu16(_mm512_mullo_epi16(fx, fy), k.one)};

    // A position outside reads the first pixels with weights 0. pick_x and
    // pick_y part the pairs into left and right neighbours as they part the
    // field entries into x and y.
    alignas(64) int32_t offsets[16];
    _mm512_store_si512(offsets, base);
    const __m512i top_low = load_pairs_avx512(source, offsets);
    const __m512i top_high = load_pairs_avx512(source, offsets + 8);
    const __m512i bottom_low = load_pairs_avx512(source + width, offsets);
    const __m512i bottom_high = load_pairs_avx512(source + width, offsets + 8);
    const __m512i neighbours[4] = {_mm512_permutex2var_epi32(top_low, k.pick_x, top_high),
                                   _mm512_permutex2var_epi32(top_low, k.pick_y, top_high),
                                   _mm512_permutex2var_epi32(bottom_low, k.pick_x, bottom_high),
                                   _mm512_permutex2var_epi32(bottom_low, k.pick_y, bottom_high)};
    __m512i red_blue = _mm512_setzero_si512();
    __m512i green = _mm512_setzero_si512();
    for (int n = 0; n < 4; ++n) {
        const __m512i& pixel = neighbours[n];
        red_blue =
            _mm512_add_epi16(red_blue, _mm512_mullo_epi16(_mm512_and_si512(pixel, k.low_bytes), weight[n]));
        green = _mm512_add_epi16(green, _mm512_mullo_epi16(_mm512_srli_epi16(pixel, 8), weight[n]));
    }
    // fade_sum of every half: the subtraction saturates at 0, then the high
    // byte is the result; green's is already where it belongs in the pixel.
    const __m512i faded_red_blue = _mm512_srli_epi16(_mm512_subs_epu16(red_blue, k.five), 8);
    const __m512i faded_green = _mm512_subs_epu16(green, k.five);
    const __m512i colour = _mm512_ternarylogic_epi32(faded_red_blue, faded_green, k.green_byte, 0xf8);
    // Only the three colour bytes are written; the fourth keeps what it had.
    _mm512_mask_storeu_epi8(destination, 0x7777777777777777ULL, colour);
    return true;
}
#endif // ZARN_X86_RENDER

#if defined(__wasm_simd128__)
// --- WebAssembly SIMD: four pixels at a time, one pixel per lane ----------
//
// The blend and the bounds as in the SSE4.1 path, with WebAssembly's
// instructions: the 64-bit products of the 32-bit differences (extended
// multiplies), unsigned comparisons. Then, as in the AVX-512 path, each
// 32-bit lane holds one pixel all the way through: red and blue (and green
// and the fourth byte) stand in the two 16-bit halves of a lane and are
// multiplied by the weight in both halves, so a neighbour of four pixels
// costs two 16-bit multiplies. The weights are read one lane at a time
// (there is no gather), and so are the neighbour pairs, 64 bits a load.

struct WasmConsts {
    v128_t safe_bias;
    v128_t limit_x;
    v128_t limit_y;
    v128_t width;
    v128_t transition;
    v128_t fifteen;
    v128_t five;
    v128_t low_bytes;      // 0x00ff00ff: red and blue, or green and the fourth byte
    v128_t green_byte;     // 0x0000ff00
    v128_t colour_mask;    // 0x00ffffff
    v128_t pick_weight[4]; // weight byte n of each lane's packed weights, in both halves
};

// Differences below 2^15 in size (nearly all, as in the AVX2 path) make
// products that fit 32 bits: one 32-bit multiply and an arithmetic shift.
inline v128_t blend_axis_wasm(v128_t from, v128_t to, v128_t transition) {
    const v128_t difference = wasm_i32x4_sub(to, from);
    const v128_t biased = wasm_i32x4_add(difference, wasm_i32x4_splat(0x8000));
    if (!wasm_v128_any_true(wasm_v128_and(biased, wasm_i32x4_splat(static_cast<int32_t>(0xffff0000u))))) {
        return wasm_i32x4_add(from, wasm_i32x4_shr(wasm_i32x4_mul(difference, transition), 16));
    }
    const v128_t low = wasm_i64x2_shr(wasm_i64x2_extmul_low_i32x4(difference, transition), 16);
    const v128_t high = wasm_i64x2_shr(wasm_i64x2_extmul_high_i32x4(difference, transition), 16);
    return wasm_i32x4_add(from, wasm_i32x4_shuffle(low, high, 0, 2, 4, 6));
}

// The neighbour pairs (left, right) of the pixels of lanes First and
// First + 1, 64 bits each, from the row at offset row of their top-left.
template <int First> inline v128_t load_pairs_wasm(const Pixel32* source, std::size_t row, v128_t base) {
    const auto a = static_cast<uint32_t>(wasm_i32x4_extract_lane(base, First));
    const auto b = static_cast<uint32_t>(wasm_i32x4_extract_lane(base, First + 1));
    return wasm_v128_load64_lane(source + row + b, wasm_v128_load64_zero(source + row + a), 1);
}

// Four pixels, or false without writing when a position is too far out.
bool render_four_wasm(const Pixel32* source, Pixel32* destination, const FieldEntry* from,
                      const FieldEntry* to, const uint32_t* weights, std::size_t width, const WasmConsts& k) {
    const v128_t from_a = wasm_v128_load(from);
    const v128_t from_b = wasm_v128_load(from + 2);
    const v128_t to_a = wasm_v128_load(to);
    const v128_t to_b = wasm_v128_load(to + 2);
    const v128_t from_x = wasm_i32x4_shuffle(from_a, from_b, 0, 2, 4, 6);
    const v128_t from_y = wasm_i32x4_shuffle(from_a, from_b, 1, 3, 5, 7);
    const v128_t to_x = wasm_i32x4_shuffle(to_a, to_b, 0, 2, 4, 6);
    const v128_t to_y = wasm_i32x4_shuffle(to_a, to_b, 1, 3, 5, 7);
    const v128_t unsafe =
        wasm_v128_or(wasm_v128_or(wasm_i32x4_add(from_x, k.safe_bias), wasm_i32x4_add(from_y, k.safe_bias)),
                     wasm_v128_or(wasm_i32x4_add(to_x, k.safe_bias), wasm_i32x4_add(to_y, k.safe_bias)));
    if (wasm_i32x4_bitmask(unsafe) != 0) {
        return false;
    }
    const v128_t px = blend_axis_wasm(from_x, to_x, k.transition);
    const v128_t py = blend_axis_wasm(from_y, to_y, k.transition);
    const v128_t inside = wasm_v128_and(wasm_u32x4_lt(px, k.limit_x), wasm_u32x4_lt(py, k.limit_y));
    const v128_t base = wasm_v128_and(
        wasm_i32x4_add(wasm_i32x4_mul(wasm_i32x4_shr(py, 4), k.width), wasm_i32x4_shr(px, 4)), inside);
    const v128_t index =
        wasm_v128_or(wasm_i32x4_shl(wasm_v128_and(px, k.fifteen), 4), wasm_v128_and(py, k.fifteen));
    // A position outside reads the first pixels with weights 0, as above.
    const v128_t packed =
        wasm_v128_and(wasm_i32x4_make(static_cast<int32_t>(weights[wasm_u32x4_extract_lane(index, 0)]),
                                      static_cast<int32_t>(weights[wasm_u32x4_extract_lane(index, 1)]),
                                      static_cast<int32_t>(weights[wasm_u32x4_extract_lane(index, 2)]),
                                      static_cast<int32_t>(weights[wasm_u32x4_extract_lane(index, 3)])),
                      inside);

    const v128_t top_low = load_pairs_wasm<0>(source, 0, base);
    const v128_t top_high = load_pairs_wasm<2>(source, 0, base);
    const v128_t bottom_low = load_pairs_wasm<0>(source, width, base);
    const v128_t bottom_high = load_pairs_wasm<2>(source, width, base);
    const v128_t neighbours[4] = {wasm_i32x4_shuffle(top_low, top_high, 0, 2, 4, 6),
                                  wasm_i32x4_shuffle(top_low, top_high, 1, 3, 5, 7),
                                  wasm_i32x4_shuffle(bottom_low, bottom_high, 0, 2, 4, 6),
                                  wasm_i32x4_shuffle(bottom_low, bottom_high, 1, 3, 5, 7)};
    v128_t red_blue = wasm_i32x4_splat(0);
    v128_t green = wasm_i32x4_splat(0);
    for (int n = 0; n < 4; ++n) {
        const v128_t weight = wasm_i8x16_swizzle(packed, k.pick_weight[n]);
        red_blue =
            wasm_i16x8_add(red_blue, wasm_i16x8_mul(wasm_v128_and(neighbours[n], k.low_bytes), weight));
        green = wasm_i16x8_add(
            green, wasm_i16x8_mul(wasm_v128_and(wasm_u32x4_shr(neighbours[n], 8), k.low_bytes), weight));
    }
    // fade_sum of every half: the subtraction saturates at 0, then the high
    // byte is the result; green's is already where it belongs in the pixel.
    const v128_t faded_red_blue = wasm_u16x8_shr(wasm_u16x8_sub_sat(red_blue, k.five), 8);
    const v128_t faded_green = wasm_v128_and(wasm_u16x8_sub_sat(green, k.five), k.green_byte);
    const v128_t colour = wasm_v128_or(faded_red_blue, faded_green);
    const v128_t kept = wasm_v128_andnot(wasm_v128_load(destination), k.colour_mask);
    wasm_v128_store(destination, wasm_v128_or(kept, colour));
    return true;
}
#endif // __wasm_simd128__

} // namespace

void zoom_clear_corners(uint32_t width, uint32_t height, Pixel32* source) {
    const std::size_t row = width;
    const std::size_t count = row * height;
    if (count == 0) {
        return;
    }
    source[0] = 0;
    source[row - 1] = 0;
    source[count - row] = 0;
    source[count - 1] = 0;
}

void zoom_render_span(uint32_t width, uint32_t height, const Pixel32* source, Pixel32* destination,
                      const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                      const uint32_t* weights, std::size_t first, std::size_t end) {
    const std::size_t row = width;
    // A top-left source pixel is never in the last column or row, so its
    // three neighbours always lie inside the frame.
    const int64_t limit_x = (static_cast<int64_t>(width) - 1) * 16;
    const int64_t limit_y = (static_cast<int64_t>(height) - 1) * 16;
    for (std::size_t p = first; p < end; ++p) {
        const int64_t px = zoom_blend_position(from_field[p].x, to_field[p].x, transition);
        const int64_t py = zoom_blend_position(from_field[p].y, to_field[p].y, transition);
        const Pixel32 alpha = destination[p] & 0xff000000u;
        if (px < 0 || px >= limit_x || py < 0 || py >= limit_y) {
            // Outside: all weights zero, which is black. Nothing is read, so a
            // frame of one row or column is never read beyond its end.
            destination[p] = alpha;
            continue;
        }
        const Pixel32* top =
            source + static_cast<std::size_t>(py >> 4) * row + static_cast<std::size_t>(px >> 4);
        const uint32_t c = weights[(px & 15) * 16 + (py & 15)];
        destination[p] = alpha | mix_pixels(top, row, c);
    }
}

void zoom_render(uint32_t width, uint32_t height, Pixel32* source, Pixel32* destination,
                 const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                 const uint32_t* weights) {
    zoom_clear_corners(width, height, source);
    zoom_render_span(width, height, source, destination, from_field, to_field, transition, weights, 0,
                     static_cast<std::size_t>(width) * height);
}

namespace {

struct RenderJob {
    ZoomSpanRoutine span;
    uint32_t width;
    uint32_t height;
    const Pixel32* source;
    Pixel32* destination;
    const FieldEntry* from;
    const FieldEntry* to;
    int32_t transition;
    const uint32_t* weights;
};

void render_band(void* context, int32_t band, int32_t band_count) {
    const auto* job = static_cast<const RenderJob*>(context);
    const std::size_t row = job->width;
    const auto first = static_cast<std::size_t>(band_start(job->height, band, band_count)) * row;
    const auto end = static_cast<std::size_t>(band_start(job->height, band + 1, band_count)) * row;
    job->span(job->width, job->height, job->source, job->destination, job->from, job->to, job->transition,
              job->weights, first, end);
}

} // namespace

void zoom_render_shared(WorkerPool* workers, ZoomSpanRoutine span, uint32_t width, uint32_t height,
                        Pixel32* source, Pixel32* destination, const FieldEntry* from_field,
                        const FieldEntry* to_field, int32_t transition, const uint32_t* weights) {
    zoom_clear_corners(width, height, source);
    RenderJob job{span, width, height, source, destination, from_field, to_field, transition, weights};
    worker_pool_run(workers, render_band, &job);
}

namespace {

// The one driver of every vector span: blocks of Block pixels through the
// vector routine, a block it refuses and the pixels after the last whole block
// through the plain code, and a frame or a transition the vector code does
// not take (see vector_friendly) wholly through the plain code. Inlined into
// each span, so it runs with that span's instruction set and its block
// routine is inlined too. Settle runs before any plain code (see
// leave_wide_vectors).
template <std::size_t Block, typename Consts,
          bool (*RenderBlock)(const Pixel32*, Pixel32*, const FieldEntry*, const FieldEntry*, const uint32_t*,
                              std::size_t, const Consts&),
          void (*Settle)()>
[[gnu::always_inline]] inline void
drive_span(const Consts& k, uint32_t width, uint32_t height, const Pixel32* source, Pixel32* destination,
           const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
           const uint32_t* weights, std::size_t first, std::size_t end) {
    if (!vector_friendly(width, height, transition)) {
        zoom_render_span(width, height, source, destination, from_field, to_field, transition, weights, first,
                         end);
        return;
    }
    std::size_t p = first;
    for (; p + Block <= end; p += Block) {
        if (!RenderBlock(source, destination + p, from_field + p, to_field + p, weights, width, k)) {
            Settle();
            zoom_render_span(width, height, source, destination, from_field, to_field, transition, weights, p,
                             p + Block);
        }
    }
    Settle();
    zoom_render_span(width, height, source, destination, from_field, to_field, transition, weights, p, end);
}

inline void keep_vectors() {}

#if ZARN_X86_RENDER
// The AVX2 and AVX-512 spans leave through a jump into the plain code, where
// GCC puts no vzeroupper. Upper vector halves left dirty make every later
// SSE instruction of the thread (the flash pass, memcpy, the plain code
// here) several times slower on the processors measured: a band of the
// flash pass on the worker thread took four times as long after a zoom band.
ZARN_TARGET_AVX2 inline void leave_wide_vectors() {
    _mm256_zeroupper();
}
#endif

} // namespace

#if ZARN_X86_RENDER
ZARN_TARGET_SSE41 void zoom_render_span_sse41(uint32_t width, uint32_t height, const Pixel32* source,
                                              Pixel32* destination, const FieldEntry* from_field,
                                              const FieldEntry* to_field, int32_t transition,
                                              const uint32_t* weights, std::size_t first, std::size_t end) {
    const Sse41Consts k{_mm_set1_epi32(INT32_MIN),
                        _mm_set1_epi32(kSafeBias),
                        _mm_set1_epi32(biased_limit(width)),
                        _mm_set1_epi32(biased_limit(height)),
                        _mm_set1_epi32(static_cast<int32_t>(width)),
                        _mm_set1_epi32(transition),
                        _mm_set1_epi32(15),
                        _mm_set1_epi16(5),
                        _mm_set1_epi32(0x00ffffff)};
    drive_span<4, Sse41Consts, render_four_sse41, keep_vectors>(
        k, width, height, source, destination, from_field, to_field, transition, weights, first, end);
}

ZARN_TARGET_AVX2 void zoom_render_span_avx2(uint32_t width, uint32_t height, const Pixel32* source,
                                            Pixel32* destination, const FieldEntry* from_field,
                                            const FieldEntry* to_field, int32_t transition,
                                            const uint32_t* weights, std::size_t first, std::size_t end) {
    // The weight bytes of a pixel pair, each repeated over the four channels
    // of the neighbour it applies to: bytes 0 and 1 (top-left, top-right) of
    // the first and the second pixel, then bytes 2 and 3 (the bottom row).
    const Avx2Consts k{_mm256_set1_epi32(INT32_MIN),
                       _mm256_set1_epi32(kSafeBias),
                       _mm256_set1_epi32(biased_limit(width)),
                       _mm256_set1_epi32(biased_limit(height)),
                       _mm256_set1_epi32(static_cast<int32_t>(width)),
                       _mm256_set1_epi32(transition),
                       _mm256_set1_epi32(15),
                       _mm256_set1_epi16(5),
                       _mm256_set1_epi32(0x00ffffff),
                       _mm256_castsi128_si256(_mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 4, 4, 4, 4, 5, 5, 5, 5)),
                       _mm256_castsi128_si256(_mm_setr_epi8(2, 2, 2, 2, 3, 3, 3, 3, 6, 6, 6, 6, 7, 7, 7, 7)),
                       _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7)};
    drive_span<8, Avx2Consts, render_eight_avx2, leave_wide_vectors>(
        k, width, height, source, destination, from_field, to_field, transition, weights, first, end);
}

ZARN_TARGET_AVX512 void zoom_render_span_avx512(uint32_t width, uint32_t height, const Pixel32* source,
                                                Pixel32* destination, const FieldEntry* from_field,
                                                const FieldEntry* to_field, int32_t transition,
                                                const uint32_t* weights, std::size_t first, std::size_t end) {
    // pick_x and pick_y take the x and the y of sixteen field entries held in
    // two vectors; low_byte_twice copies a position's low byte (its fraction
    // and more) into both 16-bit halves of its lane.
    const Avx512Consts k{_mm512_set1_epi32(kSafeBias),
                         _mm512_set1_epi32(static_cast<int32_t>(unsigned_limit(width))),
                         _mm512_set1_epi32(static_cast<int32_t>(unsigned_limit(height))),
                         _mm512_set1_epi32(static_cast<int32_t>(width)),
                         _mm512_set1_epi32(transition),
                         _mm512_set1_epi16(5),
                         _mm512_set1_epi32(0x00ff00ff),
                         _mm512_set1_epi32(0x0000ff00),
                         _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30),
                         _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31),
                         _mm512_broadcast_i32x4(_mm_setr_epi8(0, -128, 0, -128, 4, -128, 4, -128, 8, -128, 8,
                                                              -128, 12, -128, 12, -128)),
                         _mm512_set1_epi32(0x000f000f),
                         _mm512_set1_epi32(0x00100010),
                         _mm512_set1_epi16(1)};
    drive_span<16, Avx512Consts, render_sixteen_avx512, leave_wide_vectors>(
        k, width, height, source, destination, from_field, to_field, transition, weights, first, end);
}
#endif // ZARN_X86_RENDER

#if defined(__wasm_simd128__)
void zoom_render_span_wasm(uint32_t width, uint32_t height, const Pixel32* source, Pixel32* destination,
                           const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                           const uint32_t* weights, std::size_t first, std::size_t end) {
    // pick_weight[n] takes byte n of each lane into both 16-bit halves of the
    // lane (a swizzle index of 16 or more gives 0).
    const auto pick = [](int n) {
        return wasm_i8x16_make(static_cast<int8_t>(n), 16, static_cast<int8_t>(n), 16,
                               static_cast<int8_t>(4 + n), 16, static_cast<int8_t>(4 + n), 16,
                               static_cast<int8_t>(8 + n), 16, static_cast<int8_t>(8 + n), 16,
                               static_cast<int8_t>(12 + n), 16, static_cast<int8_t>(12 + n), 16);
    };
    const WasmConsts k{wasm_i32x4_splat(kSafeBias),
                       wasm_i32x4_splat(static_cast<int32_t>(unsigned_limit(width))),
                       wasm_i32x4_splat(static_cast<int32_t>(unsigned_limit(height))),
                       wasm_i32x4_splat(static_cast<int32_t>(width)),
                       wasm_i32x4_splat(transition),
                       wasm_i32x4_splat(15),
                       wasm_i16x8_splat(5),
                       wasm_i32x4_splat(0x00ff00ff),
                       wasm_i32x4_splat(0x0000ff00),
                       wasm_i32x4_splat(0x00ffffff),
                       {pick(0), pick(1), pick(2), pick(3)}};
    drive_span<4, WasmConsts, render_four_wasm, keep_vectors>(
        k, width, height, source, destination, from_field, to_field, transition, weights, first, end);
}
#endif

// The whole pass of a vector renderer: the corners as the plain renderer
// clears them, then every pixel. It runs no vector instruction of its own.
template <ZoomSpanRoutine Span>
void whole_pass(uint32_t width, uint32_t height, Pixel32* source, Pixel32* destination,
                const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                const uint32_t* weights) {
    zoom_clear_corners(width, height, source);
    Span(width, height, source, destination, from_field, to_field, transition, weights, 0,
         static_cast<std::size_t>(width) * height);
}

namespace {

// Filled once, at the first question: plain first, fastest last.
struct RendererTable {
    ZoomRenderer entries[4];
    int32_t count;
};

RendererTable detect_renderers() {
    RendererTable table{};
    table.entries[table.count++] = ZoomRenderer{"plain", zoom_render, zoom_render_span};
#if defined(__wasm_simd128__)
    table.entries[table.count++] =
        ZoomRenderer{"wasm-simd128", whole_pass<zoom_render_span_wasm>, zoom_render_span_wasm};
#endif
#if ZARN_X86_RENDER
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse4.1")) {
        table.entries[table.count++] =
            ZoomRenderer{"sse4.1", whole_pass<zoom_render_span_sse41>, zoom_render_span_sse41};
    }
    if (__builtin_cpu_supports("avx2")) {
        table.entries[table.count++] =
            ZoomRenderer{"avx2", whole_pass<zoom_render_span_avx2>, zoom_render_span_avx2};
    }
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
        table.entries[table.count++] =
            ZoomRenderer{"avx512", whole_pass<zoom_render_span_avx512>, zoom_render_span_avx512};
    }
#endif
    return table;
}

const RendererTable& renderer_table() {
    static const RendererTable table = detect_renderers();
    return table;
}

} // namespace

const ZoomRenderer* zoom_renderers(int32_t* count) {
    const RendererTable& table = renderer_table();
    *count = table.count;
    return table.entries;
}

const ZoomRenderer& zoom_renderer_fastest() {
    const RendererTable& table = renderer_table();
    return table.entries[table.count - 1];
}

const ZoomRenderer* zoom_renderer_of(ZoomRoutine routine) {
    const RendererTable& table = renderer_table();
    for (int32_t i = 0; i < table.count; ++i) {
        if (table.entries[i].render == routine) {
            return &table.entries[i];
        }
    }
    return nullptr;
}

} // namespace zarn
