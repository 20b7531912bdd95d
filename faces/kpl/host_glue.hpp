// The plug-in's side of the host interface: the glue state and the four
// callbacks that the HostInterface record hands to the host.
#pragma once

#include "engine/engine.hpp"
#include "zarn/kplvis.h"

#include <cstdint>

namespace zarn {

// Process-global, zero when the module is loaded, used from the host's one
// calling thread.
struct HostGlue {
    EngineState* instance; // the single engine, null until the first valid render
    int32_t known_width;   // the size instance was created or last resized for
    int32_t known_height;
    int32_t forced_mode; // request for the next frame: 0 none, 1..10
};

extern HostGlue host_glue;

// The generator and colour walk that every engine of the module shares, for
// the whole life of the process.
SharedState& host_shared_state() noexcept;

int32_t vis_init(int32_t unused) noexcept;
void vis_deinit() noexcept;
int32_t vis_render(uint32_t* buffer, int32_t width, int32_t height, const SampleBlock* block,
                   int32_t unused) noexcept;
int32_t vis_force_mode(int32_t unused_a, int32_t unused_b) noexcept;

} // namespace zarn
