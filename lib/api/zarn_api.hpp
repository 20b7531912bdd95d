// What stands behind the embedding API's opaque handle.
#pragma once

#include "base/worker_pool.hpp"
#include "engine/engine.hpp"
#include "looks/look.hpp"
#include "zarn/zarn.h"

struct zarn_engine {
    zarn::EngineState* engine;
    zarn::WorkerPool* workers; // null while the engine renders on one thread
    zarn::Look look;           // exact until zarn_set_look
    // What the person set, which the look leaves alone; kept across looks and resizes.
    zarn::PersonSettings person;
};
