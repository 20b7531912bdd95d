/* The host header is plain C, and its records have the layout a host on a
 * 64-bit platform expects: pointer-sized routine and text fields, 32-bit
 * constants, natural alignment. Compiled as C into the module test. */
#include "zarn/kplvis.h"

#include <stddef.h>

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
_Static_assert(offsetof(HostInterface, header) == 0, "header first");
_Static_assert(offsetof(HostInterface, display_name) == 8, "display_name");
_Static_assert(offsetof(HostInterface, sample_window) == 16, "sample_window");
_Static_assert(offsetof(HostInterface, reserved_a) == 20, "reserved_a");
_Static_assert(offsetof(HostInterface, reserved_b) == 24, "reserved_b");
_Static_assert(offsetof(HostInterface, init) == 32, "init");
_Static_assert(offsetof(HostInterface, deinit) == 40, "deinit");
_Static_assert(offsetof(HostInterface, render) == 48, "render");
_Static_assert(offsetof(HostInterface, reserved_routine) == 56, "reserved_routine");
_Static_assert(offsetof(HostInterface, force_mode) == 64, "force_mode");
_Static_assert(sizeof(HostInterface) == 72, "ten fields");
_Static_assert(offsetof(SampleBlock, channels) == 8, "channels after the two counts");
#endif

/* The size of the record as C sees it, for the C++ side of the test. */
size_t kplvis_host_interface_size_in_c(void) {
    return sizeof(HostInterface);
}
