/* An embedder's program, built against the installed library with pkg-config:
 * creates an engine, renders a few frames of a tone, lists the parameters and
 * changes one. Exits 0 when every call behaved as documented. */
#include <zarn/kplvis.h>
#include <zarn/zarn.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    enum { width = 64, height = 48 };
    static uint32_t frame[width * height];
    float tone[512];
    const float* channels[1] = {tone};
    zarn_engine* engine = zarn_create(width, height, 1);
    if (engine == NULL) {
        fprintf(stderr, "zarn_create failed\n");
        return 1;
    }
    for (int f = 0; f < 30; ++f) {
        for (int i = 0; i < 512; ++i) {
            tone[i] = (float)(0.8 * sin((f * 512 + i) * 0.05));
        }
        if (zarn_render(engine, channels, 1, 512, f == 10 ? 2 : 0, frame) != 0) {
            fprintf(stderr, "zarn_render failed at frame %d\n", f);
            return 1;
        }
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
    if (groups < 1 || zarn_param_set(engine, "Sound", "Big Zarn Factor", 20.0) != 0 ||
        zarn_param_set(engine, "Sound", "Sound Volume", 0.1) == 0 || zarn_resize(engine, 32, 32) != 0) {
        fprintf(stderr, "parameter or resize calls misbehaved\n");
        return 1;
    }
    zarn_destroy(engine);
    return 0;
}
