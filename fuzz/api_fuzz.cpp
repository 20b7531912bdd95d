// Drives the embedding C API: an input is a script of creations, renders with
// any audio and any forced mode on any number of threads, resizes between
// frames, and parameters set to
// whatever a careless embedder might store (negative counts, huge modes,
// brightness 1e30, NaN, infinities). Besides the sanitizers' findings it stops
// on a call that reports the wrong result.
#include "fuzz_input.hpp"

#include "zarn/zarn.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <string>

namespace {

using zarn::fuzz::AudioBlock;
using zarn::fuzz::FrameSize;
using zarn::fuzz::PixelBudget;
using zarn::fuzz::PixelBuffer;

constexpr int32_t kMaxSteps = 64;
constexpr int32_t kMaxFramesPerStep = 32;

constexpr double kExtremeValues[] = {
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
    1e30,
    -1e30,
    3.5e38, // just past the largest float
    2147483647.0,
    2147483648.0,
    -2147483648.0,
    -2147483649.0,
    4294967296.0,
    -1.0,
    -64.0,
    0.0,
    -0.0,
    0.5,
    1.0,
    3.0,
    9.0,
    100.0,
    1000.0,
    65536.0,
};

struct Embedder {
    zarn_engine* engine = nullptr;
    FrameSize size{32, 24};
    AudioBlock audio;
    PixelBuffer buffer;
    PixelBudget budget;
};

void create(Embedder& e, FuzzedDataProvider& in) {
    zarn_destroy(e.engine);
    e.engine = nullptr;
    const FrameSize size = zarn::fuzz::consume_size(in);
    const auto seed = in.ConsumeIntegral<uint32_t>();
    if (!e.budget.allow(size.pixels())) {
        return;
    }
    e.engine = zarn_create(size.width, size.height, seed);
    ZARN_FUZZ_CHECK((e.engine != nullptr) == size.valid());
    if (e.engine != nullptr) {
        e.size = size;
    }
}

void resize(Embedder& e, FuzzedDataProvider& in) {
    const FrameSize size = zarn::fuzz::consume_size(in);
    if (!e.budget.allow(size.pixels())) {
        return;
    }
    const int result = zarn_resize(e.engine, size.width, size.height);
    ZARN_FUZZ_CHECK((result == 0) == (e.engine != nullptr && size.valid()));
    if (result == 0) {
        e.size = size;
    }
}

void render(Embedder& e, FuzzedDataProvider& in, int32_t frames) {
    int32_t forced_mode = 0;
    if (in.ConsumeIntegralInRange<int32_t>(0, 3) == 0) {
        forced_mode = in.ConsumeIntegralInRange<int32_t>(-3, 13);
    }
    const bool null_out = in.ConsumeIntegralInRange<int32_t>(0, 31) == 0;
    for (int32_t f = 0; f < frames; ++f) {
        if (!e.budget.allow(e.size.pixels())) {
            return;
        }
        uint32_t* out = null_out ? nullptr : e.buffer.prepare(e.size);
        const int result = zarn_render(e.engine, e.audio.channels(), e.audio.channel_count(),
                                       e.audio.sample_count(), forced_mode, out);
        const bool valid = e.engine != nullptr && out != nullptr && forced_mode >= 0 && forced_mode <= 10;
        ZARN_FUZZ_CHECK((result == 0) == valid);
        if (valid) {
            ZARN_FUZZ_CHECK(!e.buffer.untouched());
        }
        forced_mode = 0;
    }
}

double consume_value(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) {
        return kExtremeValues[in.ConsumeIntegralInRange<size_t>(0, std::size(kExtremeValues) - 1)];
    }
    return in.ConsumeFloatingPoint<double>();
}

// Sets one published parameter, found through the listing as an embedder
// would, or tries names that do not exist.
void set_parameter(Embedder& e, FuzzedDataProvider& in) {
    const int32_t groups = zarn_param_group_count(e.engine);
    const double value = consume_value(in);
    if (groups == 0 || in.ConsumeIntegralInRange<int32_t>(0, 15) == 0) {
        const std::string group = in.ConsumeRandomLengthString(32);
        const std::string name = in.ConsumeRandomLengthString(48);
        const bool null_group = in.ConsumeBool();
        const bool null_name = in.ConsumeBool();
        zarn_param_set(e.engine, null_group ? nullptr : group.c_str(), null_name ? nullptr : name.c_str(),
                       value);
        return;
    }
    const int32_t group = in.ConsumeIntegralInRange<int32_t>(0, groups - 1);
    const int32_t count = zarn_param_count(e.engine, group);
    const int32_t index = in.ConsumeIntegralInRange<int32_t>(0, count > 0 ? count - 1 : 0);
    zarn_param_info info{};
    if (zarn_param_get(e.engine, group, index, &info) != 0) {
        return; // an empty entry of the group
    }
    const char* group_name = zarn_param_group_name(e.engine, group);
    ZARN_FUZZ_CHECK(group_name != nullptr && info.name != nullptr);
    const int result = zarn_param_set(e.engine, group_name, info.name, value);
    // Parameters with the same name in the same group cannot happen, so the
    // listing and the setter agree on which ones can be written, and with
    // which values.
    const bool in_range = value >= info.minimum && value <= info.maximum;
    ZARN_FUZZ_CHECK((result == 0) == (info.writable != 0 && in_range));
}

// Any thread count, the refused ones included; the frames that follow are
// rendered by that many threads.
void set_threads(Embedder& e, FuzzedDataProvider& in) {
    constexpr int32_t kCounts[] = {1,
                                   2,
                                   3,
                                   4,
                                   8,
                                   64,
                                   0,
                                   -1,
                                   65,
                                   std::numeric_limits<int32_t>::max(),
                                   std::numeric_limits<int32_t>::min()};
    const int32_t n = kCounts[in.ConsumeIntegralInRange<size_t>(0, std::size(kCounts) - 1)];
    const int result = zarn_set_threads(e.engine, n);
    ZARN_FUZZ_CHECK((result == 0) == (e.engine != nullptr && n >= 1 && n <= 64));
}

// A look by one of its names, or by a name no look has (a near miss, empty, NULL).
void set_look(const Embedder& e, FuzzedDataProvider& in) {
    const int32_t index = in.ConsumeIntegralInRange<int32_t>(-2, zarn_look_count());
    const char* name = index >= 0 && index < zarn_look_count() ? zarn_look_name(index)
                       : index == -1                           ? "Balanced"
                       : index == -2                           ? ""
                                                               : nullptr;
    const int result = zarn_set_look(e.engine, name);
    const bool known = name != nullptr && index >= 0 && index < zarn_look_count();
    ZARN_FUZZ_CHECK((result == ZARN_OK) == (e.engine != nullptr && known));
    ZARN_FUZZ_CHECK(!known || e.engine == nullptr || std::strcmp(zarn_get_look(e.engine), name) == 0);
}

// Reads every entry back, as a settings screen would after each change.
void list_parameters(const Embedder& e, FuzzedDataProvider& in) {
    const int32_t groups = zarn_param_group_count(e.engine);
    for (int32_t g = -1; g <= groups; ++g) {
        const int32_t count = zarn_param_count(e.engine, g);
        ZARN_FUZZ_CHECK((zarn_param_group_name(e.engine, g) != nullptr) == (g >= 0 && g < groups));
        for (int32_t i = -1; i <= count; ++i) {
            zarn_param_info info{};
            const bool null_info = in.ConsumeIntegralInRange<int32_t>(0, 63) == 0;
            if (zarn_param_get(e.engine, g, i, null_info ? nullptr : &info) == 0) {
                ZARN_FUZZ_CHECK(!null_info && info.name != nullptr && std::strlen(info.name) > 0);
                ZARN_FUZZ_CHECK(info.kind >= 0 && info.kind <= 2);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Embedder e;
    e.budget.consume_length(in);
    e.engine = zarn_create(e.size.width, e.size.height, in.ConsumeIntegral<uint32_t>());
    ZARN_FUZZ_CHECK(e.engine != nullptr);
    for (int32_t step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int32_t>(0, 10)) {
        case 0:
            create(e, in);
            break;
        case 1:
            resize(e, in);
            break;
        case 2:
            e.audio.consume(in);
            break;
        case 3:
            set_parameter(e, in);
            break;
        case 4:
            set_look(e, in);
            break;
        case 5:
            list_parameters(e, in);
            break;
        case 6:
            zarn_destroy(e.engine);
            e.engine = nullptr;
            break;
        case 10:
            set_threads(e, in);
            break;
        default:
            render(e, in, in.ConsumeIntegralInRange<int32_t>(1, kMaxFramesPerStep));
            break;
        }
    }
    zarn_destroy(e.engine);
    return 0;
}
