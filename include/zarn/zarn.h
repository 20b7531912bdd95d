/* Zarn embedding API: create a visualiser engine, feed it audio, get frames.
 *
 * Plain C with fixed-width types. None of the functions throws, prints or
 * exits; every pointer they return is owned by the library or the engine
 * unless a function says otherwise.
 *
 * Contents
 *   1. Export and language macros  how the functions are declared
 *   2. Versions                    the header compiled against, the library loaded
 *   3. ABI policy                  what a minor and a major version may change
 *   4. Threads and reproducibility which calls may run at the same time
 *   5. Results                     the status codes and their texts
 *   6. Engines                     create, resize, threads, destroy
 *   7. Rendering                   one frame from audio, packed or with a row pitch
 *   8. Parameters                  list, read and change the published settings
 *   9. Frame clock                 which samples make which frame, and when it is shown
 *  10. Looks                       how the engine hears the music and exposes its picture
 *  11. Defaults                    what the project's programs start with
 *  12. Choosing a look             the one answer to a name no look has
 *  13. Look files                  a look and parameters kept in a text file
 *  14. Faces                       parameters named as hosts name them, the force-mode button
 *  15. Sample timeline             a host's timed blocks of samples in, the frames due out
 */
#ifndef ZARN_ZARN_H
#define ZARN_ZARN_H

#include <stddef.h>
#include <stdint.h>

/* ---------------------------------------------------------------------------
 * 1. Export and language macros
 * ------------------------------------------------------------------------- */

/* ZARN_API marks every function the shared library exports. The library is
 * built with hidden visibility, so a function without it would not be seen. */
#if defined(__GNUC__) || defined(__clang__)
#define ZARN_API __attribute__((visibility("default")))
#else
#define ZARN_API
#endif

/* In C++ the functions are declared noexcept: none of them ever throws. */
#if defined(__cplusplus)
#define ZARN_NOEXCEPT noexcept
#else
#define ZARN_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * 2. Versions
 *
 * The macros give the version of this header; zarn_version() and
 * zarn_version_string() give the version of the library actually loaded. An
 * embedder that loads the library at run time checks that the majors agree
 * and that the library's minor is at least the header's.
 * ------------------------------------------------------------------------- */

#define ZARN_VERSION_MAJOR 0
#define ZARN_VERSION_MINOR 4
#define ZARN_VERSION_PATCH 0

/* Packs a version into one number that orders as versions do: major in bits
 * 16 and up, minor in bits 8..15, patch in bits 0..7. */
#define ZARN_MAKE_VERSION(major, minor, patch)                                                               \
    (((uint32_t)(major) << 16) | ((uint32_t)(minor) << 8) | (uint32_t)(patch))

/* This header's version, packed as zarn_version() returns it. */
#define ZARN_VERSION_NUMBER ZARN_MAKE_VERSION(ZARN_VERSION_MAJOR, ZARN_VERSION_MINOR, ZARN_VERSION_PATCH)

/* This header's version as text, "major.minor.patch". Built from the three
 * numbers so the text can never disagree with them. */
#define ZARN_STRINGIFY_(x) #x
#define ZARN_XSTRINGIFY_(x) ZARN_STRINGIFY_(x)
#define ZARN_VERSION_STRING                                                                                  \
    ZARN_XSTRINGIFY_(ZARN_VERSION_MAJOR)                                                                     \
    "." ZARN_XSTRINGIFY_(ZARN_VERSION_MINOR) "." ZARN_XSTRINGIFY_(ZARN_VERSION_PATCH)

/* The loaded library's version, packed as ZARN_MAKE_VERSION packs it.
 * Needs no engine; any thread, any time. */
ZARN_API uint32_t zarn_version(void) ZARN_NOEXCEPT;

/* The loaded library's version as "major.minor.patch": a static string,
 * never NULL, never to be freed. Needs no engine; any thread, any time. */
ZARN_API const char* zarn_version_string(void) ZARN_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * 3. ABI policy
 *
 * Within one major version the library stays binary compatible: a program
 * built against 0.2 runs with any later 0.x library. A minor version may add
 * functions, result codes, parameter kinds and other enum values; it never
 * changes the signature or the documented behaviour of an existing function,
 * the value of an existing constant, or the layout of a struct
 * (zarn_param_info is frozen for the whole major version). So that new codes
 * never surprise a caller, treat any nonzero result as a failure and print
 * it with zarn_result_text. A patch version only fixes faults. A major version
 * may change anything and renames the shared library (its soname carries the
 * major).
 *
 * The limits (ZARN_MAX_SIDE, ZARN_MAX_PIXELS, ZARN_MAX_FPS, ZARN_MAX_THREADS)
 * are constants like any other. The first three came with 0.4: from then on
 * zarn_create and zarn_resize refuse a frame beyond them at once, with the
 * result they always gave for a frame too large (NULL, ZARN_BAD_SIZE), where
 * 0.3 tried to allocate it and failed only when memory ran out.
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * 4. Threads and reproducibility
 *
 * One engine must be used by one thread at a time: calls on the same engine
 * need no lock of the library's but must not overlap. Different engines share
 * nothing and may render on different threads at the same time. The functions
 * that take no engine (versions, zarn_result_text) may be called from any
 * thread at any time.
 *
 * Every engine keeps all of its state to itself, the random generator and the
 * fractal's colour walk included, and starts them as a freshly loaded library
 * would. So the same seed, audio and calls give the same frames, whether the
 * engines run one after another, interleaved, or on different threads, and
 * whatever else the process does. (The plug-in module kpl-zarn differs: like
 * the players it is made for expect, its engines continue one process-wide
 * generator and colour walk, so a second life there goes on from the first.)
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * 5. Results
 *
 * The functions that can fail return a zarn_result; ZARN_OK is 0, so a caller
 * that tests for nonzero keeps working. The enum is as large as an int32_t.
 * ------------------------------------------------------------------------- */

typedef enum zarn_result {
    ZARN_OK = 0,
    /* A NULL pointer where one is needed, or a number outside its documented
     * range (a thread count, a forced mode, a row pitch, an index, a
     * parameter's value). */
    ZARN_INVALID_ARGUMENT = 1,
    /* A frame width or height below 1, or a frame beyond ZARN_MAX_SIDE or
     * ZARN_MAX_PIXELS. */
    ZARN_BAD_SIZE = 2,
    /* Memory ran out; the engine is as it was before the call. */
    ZARN_OUT_OF_MEMORY = 3,
    /* Worker threads could not be started (the system refused a thread or
     * memory ran out); the engine keeps the threads it had. */
    ZARN_NO_THREADS = 4,
    /* No parameter by that group and name, or an empty entry of a group. */
    ZARN_NOT_FOUND = 5,
    /* The parameter is published for reading only. */
    ZARN_READ_ONLY = 6,
    /* No look by that name (zarn_set_look). Since 0.3. */
    ZARN_UNKNOWN_LOOK = 7,
    /* A file could not be read: missing, a folder, not allowed, or larger
     * than its kind may be (zarn_load_look_file). Since 0.4. */
    ZARN_UNREADABLE = 8,
    /* Not a result: keeps the enum int32_t-sized whatever the compiler's
     * options for enums. */
    ZARN_RESULT_FORCE_INT32_ = 0x7FFFFFFF
} zarn_result;

/* A short English description of result, for messages and logs: a static
 * string, never NULL, never to be freed. A code this library does not know
 * (from a newer header, say) gives a text that says so. Any thread. */
ZARN_API const char* zarn_result_text(int result) ZARN_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * 6. Engines
 * ------------------------------------------------------------------------- */

typedef struct zarn_engine zarn_engine;

/* The largest frame an engine draws: at most ZARN_MAX_SIDE pixels a side and
 * ZARN_MAX_PIXELS in all. The pixels are those of 8192 x 4320, the larger of
 * the two 8K frames (cinema's; television's 7680 x 4320 is within it), for
 * which an engine holds about 1.8 GB; no screen or video in common use is
 * larger, and a larger engine would take minutes to fail where memory is
 * short. The side, twice 8192, leaves room for tall and wide strips within
 * those pixels. Since 0.4. */
#define ZARN_MAX_SIDE 16384
#define ZARN_MAX_PIXELS 35389440 /* 8192 x 4320 */

/* A new engine for frames of width x height pixels (each at least 1, within
 * ZARN_MAX_SIDE and ZARN_MAX_PIXELS). seed selects the random pool: the same
 * seed, audio and calls give the same frames (see the shared state in
 * section 4). Returns NULL at once for a size beyond the limits, and NULL
 * when memory runs out. The caller owns the engine and frees it with
 * zarn_destroy. */
ZARN_API zarn_engine* zarn_create(int32_t width, int32_t height, uint32_t seed) ZARN_NOEXCEPT;

/* Frees the engine and everything it owns, its worker threads included, and
 * invalidates every string it handed out. NULL is ignored. */
ZARN_API void zarn_destroy(zarn_engine* engine) ZARN_NOEXCEPT;

/* Changes the frame size; the next frames have the new size.
 * Returns ZARN_OK; ZARN_INVALID_ARGUMENT for a NULL engine; ZARN_BAD_SIZE,
 * before allocating anything, for a size below 1 or beyond the limits that
 * zarn_create refuses; ZARN_OUT_OF_MEMORY when what the new size
 * needs (its frames, a fresh fractal layer) cannot be allocated. On failure
 * the engine keeps its old size, frames and picture state. */
ZARN_API zarn_result zarn_resize(zarn_engine* engine, int32_t width, int32_t height) ZARN_NOEXCEPT;

/* The most threads an engine renders with (zarn_set_threads). Since 0.3. */
#define ZARN_MAX_THREADS 64

/* Sets how many threads render the engine's frames: 1 (the default) renders
 * on the calling thread alone; n from 2 to ZARN_MAX_THREADS keeps n - 1 worker threads,
 * owned by the engine, that share the zoom, its field computation and the
 * final pass by rows with the calling thread. Frames are byte-for-byte the
 * same whatever n. The workers wait idle between frames and are stopped by
 * the next call or by zarn_destroy.
 * Returns ZARN_OK; ZARN_INVALID_ARGUMENT for a NULL engine or n outside
 * 1..ZARN_MAX_THREADS; ZARN_NO_THREADS when the threads cannot be started (the engine then
 * keeps the threads it had). */
ZARN_API zarn_result zarn_set_threads(zarn_engine* engine, int32_t n) ZARN_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * 7. Rendering
 *
 * A pixel is a 32-bit value, red in bits 16..23, green 8..15, blue 0..7 (the
 * top byte is 0). Audio is given as channels[c][i] for c < channel_count and
 * i < sample_count, samples at full scale +-1.0; it is converted and limited
 * to ZARN_SAMPLE_WINDOW samples per channel exactly as the plug-in module
 * does. channels may be NULL and the counts 0: the frame is then drawn from
 * silence.
 * ------------------------------------------------------------------------- */

/* The most samples of each channel one frame is drawn from; a frame given
 * more uses the first ZARN_SAMPLE_WINDOW. Since 0.3. */
#define ZARN_SAMPLE_WINDOW 512

/* forced_mode values: no request, or 1..ZARN_FORCED_MODE_LIMIT to request a
 * zoom mode change as the host's force-mode button would. */
enum { ZARN_FORCED_MODE_NONE = 0, ZARN_FORCED_MODE_LIMIT = 10 };

/* Renders one frame into out, width*height pixels packed row after row; every
 * pixel is written, nothing beyond. The caller owns out; the engine does not
 * keep it after the call.
 * Returns ZARN_OK; ZARN_INVALID_ARGUMENT for a NULL engine or out, or
 * forced_mode outside 0..ZARN_FORCED_MODE_LIMIT (nothing is drawn then). */
ZARN_API zarn_result zarn_render(zarn_engine* engine, const float* const* channels, uint32_t channel_count,
                                 uint32_t sample_count, int32_t forced_mode, uint32_t* out) ZARN_NOEXCEPT;

/* Renders the same frame zarn_render would, into a caller's image whose rows
 * lie pitch_bytes apart (a texture, a video frame, a canvas). Row y starts
 * at (uint8_t*)out + y * pitch_bytes; the width*4 bytes of each row are
 * written and the bytes between rows are left as they were. out must be
 * aligned to 4 bytes and pitch_bytes a multiple of 4, at least width*4: each
 * row then starts on a whole pixel. Bottom-up images (a negative pitch) are
 * not accepted. The caller owns out; the engine does not keep it.
 * Returns ZARN_OK; ZARN_INVALID_ARGUMENT for a NULL engine or out, a
 * misaligned out, a pitch that is too small, negative or not a multiple of 4,
 * or forced_mode outside 0..ZARN_FORCED_MODE_LIMIT (nothing is drawn then). */
ZARN_API zarn_result zarn_render_strided(zarn_engine* engine, const float* const* channels,
                                         uint32_t channel_count, uint32_t sample_count, int32_t forced_mode,
                                         void* out, int32_t pitch_bytes) ZARN_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * 8. Parameters
 *
 * The engine publishes its settings in named groups; an entry of a group may
 * be empty (a spacer in a host's settings panel). The list is fixed for the
 * engine's life; names and pointers stay valid until zarn_destroy.
 *
 * Ranges (since 0.4). A writable parameter's value always lies in its
 * published range, minimum to maximum inclusive, whatever the engine does,
 * and zarn_param_set takes exactly the values of that range: so a control
 * built from zarn_param_get fits every value it will show. A Bool is
 * published as 0 .. 1 with step 1. "Particule System"/"FX Mode" is published
 * as 0 .. 8, wider than the engine's own record of it (1 .. 3), because the
 * engine starts it at 0 and itself moves it among 0 .. 8 on beats: 0, 1 and
 * 2 are its kinds of burst (anywhere, from a side, a fountain), 3 to 8 launch
 * none. The step is a hint for controls, not a rule. A read-only value is a
 * measurement: its range is the scale it is published on, which it may
 * leave ("Sound Speed" reaches 4, the detections fall below 0 between beats).
 * ------------------------------------------------------------------------- */

/* The kinds of zarn_param_info.kind. */
typedef enum zarn_param_kind {
    ZARN_PARAM_INT = 0,
    ZARN_PARAM_FLOAT = 1,
    ZARN_PARAM_BOOL = 2
} zarn_param_kind;

/* One published parameter. The layout is frozen within a major version. */
typedef struct zarn_param_info {
    const char* name; /* as published; owned by the engine */
    int32_t kind;     /* a zarn_param_kind */
    int32_t writable; /* 1 or 0 */
    double value, minimum, maximum, step;
} zarn_param_info;

/* Number of parameter groups; 0 for a NULL engine. */
ZARN_API int32_t zarn_param_group_count(const zarn_engine* engine) ZARN_NOEXCEPT;

/* Name of a group, owned by the engine; NULL for a NULL engine or a group
 * outside 0..count-1. */
ZARN_API const char* zarn_param_group_name(const zarn_engine* engine, int32_t group) ZARN_NOEXCEPT;

/* Number of entries of a group, empty ones included; 0 for a NULL engine or
 * a group out of range. */
ZARN_API int32_t zarn_param_count(const zarn_engine* engine, int32_t group) ZARN_NOEXCEPT;

/* Fills *info with entry index of group, values widened to double whatever
 * the kind. info is the caller's; the name it receives is the engine's.
 * Returns ZARN_OK; ZARN_INVALID_ARGUMENT for a NULL engine or info, or a
 * group or index out of range; ZARN_NOT_FOUND for an empty entry. On failure
 * *info is left as it was. */
ZARN_API zarn_result zarn_param_get(const zarn_engine* engine, int32_t group, int32_t index,
                                    zarn_param_info* info) ZARN_NOEXCEPT;

/* Finds the parameter by group name and parameter name (exact, case
 * sensitive), stores the value converted to the parameter's kind and tells
 * its owner, so it takes effect from the next frame; no look overrides it
 * afterwards (see Looks). The value must lie in the published range (see
 * Ranges above). The conversion: Float takes the nearest float; Int
 * truncates toward zero; Bool is 1 for any nonzero value.
 * Returns ZARN_OK; ZARN_INVALID_ARGUMENT for a NULL engine, group or name, or
 * a value outside the published range or NaN (since 0.4; before, any value
 * was stored); ZARN_NOT_FOUND when no group has a parameter of that name;
 * ZARN_READ_ONLY for a parameter published for reading only. Nothing is
 * stored on failure. */
ZARN_API zarn_result zarn_param_set(zarn_engine* engine, const char* group, const char* name,
                                    double value) ZARN_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * 9. Frame clock
 *
 * Which samples of a stream make which frame, in integers only, so that every
 * program that embeds the engine draws the same frames from the same audio:
 * frame i of a stream at rate samples a second, shown fps_num/fps_den times a
 * second, is drawn from the ZARN_SAMPLE_WINDOW samples (or the fewer that
 * remain) starting at floor(i x rate x fps_den / fps_num), counted from the
 * stream's first sample, and is shown from i x fps_den / fps_num seconds on.
 * Integer frame rates have fps_den 1; 30000/1001 is NTSC's 29.97.
 *
 * The arithmetic is exact for every argument: products are taken in 128 bits.
 * Each function returns -1 for a rate, fps_num or fps_den below 1, a negative
 * index, count or time, or a result beyond INT64_MAX. None needs an engine;
 * any thread, any time. Since 0.3.
 * ------------------------------------------------------------------------- */

/* The highest frame rate the project's programs draw at, and the highest an
 * embedder should offer: 1000 frames a second, beyond every common display's
 * refresh rate. There a frame moves on by 44 to 48 samples at 44.1 and
 * 48 kHz, under a tenth of the ZARN_SAMPLE_WINDOW samples it hears, and
 * frames any closer would hear nearly the same sound. The functions of this
 * section compute at any rate. Since 0.4. */
#define ZARN_MAX_FPS 1000

/* The first sample of frame index: floor(index x rate x fps_den / fps_num). */
ZARN_API int64_t zarn_frame_first_sample(int32_t rate, int32_t fps_num, int32_t fps_den,
                                         int64_t index) ZARN_NOEXCEPT;

/* The frames a stream of sample_count samples lasts, the last one drawn from
 * the samples that remain: ceil(sample_count x fps_num / (rate x fps_den)),
 * the number of frames whose first sample lies in the stream. */
ZARN_API int64_t zarn_frame_count(int32_t rate, int32_t fps_num, int32_t fps_den,
                                  int64_t sample_count) ZARN_NOEXCEPT;

/* When frame index starts to be shown, in nanoseconds from the stream's
 * start: floor(index x 10^9 x fps_den / fps_num). */
ZARN_API int64_t zarn_frame_time_ns(int32_t fps_num, int32_t fps_den, int64_t index) ZARN_NOEXCEPT;

/* The frame on screen at time_ns nanoseconds from the stream's start:
 * floor(time_ns x fps_num / (10^9 x fps_den)). */
ZARN_API int64_t zarn_frame_at_time_ns(int32_t fps_num, int32_t fps_den, int64_t time_ns) ZARN_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * 10. Looks
 *
 * A look is how an engine hears the music and exposes the picture it shows:
 * it brings each frame's audio to a steady level before the engine hears it
 * (the engine judges loudness against the loudest it has ever heard, so a
 * loud intro would leave a song dark), and chooses each frame's screen
 * brightness and beat-flash strength from the picture it showed and the
 * music's loudness (dim in silence, never blown out). It hears the music's
 * onsets itself: the engine hears each onset's frame raised, so its beats land
 * on the music's, and the frame shown swells a little in light (within the
 * limits of a flash) and jolts with it. The frame shown goes out through a
 * tone curve that rolls its highlights off toward white instead of clipping
 * them. The engine's own frames, from which the picture feeds back, are never
 * touched, and a look is as
 * deterministic as the engine: the same audio, calls and look give the same
 * frames on every machine and thread count.
 *
 * "exact" changes nothing: the engine's picture byte for byte. Engines start
 * with it; the zarn command, its windows, the GStreamer element, the VLC
 * module, the MLT filter and the web page start with ZARN_DEFAULT_LOOK.
 * While a look other than exact is set it draws each frame with a screen
 * brightness and flash intensity that are a multiple of "Screen Brightness"
 * and "Flash Intensity" of "Bright Flash" as set through zarn_param_set. In
 * place of "Max Number of Particules", "Fireworks Largest Bombs", "Fireworks
 * Smallest Bombs" and "FX Mode" of "Particule System" it draws with values of
 * its own (a capacity for the frame's size and the music's loudness, lives of
 * a few seconds, a kind of burst that draws), but
 * only for those the engine was never given through zarn_param_set: a
 * parameter set there, even to its default, is the caller's, through any later
 * zarn_set_look and zarn_resize, and no look overrides it. A look lends these
 * values to the frame and writes no parameter: every one reads back as it was
 * set, or as the engine itself moved it (it picks a new "FX Mode" now and
 * then). Since 0.3.
 * ------------------------------------------------------------------------- */

/* The look engines start with, and the look the project's own programs start with. */
#define ZARN_EXACT_LOOK "exact"
#define ZARN_DEFAULT_LOOK "balanced"

/* How many looks there are; index 0 is "exact". Any thread, any time. */
ZARN_API int32_t zarn_look_count(void) ZARN_NOEXCEPT;

/* The name of look index (a static string), or NULL for an index outside
 * 0..zarn_look_count()-1. */
ZARN_API const char* zarn_look_name(int32_t index) ZARN_NOEXCEPT;

/* One line on what look index gives (a static string, English), or NULL for
 * an index out of range. */
ZARN_API const char* zarn_look_summary(int32_t index) ZARN_NOEXCEPT;

/* Sets the engine's look by name (exact, case sensitive), from the next frame.
 * Set before the engine's first frame (a new engine, the first look a face
 * sets), a look starts afresh: that frame is its first. Set on an engine that
 * has drawn, it changes the picture without a flash: a look that follows
 * another takes over the music's level, the exposure and the glow the other
 * reached and moves from there to its own at its own pace; one that follows
 * exact starts from exact's picture (no adjustment, no glow). "exact" itself
 * is the engine's own picture, so changing to it is immediate. Setting the
 * look an engine already has changes nothing. Returns ZARN_OK; ZARN_INVALID_ARGUMENT for a
 * NULL engine or name; ZARN_UNKNOWN_LOOK for a name no look has, and
 * ZARN_OUT_OF_MEMORY when the look's own buffers (a few hundred kilobytes,
 * made once per engine) cannot be had; the engine then keeps its look. */
ZARN_API zarn_result zarn_set_look(zarn_engine* engine, const char* name) ZARN_NOEXCEPT;

/* The name of the engine's look (a static string); NULL for a NULL engine. */
ZARN_API const char* zarn_get_look(const zarn_engine* engine) ZARN_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * 11. Defaults
 *
 * What the project's programs (the zarn command, the GStreamer element, the
 * VLC module, the MLT filter, the page) start with when they are told
 * nothing, so that the same music gives the same frames in every one of them.
 * An embedder is free to choose otherwise. Since 0.4.
 * ------------------------------------------------------------------------- */

/* The seed they give zarn_create. */
#define ZARN_DEFAULT_SEED 1
/* The frame size, 720p. */
#define ZARN_DEFAULT_WIDTH 1280
#define ZARN_DEFAULT_HEIGHT 720
/* Frames a second. */
#define ZARN_DEFAULT_FPS 30
/* The seconds of music an engine hears unseen before the first frame shown,
 * with every look but exact: long enough for a look to settle on the music's
 * level. With exact there is none: its frames are the engine's own, from the
 * first sample on. */
#define ZARN_DEFAULT_PREROLL_SECONDS 10
/* The most seconds a warm start (the engine hearing a clip's beginning
 * before its first frame) hears, whatever pre-roll is asked. */
#define ZARN_LONGEST_WARM_START_SECONDS 60
/* The number of threads: 0 stands for one a core, at most ZARN_MAX_THREADS
 * (zarn_set_threads itself takes the count, 1 and up). */
#define ZARN_DEFAULT_THREADS 0

/* ---------------------------------------------------------------------------
 * 12. Choosing a look
 *
 * A look named by a person (a property, an option, a line of a project file)
 * may be misspelt or come from a newer version. Every face answers it the
 * same way: it draws with ZARN_DEFAULT_LOOK and says so in one line on its
 * host's own channel (a warning on the bus, the log, the console). Since 0.4.
 * ------------------------------------------------------------------------- */

/* The look to draw with for name: name itself when a look has it (exact, case
 * sensitive), else ZARN_DEFAULT_LOOK; a static string, never NULL.
 * For a name no look has (NULL and "" included) it writes into message one
 * line, without a newline, naming it and the looks:
 *   no look 'vivid' (the looks: exact, balanced, ...); drawing with balanced
 * The name is shown as zarn_shown_text shows it. For a look's name message
 * receives "". message is the caller's, message_size bytes (NULL with 0 to
 * ask nothing); the line is cut to fit and always ends in a NUL when
 * message_size is at least 1. Any thread, any time. */
ZARN_API const char* zarn_look_or_default(const char* name, char* message, size_t message_size) ZARN_NOEXCEPT;

/* Writes into out text as a message shows it: in single quotes, every byte
 * that is not printable UTF-8 (a control character, DEL, a C1 control, a
 * bidirectional override, a byte of no valid character) as \xNN and a
 * backslash as \\; a text of more than 60 characters is cut there and ends in
 * "..." and its length in bytes, " (100000 bytes)". A name from outside may
 * hold anything, and a terminal obeys the escape sequences it is sent.
 * text is length bytes (it may hold NUL; NULL with 0 is the empty text). out
 * is the caller's, out_size bytes; the text is cut to fit and always ends in
 * a NUL when out_size is at least 1.
 * Returns the length of the whole shown text, NUL not counted, as snprintf
 * does: out held it all when that is below out_size. Any thread, any time. */
ZARN_API size_t zarn_shown_text(const char* text, size_t length, char* out, size_t out_size) ZARN_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * 13. Look files
 *
 * A look file keeps a person's choices: a look and parameters. It is text
 * of one "KEY = VALUE" a line; blank lines and everything from a '#' on are
 * ignored, and so is a UTF-8 byte-order mark at its start. The keys are
 * "look" (a look's name; ZARN_DEFAULT_LOOK when absent) and the engine's
 * parameters as GROUP/NAME ("Bright Flash/Flash Intensity = 120"), a later
 * line of a parameter overriding an earlier one. A value is read as
 * zarn_param_parse reads it and must lie in the published range. Since 0.4.
 * ------------------------------------------------------------------------- */

/* The most bytes a look file may hold: a person's choices fill a few hundred,
 * and a file of many more (a device, a file named by mistake) is refused
 * before it fills memory. */
#define ZARN_LOOK_FILE_LIMIT (1024 * 1024)

/* Reads the text of a parameter's value for a parameter of kind (a
 * zarn_param_kind) into *value: a Bool is true, on, yes or 1, or false, off,
 * no or 0; an Int decimal digits with an optional '-'; a Float a plain decimal
 * number ("2.5", "-1e-3", "+.5", not "0x10", "inf" or blanks) that a float
 * holds without becoming 0 or infinite. text is length bytes. The range is
 * not checked here. Returns ZARN_OK; ZARN_INVALID_ARGUMENT for a NULL text
 * or value, an unknown kind or a text that is no value of the kind (then
 * *value is left as it was). Any thread, any time. */
ZARN_API zarn_result zarn_param_parse(int32_t kind, const char* text, size_t length,
                                      double* value) ZARN_NOEXCEPT;

/* Reads a look file's text, length bytes (at most ZARN_LOOK_FILE_LIMIT), and
 * checks it whole; then sets its look on the engine (as zarn_set_look) and
 * its parameters (as zarn_param_set), in the file's order. file_name, which
 * may be NULL, is only for the message, which shows it as given. On failure the engine is unchanged
 * and error receives one line, "FILE:LINE: reason" (or "line LINE: reason"
 * without a file name; the reason alone for the whole text), such as
 *   mine.look:3: the value is outside the range 0 .. 300
 * with what the line holds shown as zarn_shown_text shows it. error is the
 * caller's, error_size bytes (NULL with 0 to ask nothing); the line is cut to
 * fit and always ends in a NUL when error_size is at least 1; it receives ""
 * on success.
 * Returns ZARN_OK; ZARN_INVALID_ARGUMENT for a NULL engine or text, a text
 * larger than ZARN_LOOK_FILE_LIMIT, a line with no '=', a key that is neither
 * look nor GROUP/NAME, or a value that is not of its parameter's kind or lies
 * outside its range; ZARN_UNKNOWN_LOOK for a look no look has; ZARN_NOT_FOUND
 * for a GROUP/NAME no parameter has; ZARN_READ_ONLY for a parameter published
 * for reading only; ZARN_OUT_OF_MEMORY when memory runs out. */
ZARN_API zarn_result zarn_load_look(zarn_engine* engine, const char* text, size_t length,
                                    const char* file_name, char* error, size_t error_size) ZARN_NOEXCEPT;

/* Reads the look file at path (a file name as fopen takes it) and loads it as
 * zarn_load_look does, its refusals naming path (escaped as zarn_shown_text
 * escapes, never cut). The file is read whole on
 * the calling thread, at most ZARN_LOOK_FILE_LIMIT bytes of it.
 * Returns what zarn_load_look returns, and ZARN_UNREADABLE for a file that
 * cannot be opened or read (a missing file, a folder, no permission) or holds
 * more than ZARN_LOOK_FILE_LIMIT bytes, error then saying so, such as
 *   cannot read the look file 'mine.look': No such file or directory
 * ZARN_INVALID_ARGUMENT for a NULL engine or path. The engine is unchanged
 * on failure. */
ZARN_API zarn_result zarn_load_look_file(zarn_engine* engine, const char* path, char* error,
                                         size_t error_size) ZARN_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * 14. Faces
 *
 * What a face on a host (an element, a filter, a module) needs to show the
 * engine's settings as that host's own: the writable parameters one after
 * another, their names in the host's style, and the force-mode button's
 * count. Since 0.4.
 * ------------------------------------------------------------------------- */

/* Fills *info with the index-th writable parameter of the engine, counting
 * those of every group in the order published, and *group_name with its
 * group's name (owned by the engine). engine may be NULL for the parameters
 * of an engine as zarn_create makes it, with their defaults, which a face
 * needs before it has an engine (to publish its host's settings): the names
 * are then the library's, valid while it is loaded; any thread, any time.
 * info and group_name are the caller's.
 * Returns ZARN_OK; ZARN_NOT_FOUND for an index at or past the number of
 * writable parameters (so a loop from 0 ends there); ZARN_INVALID_ARGUMENT
 * for a NULL info or group_name or a negative index; ZARN_OUT_OF_MEMORY when
 * a NULL engine's stand-in cannot be made. On failure nothing is written. */
ZARN_API zarn_result zarn_writable_param(const zarn_engine* engine, int32_t index, zarn_param_info* info,
                                         const char** group_name) ZARN_NOEXCEPT;

/* zarn_param_joined_name flags: a host whose names must begin with a letter
 * (GObject's properties) has a leading word that starts with a digit swapped
 * with the next: "3D Tentacles" gives tentacles-3d, not 3d-tentacles. */
enum { ZARN_NAME_PLAIN = 0, ZARN_NAME_LETTER_FIRST = 1 };

/* Writes into out the words of group and then name (runs of ASCII letters and
 * digits; everything else parts them) in lower case joined by separator:
 * "Bright Flash", "Flash Intensity" and '_' give bright_flash_flash_intensity.
 * flags is ZARN_NAME_PLAIN or ZARN_NAME_LETTER_FIRST. out is the caller's,
 * out_size bytes (NULL with 0 to ask the length); the name is cut to fit and
 * always ends in a NUL when out_size is at least 1.
 * Returns the length of the whole name, NUL not counted, as snprintf does;
 * 0 for a NULL group or name. Any thread, any time. */
ZARN_API size_t zarn_param_joined_name(const char* group, const char* name, char separator, int32_t flags,
                                       char* out, size_t out_size) ZARN_NOEXCEPT;

/* The forced mode for the next frame (see zarn_render) after presses more
 * presses of the host's force-mode button, from forced_mode: the button counts
 * 1, 2, ... ZARN_FORCED_MODE_LIMIT presses, and one more is no request again,
 * so (forced_mode + presses) modulo ZARN_FORCED_MODE_LIMIT + 1.
 * Returns -1 for forced_mode outside 0..ZARN_FORCED_MODE_LIMIT or a negative
 * presses. Any thread, any time. */
ZARN_API int32_t zarn_forced_mode_press(int32_t forced_mode, int64_t presses) ZARN_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * 15. Sample timeline
 *
 * The frame clock of section 9 over a stream that a host hands over in timed
 * blocks (a media framework's buffers, a player's audio callbacks): the
 * timeline keeps the samples that frames still need, numbers the frames from
 * the stream's start time and says which one is due next, with its window.
 * Frame i is drawn from the samples zarn_frame_first_sample gives, counted
 * from the first sample since the timeline started, and is shown at the start
 * time plus zarn_frame_time_ns(i).
 *
 * Times are nanoseconds on the host's own clock; a negative time is unknown.
 * A block whose time strays from where the samples before it end by at most
 * ZARN_TIMELINE_TOLERANCE_NS follows on from them (hosts round their times);
 * one further away, earlier or later, starts the timeline again at its own
 * time, at frame 0. A block of unknown time follows on, or is dropped while
 * the timeline has no start time (after creation or a reset without one).
 *
 * A timeline holds up to ZARN_TIMELINE_SECONDS of samples from the next
 * frame's first one (at rates up to 768 kHz; above, as many samples as
 * 768 kHz would give; at least two windows at any rate). A caller that falls
 * further behind loses frames: the next frame becomes the first that starts
 * within the last quarter of that hold, and the frame reports how many were
 * skipped. A caller that must not lose any adds at most zarn_timeline_room
 * samples at a time and takes the frames due in between.
 *
 * The memory is allocated once, by zarn_timeline_create; nothing after it
 * allocates. A timeline is used by one thread at a time, like an engine; the
 * frames it fills are the caller's. Since 0.4.
 * ------------------------------------------------------------------------- */

typedef struct zarn_timeline zarn_timeline;

/* Times that stray from the sample count by up to 40 ms, a frame at 25 fps,
 * are the host's rounding; a pause, a seek or a lost buffer strays further. */
#define ZARN_TIMELINE_TOLERANCE_NS 40000000

/* The seconds of samples a timeline holds ahead of its next frame. */
#define ZARN_TIMELINE_SECONDS 4

/* A time the host does not know (any negative time is taken as unknown). */
#define ZARN_TIMELINE_UNKNOWN_TIME (-1)

/* The sample formats zarn_timeline_add reads: interleaved 32-bit floats at
 * full scale +-1.0, or interleaved signed 16-bit integers, scaled by 1/32768
 * (-32768 is -1.0), as the zarn command reads a 16-bit file. Both in the
 * machine's byte order. */
typedef enum zarn_sample_format { ZARN_SAMPLES_F32 = 0, ZARN_SAMPLES_S16 = 1 } zarn_sample_format;

/* The frame due next, as zarn_timeline_next fills it: caller-owned, about
 * 4 KB. The layout is frozen within a major version. */
typedef struct zarn_timeline_frame {
    int64_t index;          /* the frame's number since the timeline started */
    int64_t time_ns;        /* when it is shown, on the host's clock */
    int64_t duration_ns;    /* until the frame after it is shown */
    int64_t skipped;        /* frames passed over just before it: the caller fell behind */
    uint32_t channel_count; /* 1 or 2, the channels the timeline keeps */
    uint32_t sample_count;  /* ZARN_SAMPLE_WINDOW, or fewer for the last frames of a drained stream */
    /* The window, channel c in samples[c], as zarn_render takes it:
     * const float* channels[2] = {frame.samples[0], frame.samples[1]}. */
    float samples[2][ZARN_SAMPLE_WINDOW];
} zarn_timeline_frame;

/* A new timeline for blocks of channels interleaved channels at rate samples
 * a second, of which it keeps the first two (a host's front left and right),
 * drawn at fps_num/fps_den frames a second. It has no start time: the first
 * block with a time starts it. Returns NULL for a rate, channel count, fps_num
 * or fps_den below 1, and when memory runs out (it holds
 * ZARN_TIMELINE_SECONDS of two channels at most: 1.5 MB at 48 kHz). The caller
 * owns the timeline and frees it with zarn_timeline_destroy. */
ZARN_API zarn_timeline* zarn_timeline_create(int32_t rate, uint32_t channels, int32_t fps_num,
                                             int32_t fps_den) ZARN_NOEXCEPT;

/* Frees the timeline. NULL is ignored. */
ZARN_API void zarn_timeline_destroy(zarn_timeline* timeline) ZARN_NOEXCEPT;

/* Appends count samples a channel, read from samples (count x the creation's
 * channels values, interleaved, in format), the first shown at time_ns or
 * ZARN_TIMELINE_UNKNOWN_TIME; samples NULL appends count samples of silence.
 * The caller keeps samples. A time beyond the tolerance starts the timeline
 * again first, and more than the timeline holds skips frames (see above).
 * Returns ZARN_OK; ZARN_INVALID_ARGUMENT for a NULL timeline or a format that
 * is not a zarn_sample_format (nothing is appended then). */
ZARN_API zarn_result zarn_timeline_add(zarn_timeline* timeline, const void* samples, int32_t format,
                                       uint32_t count, int64_t time_ns) ZARN_NOEXCEPT;

/* How many samples a channel the next zarn_timeline_add takes without
 * skipping a frame. Once the frames due are taken that is nearly the whole
 * hold: all of it but the fewer than ZARN_SAMPLE_WINDOW samples the next
 * frame waits for. 0 for a NULL timeline. */
ZARN_API int64_t zarn_timeline_room(const zarn_timeline* timeline) ZARN_NOEXCEPT;

/* Forgets every sample and starts the timeline again at frame 0, as after a
 * seek: with start_ns as its start time, or, for an unknown time, at the time
 * of the next block that has one. Returns ZARN_OK; ZARN_INVALID_ARGUMENT for a
 * NULL timeline. */
ZARN_API zarn_result zarn_timeline_reset(zarn_timeline* timeline, int64_t start_ns) ZARN_NOEXCEPT;

/* Draws at fps_num/fps_den from the next frame on: the frame due next becomes
 * frame 0 of the new rate, drawn from the samples it would have had and shown
 * when it would have been, and the frames after it follow the new rate. The
 * same rate changes nothing. Returns ZARN_OK; ZARN_INVALID_ARGUMENT for a NULL
 * timeline or fps_num or fps_den below 1 (the rate stays then). */
ZARN_API zarn_result zarn_timeline_set_fps(zarn_timeline* timeline, int32_t fps_num,
                                           int32_t fps_den) ZARN_NOEXCEPT;

/* When the sample after the last one added is played: the start time plus
 * floor(samples since the start x 10^9 / rate). ZARN_TIMELINE_UNKNOWN_TIME
 * while there is no start time, and for a NULL timeline. */
ZARN_API int64_t zarn_timeline_end_ns(const zarn_timeline* timeline) ZARN_NOEXCEPT;

/* The samples from the timeline's end to time_ns: round((time_ns - the start
 * time) x rate / 10^9) - the samples since the start, negative for a time
 * before the end; how much silence fills a gap up to time_ns. 0 while there is
 * no start time, for an unknown time and for a NULL timeline. */
ZARN_API int64_t zarn_timeline_samples_until(const zarn_timeline* timeline, int64_t time_ns) ZARN_NOEXCEPT;

/* Whether the next frame is ready: all its ZARN_SAMPLE_WINDOW samples are in
 * or, draining (nonzero: the stream ended), any of them. Returns 1 when it is,
 * and then fills frame unless frame is NULL; returns 0 when it is not, when
 * there is no start time, and for a NULL timeline (frame is left as it was).
 * The timeline stays at that frame until zarn_timeline_advance. */
ZARN_API int32_t zarn_timeline_next(const zarn_timeline* timeline, int32_t draining,
                                    zarn_timeline_frame* frame) ZARN_NOEXCEPT;

/* Moves on to the frame after the next one, drawn or not, and forgets the
 * samples no frame needs any more. Returns ZARN_OK; ZARN_INVALID_ARGUMENT for
 * a NULL timeline. */
ZARN_API zarn_result zarn_timeline_advance(zarn_timeline* timeline) ZARN_NOEXCEPT;

/* Skips the frames shown before time_ns, for a caller that fell behind: the
 * next frame becomes the first shown at time_ns or later or, while that one's
 * samples are not all in (draining: not any), the latest frame whose samples
 * are. Never goes back; a time before the start, an unknown time or no start
 * time skips nothing. The next frame reports the frames skipped. Returns
 * ZARN_OK; ZARN_INVALID_ARGUMENT for a NULL timeline. */
ZARN_API zarn_result zarn_timeline_skip_to(zarn_timeline* timeline, int64_t time_ns,
                                           int32_t draining) ZARN_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ZARN_ZARN_H */
