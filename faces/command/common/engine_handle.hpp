// An owned engine of the public API, created with the command's message for
// a size the engine refuses.
#pragma once

#include "common/look_choice.hpp"
#include "common/options.hpp"

#include <zarn/zarn.h>

#include <memory>
#include <optional>
#include <string>

namespace zarn::cli {

struct EngineFree {
    void operator()(zarn_engine* engine) const { zarn_destroy(engine); }
};
using EnginePtr = std::unique_ptr<zarn_engine, EngineFree>;

// "1280x720"
std::string size_text(FrameSize size);

// An engine with look's look, drawing on threads threads (1 to 64), or on
// every core when empty. Its parameters are still the defaults: the caller
// applies the look's settings (with any --set after them). Fails when the
// engine cannot be made at that size (too large, or out of memory).
EnginePtr create_engine(FrameSize size, uint32_t seed, const LookChoice& look,
                        std::optional<int32_t> threads = std::nullopt);

} // namespace zarn::cli
