// Drives the plug-in module exactly as a host does, through the record that
// KPLVIS_GetInterface hands out: an input is a script of init, render (at
// any size, with any buffer and any audio), force-mode bursts, deinit and
// re-init. Besides the sanitizers' findings it stops on a render that reports
// the wrong result or touches a buffer it refused.
#include "fuzz_input.hpp"

#include "zarn/kplvis.h"

namespace {

using zarn::fuzz::AudioBlock;
using zarn::fuzz::FrameSize;
using zarn::fuzz::PixelBudget;
using zarn::fuzz::PixelBuffer;

constexpr int32_t kMaxSteps = 48;
constexpr int32_t kMaxFramesPerStep = 32;

struct Host {
    const HostInterface* module;
    FrameSize size{32, 24};
    AudioBlock audio;
    bool null_block = false;
    PixelBuffer buffer;
    PixelBudget budget;
};

// One frame. With arguments the module must refuse it reports 0 and leaves
// the buffer alone; otherwise it draws (no size used here is too large to
// allocate).
void render(Host& host, bool null_buffer) {
    if (!host.budget.allow(host.size.pixels())) {
        return;
    }
    uint32_t* pixels = host.buffer.prepare(host.size);
    if (null_buffer) {
        pixels = nullptr;
    }
    SampleBlock block{host.audio.sample_count(), host.audio.channel_count(), host.audio.channels()};
    const int32_t drawn =
        host.module->render(pixels, host.size.width, host.size.height, host.null_block ? nullptr : &block, 7);
    if (pixels == nullptr || !host.size.valid()) {
        ZARN_FUZZ_CHECK(drawn == 0);
        ZARN_FUZZ_CHECK(host.buffer.untouched());
    } else {
        ZARN_FUZZ_CHECK(drawn == 1);
    }
}

void force_mode_burst(Host& host, FuzzedDataProvider& in) {
    const int32_t calls = in.ConsumeIntegralInRange<int32_t>(1, 25);
    for (int32_t i = 0; i < calls; ++i) {
        const int32_t count = host.module->force_mode(in.ConsumeIntegral<int32_t>(), i);
        ZARN_FUZZ_CHECK(count >= 1 && count <= 11);
    }
}

void look_up_interface(const Host& host, FuzzedDataProvider& in) {
    const auto selector = in.ConsumeIntegral<int32_t>();
    const HostInterface* found = KPLVIS_GetInterface(selector, in.ConsumeIntegral<int32_t>());
    ZARN_FUZZ_CHECK(found == (selector == 0 ? host.module : nullptr));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Host host;
    host.budget.consume_length(in);
    host.module = KPLVIS_GetInterface(0, 0);
    ZARN_FUZZ_CHECK(host.module != nullptr && host.module->render != nullptr);
    ZARN_FUZZ_CHECK(host.module->init(0) == 1);
    for (int32_t step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int32_t>(0, 9)) {
        case 0:
            ZARN_FUZZ_CHECK(host.module->init(in.ConsumeIntegral<int32_t>()) == 1);
            break;
        case 1:
            host.module->deinit();
            break;
        case 2:
            host.size = zarn::fuzz::consume_size(in);
            break;
        case 3:
            host.audio.consume(in);
            host.null_block = in.ConsumeIntegralInRange<int32_t>(0, 7) == 0;
            break;
        case 4:
            force_mode_burst(host, in);
            break;
        case 5:
            look_up_interface(host, in);
            break;
        case 6:
            render(host, in.ConsumeIntegralInRange<int32_t>(0, 15) == 0);
            break;
        default: {
            // A stretch of frames, so the engine's counters, beats and scenes move on.
            const int32_t frames = in.ConsumeIntegralInRange<int32_t>(1, kMaxFramesPerStep);
            for (int32_t f = 0; f < frames; ++f) {
                render(host, false);
            }
            break;
        }
        }
    }
    // A host always ends with deinit; the next input starts from a clean module.
    host.module->deinit();
    return 0;
}
