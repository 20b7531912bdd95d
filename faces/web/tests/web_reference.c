/* The native frames the browser build must reproduce byte for byte.
 *
 *   zarn_web_reference OUTDIR
 *
 * writes OUTDIR/music.wav (a generated piece of music, 16-bit stereo at
 * 44.1 kHz) and OUTDIR/reference.json: for each scenario its settings and the
 * FNV-1a digest (32 bits) of the blue, green and red bytes of every frame,
 * rendered through the public C API exactly as an embedder would. The browser
 * test runs the same scenarios through the WebAssembly build and compares.
 *
 * Frame i of a scenario with audio takes its window of samples by the
 * library's frame clock, as `zarn render` does, converted as sample / 32768
 * (what a browser's decoder gives for 16-bit PCM).
 *
 * The music is made with integer noise and recurrences only, no library
 * function, so the file is the same wherever it is made. */
#include <zarn/zarn.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { RATE = 44100, SECONDS = 64, WINDOW = ZARN_SAMPLE_WINDOW };

static int16_t left[RATE * SECONDS];
static int16_t right[RATE * SECONDS];

/* A kick on every beat (120 a minute), a noise burst between beats, a bass
 * line and a slow tone that wanders between the channels. */
static void make_music(void) {
    const int32_t beat = RATE / 2;
    uint32_t noise = 12345u;
    /* Two sine oscillators by the rotation recurrence y[n] = c y[n-1] - y[n-2]. */
    double kick_prev = 0.0, kick_now = 0.0;
    /* Started at sin(w) so that each swings between -1 and 1. */
    double bass_prev = 0.0, bass_now = 0.0156717;
    const double kick_c = 1.99995889;    /* 2 cos(w), w = 2 pi 45 / 44100 */
    const double kick_start = 0.0064114; /* sin(w) */
    const double bass_c = 1.99975438;    /* 2 cos(w), w = 2 pi 110 / 44100 */
    double kick_level = 0.0, burst_level = 0.0;
    for (int32_t n = 0; n < RATE * SECONDS; ++n) {
        const int32_t in_beat = n % beat;
        if (in_beat == 0) {
            kick_prev = 0.0;
            kick_now = kick_start;
            kick_level = 1.0;
        }
        if (in_beat == beat / 2) {
            burst_level = (n / beat) % 4 == 3 ? 0.9 : 0.5;
        }
        const double kick_next = kick_c * kick_now - kick_prev;
        kick_prev = kick_now;
        kick_now = kick_next;
        kick_level *= 0.99975;
        const double bass_next = bass_c * bass_now - bass_prev;
        bass_prev = bass_now;
        bass_now = bass_next;
        noise = noise * 1664525u + 1013904223u;
        const double white = (double)(int32_t)(noise >> 8 & 0xffffu) / 32768.0 - 1.0;
        burst_level *= 0.9993;
        /* Quieter passages every eight seconds, so the engine sees calm too. */
        const double section = (n / (RATE * 8)) % 3 == 2 ? 0.25 : 0.45;
        const double drums = 0.8 * kick_level * kick_now + 0.35 * burst_level * white;
        const double l = section * (drums + 0.25 * bass_now);
        const double r = section * (drums - 0.2 * bass_now);
        const double clamp_l = l > 0.99 ? 0.99 : l < -0.99 ? -0.99 : l;
        const double clamp_r = r > 0.99 ? 0.99 : r < -0.99 ? -0.99 : r;
        left[n] = (int16_t)(clamp_l * 32767.0);
        right[n] = (int16_t)(clamp_r * 32767.0);
    }
}

static void put_u32(FILE* f, uint32_t v) {
    const unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                                (unsigned char)(v >> 24)};
    fwrite(b, 1, 4, f);
}

static void put_u16(FILE* f, uint32_t v) {
    const unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
    fwrite(b, 1, 2, f);
}

static int write_wav(const char* path) {
    FILE* f = fopen(path, "wb");
    if (f == NULL) {
        return 0;
    }
    const uint32_t frames = RATE * SECONDS;
    const uint32_t data_bytes = frames * 4u;
    fwrite("RIFF", 1, 4, f);
    put_u32(f, 36u + data_bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    put_u32(f, 16);
    put_u16(f, 1); /* PCM */
    put_u16(f, 2);
    put_u32(f, RATE);
    put_u32(f, RATE * 4u);
    put_u16(f, 4);
    put_u16(f, 16);
    fwrite("data", 1, 4, f);
    put_u32(f, data_bytes);
    for (uint32_t n = 0; n < frames; ++n) {
        put_u16(f, (uint16_t)left[n]);
        put_u16(f, (uint16_t)right[n]);
    }
    return fclose(f) == 0;
}

/* A size change or a press of the force-mode button before a frame. */
typedef struct Event {
    int32_t frame;
    int32_t width, height; /* 0: no resize */
    int32_t forced_mode;   /* 0: none */
} Event;

typedef struct Scenario {
    const char* name;
    int32_t width, height;
    uint32_t seed;
    int32_t fps;
    int32_t frames;
    int with_audio;
    const Event* events;
    int32_t event_count;
} Scenario;

static const Event kForced[] = {{40, 0, 0, 1},  {90, 0, 0, 4},  {150, 0, 0, 10}, {151, 0, 0, 3},
                                {260, 0, 0, 5}, {400, 0, 0, 9}, {520, 0, 0, 2},  {640, 0, 0, 7},
                                {700, 0, 0, 8}, {820, 0, 0, 6}};
static const Event kResize[] = {
    {200, 200, 150, 0}, {400, 333, 77, 0}, {520, 1, 1, 0}, {530, 96, 2, 0}, {560, 320, 180, 0}};

static const Scenario kScenarios[] = {
    {"music", 320, 180, 1, 30, 1900, 1, NULL, 0},
    {"silence", 160, 120, 7, 60, 600, 0, NULL, 0},
    {"forced-modes", 256, 144, 3, 30, 900, 1, kForced, (int32_t)(sizeof kForced / sizeof kForced[0])},
    {"resize", 320, 180, 11, 30, 700, 1, kResize, (int32_t)(sizeof kResize / sizeof kResize[0])},
    {"large", 960, 540, 5, 30, 150, 1, NULL, 0},
};

static uint32_t digest(const uint32_t* pixels, size_t count) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < count; ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            hash = (hash ^ ((pixels[i] >> shift) & 0xffu)) * 16777619u;
        }
    }
    return hash;
}

static int run(const Scenario* s, FILE* out) {
    zarn_engine* engine = zarn_create(s->width, s->height, s->seed);
    uint32_t* frame = malloc((size_t)1920 * 1080 * 4);
    if (engine == NULL || frame == NULL) {
        return 0;
    }
    int32_t width = s->width, height = s->height;
    float l[WINDOW], r[WINDOW];
    const float* channels[2] = {l, r};
    fprintf(out,
            "{\"name\":\"%s\",\"width\":%d,\"height\":%d,\"seed\":%u,\"fps\":%d,\"audio\":%s,\"events\":[",
            s->name, s->width, s->height, s->seed, s->fps, s->with_audio ? "true" : "false");
    for (int32_t e = 0; e < s->event_count; ++e) {
        const Event* ev = &s->events[e];
        fprintf(out, "%s{\"frame\":%d,\"width\":%d,\"height\":%d,\"forcedMode\":%d}", e ? "," : "", ev->frame,
                ev->width, ev->height, ev->forced_mode);
    }
    fprintf(out, "],\"digests\":[");
    for (int32_t i = 0; i < s->frames; ++i) {
        int32_t forced = 0;
        for (int32_t e = 0; e < s->event_count; ++e) {
            const Event* ev = &s->events[e];
            if (ev->frame != i) {
                continue;
            }
            if (ev->width > 0 && zarn_resize(engine, ev->width, ev->height) == ZARN_OK) {
                width = ev->width;
                height = ev->height;
            }
            forced = ev->forced_mode;
        }
        uint32_t count = 0;
        if (s->with_audio) {
            const int64_t first = zarn_frame_first_sample(RATE, s->fps, 1, i);
            const int64_t left_over = (int64_t)RATE * SECONDS - first;
            count = left_over < WINDOW ? (uint32_t)(left_over > 0 ? left_over : 0) : WINDOW;
            for (uint32_t k = 0; k < count; ++k) {
                l[k] = (float)left[first + k] / 32768.0f;
                r[k] = (float)right[first + k] / 32768.0f;
            }
        }
        if (zarn_render(engine, s->with_audio ? channels : NULL, s->with_audio ? 2u : 0u, count, forced,
                        frame) != ZARN_OK) {
            return 0;
        }
        fprintf(out, "%s%u", i ? "," : "", digest(frame, (size_t)width * (size_t)height));
    }
    fprintf(out, "]}");
    zarn_destroy(engine);
    free(frame);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: zarn_web_reference OUTDIR\n");
        return 2;
    }
    char path[4096];
    make_music();
    snprintf(path, sizeof path, "%s/music.wav", argv[1]);
    if (!write_wav(path)) {
        fprintf(stderr, "zarn_web_reference: cannot write %s\n", path);
        return 1;
    }
    snprintf(path, sizeof path, "%s/reference.json", argv[1]);
    FILE* out = fopen(path, "w");
    if (out == NULL) {
        fprintf(stderr, "zarn_web_reference: cannot write %s\n", path);
        return 1;
    }
    fprintf(out, "{\"rate\":%d,\"scenarios\":[", RATE);
    const size_t count = sizeof kScenarios / sizeof kScenarios[0];
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            fputc(',', out);
        }
        if (!run(&kScenarios[i], out)) {
            fprintf(stderr, "zarn_web_reference: the engine failed in scenario %s\n", kScenarios[i].name);
            fclose(out);
            return 1;
        }
    }
    fprintf(out, "]}\n");
    return fclose(out) == 0 ? 0 : 1;
}
