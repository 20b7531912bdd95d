/* The plug-in interface of the kpl-zarn module, as a host music player sees it.
 *
 * A host loads kpl-zarn.so, looks up KPLVIS_GetInterface, calls it with
 * selector 0 and then drives the visualiser through the routines of the
 * HostInterface record it gets back. All calls must come from one thread, one
 * at a time, and never from inside another call into the module.
 *
 * Plain C, stable ABI: the field order and widths below are the contract.
 * On a 64-bit platform the pointer fields are pointer-sized and the constant
 * fields 32-bit integers, laid out with the platform's natural alignment.
 */
#ifndef ZARN_KPLVIS_H
#define ZARN_KPLVIS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The host's audio for one frame. The module reads only these three fields
 * (a host's own record may carry more after them) and never writes to it.
 * channels[c] points to sample_count floats, full scale at +-1.0. */
typedef struct SampleBlock {
    uint32_t sample_count;  /* samples per channel in the block */
    uint32_t channel_count; /* channels pointed to by channels */
    const float* const* channels;
} SampleBlock;

/* Clears the module's state. The argument is ignored. Returns 1. */
typedef int32_t (*KplvisInitRoutine)(int32_t unused);

/* Frees the visualiser, if one exists. Safe without a render before it. */
typedef void (*KplvisDeinitRoutine)(void);

/* Draws one frame into buffer: width x height 32-bit pixels (red in bits
 * 16..23, green 8..15, blue 0..7), rows top to bottom without gaps; the buffer
 * stays the host's. block may be NULL (silence); only its first 512 samples of
 * the first two channels are used, a single channel feeds both. The last
 * argument is ignored. Returns 1 when the frame was written, 0 when it was not
 * (NULL buffer, width or height below 1, a frame beyond the limits of zarn.h:
 * more than 16384 pixels a side or 8192 x 4320 in all, or out of memory);
 * after a 0 the buffer is untouched and the next call tries again. Nothing is
 * allocated for a frame beyond the limits. */
typedef int32_t (*KplvisRenderRoutine)(uint32_t* buffer, int32_t width, int32_t height,
                                       const SampleBlock* block, int32_t unused);

/* Not provided by this module: the field is always NULL. */
typedef void (*KplvisReservedRoutine)(void);

/* Asks the next frame for a zoom mode change. Each call before a frame
 * counts one step further: n calls request mode n (1..10); the eleventh
 * cancels the request. Returns the count after this call (1..11). Both
 * arguments are ignored. */
typedef int32_t (*KplvisForceModeRoutine)(int32_t unused_a, int32_t unused_b);

/* The module's description, static and constant for the module's lifetime. */
typedef struct HostInterface {
    int32_t header;                         /* always 1 */
    const char* display_name;               /* "Zarn" */
    int32_t sample_window;                  /* 512: samples per channel a frame uses */
    int32_t reserved_a;                     /* 0 */
    int32_t reserved_b;                     /* 0 */
    KplvisInitRoutine init;                 /* call once before the first render */
    KplvisDeinitRoutine deinit;             /* call after the last render */
    KplvisRenderRoutine render;             /* once per video frame */
    KplvisReservedRoutine reserved_routine; /* NULL */
    KplvisForceModeRoutine force_mode;      /* between frames */
} HostInterface;

/* The module's only exported function. Returns the module's HostInterface
 * for selector 0 and NULL for any other selector; the second argument is
 * ignored. The record is owned by the module and must not be changed. */
const HostInterface* KPLVIS_GetInterface(int32_t selector, int32_t unused);

/* The type of KPLVIS_GetInterface, for a host that looks it up by name. */
typedef const HostInterface* (*KplvisGetInterfaceRoutine)(int32_t selector, int32_t unused);

#ifdef __cplusplus
}
#endif

#endif /* ZARN_KPLVIS_H */
