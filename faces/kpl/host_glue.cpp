#include "kpl/host_glue.hpp"

#include "api/frame_limits.hpp"
#include "api/samples.hpp"
#include "engine/update.hpp"

namespace zarn {

HostGlue host_glue{};

SharedState& host_shared_state() noexcept {
    // Constant-initialised, so it holds its load-time values before any code
    // runs, and it outlives every engine: a host's second init continues the
    // generator and the colour walk where the first life left them.
    static SharedState shared;
    return shared;
}

namespace {

constexpr HostInterface kHostInterface = {
    1, "Zarn", kSampleWindow, 0, 0, vis_init, vis_deinit, vis_render, nullptr, vis_force_mode,
};

// Makes instance fit the host's size. A failed creation leaves the glue as it
// was, so the next render tries again; a failed resize keeps the engine and the
// remembered size as they were, so the next render with the new size retries.
bool fit_instance(int32_t width, int32_t height) noexcept {
    if (host_glue.instance == nullptr) {
        host_glue.instance = engine_create(width, height, std::nullopt, &host_shared_state());
        if (host_glue.instance == nullptr) {
            return false;
        }
    } else if (width != host_glue.known_width || height != host_glue.known_height) {
        if (!engine_resize(host_glue.instance, width, height)) {
            return false;
        }
    } else {
        return true;
    }
    host_glue.known_width = width;
    host_glue.known_height = height;
    return true;
}

} // namespace

int32_t vis_init(int32_t) noexcept {
    // A host that initialises twice without deinit would otherwise lose the
    // engine it had; the glue starts from nothing either way.
    engine_destroy(host_glue.instance);
    host_glue = HostGlue{};
    return 1;
}

void vis_deinit() noexcept {
    if (host_glue.instance != nullptr) {
        engine_destroy(host_glue.instance);
        host_glue.instance = nullptr;
    }
    host_glue.known_width = 0;
    host_glue.known_height = 0;
}

int32_t vis_force_mode(int32_t, int32_t) noexcept {
    const int32_t count = host_glue.forced_mode + 1;
    host_glue.forced_mode = count > kForcedModeLimit ? 0 : count;
    return count;
}

int32_t vis_render(uint32_t* buffer, int32_t width, int32_t height, const SampleBlock* block,
                   int32_t) noexcept {
    // A size beyond the library's limits is refused like a size below 1: no
    // engine is made or resized for it, so nothing is allocated.
    if (buffer == nullptr || !frame_size_within_limits(width, height)) {
        return 0;
    }
    if (!fit_instance(width, height)) {
        return 0;
    }
    SampleFrame frame;
    if (block != nullptr) {
        fill_sample_frame(frame, block->channels, block->channel_count, block->sample_count);
    } else {
        fill_sample_frame(frame, nullptr, 0, 0);
    }
    engine_set_output(host_glue.instance, buffer);
    const Pixel32* output = engine_update(host_glue.instance, frame, host_glue.forced_mode, nullptr);
    if (host_glue.forced_mode > 0) {
        host_glue.forced_mode = 0; // a request is for exactly one frame
    }
    return output != nullptr ? 1 : 0;
}

} // namespace zarn

extern "C" __attribute__((visibility("default"))) const HostInterface* KPLVIS_GetInterface(int32_t selector,
                                                                                           int32_t) {
    return selector == 0 ? &zarn::kHostInterface : nullptr;
}
