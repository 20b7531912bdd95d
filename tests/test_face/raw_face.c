/* A face of the test suite's own, to show what a face takes: a folder, a
 * CMake target made with zarn_face(), and its registration (one line in
 * tests/CMakeLists.txt here; for a real face one in the top CMakeLists.txt,
 * one in tests/ and its package). It includes zarn.h alone: interleaved
 * 32-bit float samples on standard input, raw 0x00RRGGBB frames on standard
 * output, one a frame of the library's frame clock, in the default look.
 *
 *   raw_face RATE CHANNELS WIDTH HEIGHT FPS < samples.f32 > frames.bgra */
#include <zarn/zarn.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: raw_face RATE CHANNELS WIDTH HEIGHT FPS\n");
        return 2;
    }
    const int32_t rate = atoi(argv[1]);
    const uint32_t channels = (uint32_t)atoi(argv[2]);
    const int32_t width = atoi(argv[3]), height = atoi(argv[4]), fps = atoi(argv[5]);
    if (rate < 1 || channels < 1 || channels > 2 || fps < 1 || fps > ZARN_MAX_FPS) {
        fprintf(stderr, "raw_face: a rate, 1 or 2 channels and a frame rate of 1 to %d\n", ZARN_MAX_FPS);
        return 2;
    }
    size_t held = 0, capacity = 1 << 16;
    float* interleaved = malloc(capacity * sizeof(float));
    size_t got = 0;
    while (interleaved != NULL &&
           (got = fread(interleaved + held, sizeof(float), capacity - held, stdin)) > 0) {
        held += got;
        if (held == capacity) {
            capacity *= 2;
            float* larger = realloc(interleaved, capacity * sizeof(float));
            if (larger == NULL) {
                free(interleaved);
            }
            interleaved = larger;
        }
    }
    const int64_t count = (int64_t)(held / channels);
    float* planes[2] = {malloc(sizeof(float) * (size_t)(count + 1)),
                        malloc(sizeof(float) * (size_t)(count + 1))};
    zarn_engine* engine = zarn_create(width, height, 1);
    uint32_t* pixels = malloc(sizeof(uint32_t) * (size_t)width * (size_t)height);
    if (interleaved == NULL || planes[0] == NULL || planes[1] == NULL || engine == NULL || pixels == NULL ||
        zarn_set_look(engine, ZARN_DEFAULT_LOOK) != ZARN_OK) {
        fprintf(stderr, "raw_face: out of memory or no such size\n");
        return 1;
    }
    for (int64_t i = 0; i < count; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            planes[c][i] = interleaved[(size_t)i * channels + c];
        }
    }
    const int64_t frames = zarn_frame_count(rate, fps, 1, count);
    for (int64_t i = 0; i < frames; ++i) {
        const int64_t first = zarn_frame_first_sample(rate, fps, 1, i);
        const int64_t left = count - first;
        const float* window[2] = {planes[0] + first, planes[1] + first};
        const uint32_t size = left < ZARN_SAMPLE_WINDOW ? (uint32_t)left : ZARN_SAMPLE_WINDOW;
        if (zarn_render(engine, window, channels, size, ZARN_FORCED_MODE_NONE, pixels) != ZARN_OK ||
            fwrite(pixels, sizeof(uint32_t), (size_t)width * (size_t)height, stdout) !=
                (size_t)width * (size_t)height) {
            fprintf(stderr, "raw_face: cannot draw or write frame %lld\n", (long long)i);
            return 1;
        }
    }
    zarn_destroy(engine);
    free(pixels);
    free(planes[0]);
    free(planes[1]);
    free(interleaved);
    return 0;
}
