/* Zarn embedding API: create a visualiser engine, feed it audio, get frames.
 *
 * Plain C, stable ABI. All functions are safe to call with the arguments
 * documented; none of them throws, prints or exits. One engine must be used
 * by one thread at a time; the engine also shares a little process-wide
 * state (a random generator and the fractal's colour walk) with every other
 * engine in the process, so render from one thread in all.
 */
#ifndef ZARN_ZARN_H
#define ZARN_ZARN_H

#include <stdint.h>

/* In C++ the functions are declared noexcept: none of them ever throws. */
#if defined(__cplusplus)
#define ZARN_NOEXCEPT noexcept
#else
#define ZARN_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zarn_engine zarn_engine;

/* A new engine for frames of width x height pixels (each at least 1).
 * seed selects the random pool: the same seed, audio and calls give the same
 * frames. Returns NULL on a bad or too large size, or when memory runs out.
 * The caller owns the engine and frees it with zarn_destroy. */
zarn_engine* zarn_create(int32_t width, int32_t height, uint32_t seed) ZARN_NOEXCEPT;

/* Frees the engine and everything it owns. NULL is ignored. */
void zarn_destroy(zarn_engine* engine) ZARN_NOEXCEPT;

/* Changes the frame size. Returns 0 on success; on a bad size or when memory
 * runs out it returns nonzero and the engine keeps its old size. */
int zarn_resize(zarn_engine* engine, int32_t width, int32_t height) ZARN_NOEXCEPT;

/* Renders one frame. channels[c][i] for c < channel_count and
 * i < sample_count are samples at full scale +-1.0; they are converted and
 * limited to 512 samples per channel exactly as the plug-in module does
 * (channels may be NULL and counts may be 0: the frame is drawn from silence).
 * forced_mode 0 is no request, 1..10 request a zoom mode change as the host's
 * force-mode button would. out receives width*height pixels (32-bit values,
 * red in bits 16..23, green 8..15, blue 0..7), all written; the caller owns it.
 * Returns 0 on success and nonzero on bad arguments (NULL engine or out,
 * forced_mode outside 0..10) or when the engine cannot render. */
int zarn_render(zarn_engine* engine, const float* const* channels, uint32_t channel_count,
                uint32_t sample_count, int32_t forced_mode, uint32_t* out) ZARN_NOEXCEPT;

/* Sets how many threads render the engine's frames: 1 (the default) renders
 * on the calling thread alone; n from 2 to 64 keeps n - 1 worker threads,
 * owned by the engine, that share the zoom, its field computation and the
 * final pass by rows with the calling thread. Frames are byte-for-byte the
 * same whatever n. The workers wait idle between frames and are stopped by
 * the next call or by zarn_destroy. Returns 0 on success; nonzero for a NULL
 * engine, n outside 1..64, or when the threads cannot be started (the engine
 * then keeps the threads it had). */
int zarn_set_threads(zarn_engine* engine, int32_t n) ZARN_NOEXCEPT;

/* One published parameter. */
typedef struct zarn_param_info {
    const char* name; /* as published; owned by the engine */
    int32_t kind;     /* 0 Int, 1 Float, 2 Bool */
    int32_t writable; /* 1 or 0 */
    double value, minimum, maximum, step;
} zarn_param_info;

/* Number of parameter groups; 0 for a NULL engine. */
int32_t zarn_param_group_count(const zarn_engine* engine) ZARN_NOEXCEPT;

/* Name of a group, owned by the engine; NULL when out of range. */
const char* zarn_param_group_name(const zarn_engine* engine, int32_t group) ZARN_NOEXCEPT;

/* Number of entries of a group, empty ones included; 0 when out of range. */
int32_t zarn_param_count(const zarn_engine* engine, int32_t group) ZARN_NOEXCEPT;

/* Fills *info with entry index of group (values widened to double whatever
 * the kind) and returns 0; nonzero when out of range, the entry is empty or
 * info is NULL. */
int zarn_param_get(const zarn_engine* engine, int32_t group, int32_t index,
                   zarn_param_info* info) ZARN_NOEXCEPT;

/* Finds the parameter by group name and parameter name, stores the value
 * converted to the parameter's kind and tells its owner. Returns 0 on success
 * and nonzero for a NULL argument, unknown names or a read-only parameter.
 * Like the engine, it neither clamps nor refuses values outside the published
 * range. The conversion: Float takes the nearest float; Int truncates toward
 * zero, a NaN giving 0 and a value beyond the 32-bit range the nearest end of
 * that range; Bool is 1 for any nonzero value and 0 for 0 or NaN. */
int zarn_param_set(zarn_engine* engine, const char* group, const char* name, double value) ZARN_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ZARN_ZARN_H */
