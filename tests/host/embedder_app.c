/* An embedder's program, built against the installed library with pkg-config:
 * checks that the library it loaded is the one its header describes, creates
 * an engine, renders a few frames of a tone (packed and into a padded image),
 * lists the parameters and changes one. Prints "zarn <library version>" first,
 * for the install test to compare with zarn.pc. Exits 0 when every call
 * behaved as documented. */
#include <zarn/kplvis.h>
#include <zarn/zarn.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The header compiled against and the library loaded must share the major,
 * and the library must have every function of the header's minor. */
static int library_matches_header(void) {
    uint32_t version = zarn_version();
    printf("zarn %s\n", zarn_version_string());
    /* Major and minor together, so a minor of 0 makes no always-false test. */
    if (version >> 16 != ZARN_VERSION_MAJOR || version >> 8 < ZARN_VERSION_NUMBER >> 8) {
        fprintf(stderr, "header %s, library %s\n", ZARN_VERSION_STRING, zarn_version_string());
        return 0;
    }
    if (version == ZARN_VERSION_NUMBER && strcmp(zarn_version_string(), ZARN_VERSION_STRING) != 0) {
        fprintf(stderr, "library %s disagrees with its own number\n", zarn_version_string());
        return 0;
    }
    return 1;
}

static int expect(zarn_result result, zarn_result expected, const char* call) {
    if (result != expected) {
        fprintf(stderr, "%s: %s, expected %s\n", call, zarn_result_text(result), zarn_result_text(expected));
        return 0;
    }
    return 1;
}

int main(void) {
    enum { width = 64, height = 48, pitch_pixels = width + 3 };
    static uint32_t frame[width * height];
    static uint32_t padded[pitch_pixels * height];
    float tone[512];
    const float* channels[1] = {tone};
    if (!library_matches_header()) {
        return 1;
    }
    zarn_engine* engine = zarn_create(width, height, 1);
    if (engine == NULL) {
        fprintf(stderr, "zarn_create failed\n");
        return 1;
    }
    for (int f = 0; f < 30; ++f) {
        for (int i = 0; i < 512; ++i) {
            tone[i] = (float)(0.8 * sin((f * 512 + i) * 0.05));
        }
        zarn_result result =
            zarn_render(engine, channels, 1, 512, f == 10 ? 2 : ZARN_FORCED_MODE_NONE, frame);
        if (result != ZARN_OK) {
            fprintf(stderr, "zarn_render failed at frame %d: %s\n", f, zarn_result_text(result));
            return 1;
        }
    }
    if (!expect(zarn_render_strided(engine, channels, 1, 512, 0, padded, pitch_pixels * 4), ZARN_OK,
                "zarn_render_strided") ||
        !expect(zarn_render_strided(engine, channels, 1, 512, 0, padded, width * 4 - 4),
                ZARN_INVALID_ARGUMENT, "zarn_render_strided with a short pitch")) {
        return 1;
    }
    int32_t groups = zarn_param_group_count(engine);
    for (int32_t g = 0; g < groups; ++g) {
        printf("%s:", zarn_param_group_name(engine, g));
        for (int32_t i = 0; i < zarn_param_count(engine, g); ++i) {
            zarn_param_info info;
            if (zarn_param_get(engine, g, i, &info) == 0) {
                printf(" [%s = %g]", info.name, info.value);
            }
        }
        printf("\n");
    }
    if (groups < 1 || !expect(zarn_param_set(engine, "Sound", "Big Zarn Factor", 20.0), ZARN_OK, "set") ||
        !expect(zarn_param_set(engine, "Sound", "Sound Volume", 0.1), ZARN_READ_ONLY,
                "set a feedback value") ||
        !expect(zarn_param_set(engine, "Sound", "No Such", 0.1), ZARN_NOT_FOUND, "set an unknown name") ||
        !expect(zarn_resize(engine, 32, 32), ZARN_OK, "resize") ||
        !expect(zarn_resize(engine, 0, 32), ZARN_BAD_SIZE, "resize to nothing")) {
        return 1;
    }
    zarn_destroy(engine);
    return 0;
}
