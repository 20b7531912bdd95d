// What stands behind the embedding API's opaque handle.
#pragma once

#include "engine/engine.hpp"
#include "zarn/zarn.h"

struct zarn_engine {
    zarn::EngineState* engine;
};
