/*
 * Creates the engine handle and turns a null result from zarn_create into a command error that
 * names the size, written like 1920x1080.
 */
#include "engine_handle.hpp"

#include "command_error.hpp"

namespace zarn::cli {

std::string size_text(FrameSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

EnginePtr create_engine(FrameSize size, uint32_t seed) {
    EnginePtr engine(zarn_create(size.width, size.height, seed));
    if (!engine) {
        fail("cannot create the engine at " + size_text(size) + ": the size is too large or memory ran out");
    }
    return engine;
}

} // namespace zarn::cli
