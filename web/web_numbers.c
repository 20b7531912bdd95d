/* The numbers of zarn.h that the page needs, read from the engine it loads,
 * so that the JavaScript keeps no copies of them to drift. */
#include <zarn/zarn.h>

int32_t zarn_web_sample_window(void);

int32_t zarn_web_sample_window(void) {
    return ZARN_SAMPLE_WINDOW;
}
