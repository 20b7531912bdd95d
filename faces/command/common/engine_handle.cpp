#include "common/engine_handle.hpp"

#include "common/command_error.hpp"

#include <algorithm>
#include <thread>

namespace zarn::cli {

std::string size_text(FrameSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

EnginePtr create_engine(FrameSize size, uint32_t seed, const LookChoice& look,
                        std::optional<int32_t> threads) {
    EnginePtr engine(zarn_create(size.width, size.height, seed));
    if (!engine) {
        fail("cannot create the engine at " + size_text(size) + ": the size is too large or memory ran out");
    }
    // Before the first frame, so that every frame is drawn with it.
    set_look(engine.get(), look);
    // The threads share the zoom and the flash; the frames are the same on any
    // number of threads, so this only changes the speed. When the threads
    // cannot start, the engine simply keeps drawing on this one.
    const auto cores = static_cast<int32_t>(
        std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(ZARN_MAX_THREADS)));
    zarn_set_threads(engine.get(), threads.value_or(cores));
    return engine;
}

} // namespace zarn::cli
