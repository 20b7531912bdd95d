/* The numbers and names of zarn.h that the page needs, read from the engine
 * it loads, so that the JavaScript keeps no copies of them to drift. */
#include <zarn/zarn.h>

int32_t zarn_web_sample_window(void);

int32_t zarn_web_sample_window(void) {
    return ZARN_SAMPLE_WINDOW;
}

const char* zarn_web_default_look(void);

/* The look the page starts with; engines themselves start exact. */
const char* zarn_web_default_look(void) {
    return ZARN_DEFAULT_LOOK;
}

int32_t zarn_web_look_file_limit(void);

/* The most bytes a look file may hold, read no further by the page. */
int32_t zarn_web_look_file_limit(void) {
    return ZARN_LOOK_FILE_LIMIT;
}
