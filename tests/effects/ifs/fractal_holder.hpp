// Test helpers of the IFS tests: a bare engine record whose random pool the
// test writes, and an owner for a layer state's fractal.
#pragma once

#include "effects/ifs/ifs_fractal.hpp"
#include "base/memory.hpp"

#include <cstdint>
#include <initializer_list>

namespace zarn::test {

// A zero-filled engine record with a size and a pool of zeros.
class BareEngine {
  public:
    BareEngine(int32_t width, int32_t height) {
        engine_ = allocate_object<EngineState>();
        engine_->width = width;
        engine_->height = height;
        engine_->pixel_count = width * height;
        engine_->random = allocate_object<RandomPool>();
    }
    ~BareEngine() {
        free_object(engine_->random);
        free_object(engine_);
    }
    BareEngine(const BareEngine&) = delete;
    BareEngine& operator=(const BareEngine&) = delete;

    EngineState* get() { return engine_; }
    uint16_t cursor() const { return engine_->random->cursor; }
    uint16_t draws_since(uint16_t before) const { return static_cast<uint16_t>(cursor() - before); }

    // The next draws return these values, in order.
    void queue(std::initializer_list<int32_t> values) { queue<std::initializer_list<int32_t>>(values); }
    template <typename Values> void queue(const Values& values) {
        auto at = cursor();
        for (int32_t value : values) {
            at = static_cast<uint16_t>(at + 1);
            engine_->random->values[at] = value;
        }
    }

    // Irregular values in the pool's range, like a real pool.
    void scramble(uint32_t seed) {
        for (int32_t& value : engine_->random->values) {
            seed = seed * 1103515245u + 12345u;
            value = static_cast<int32_t>((seed >> 8) % 16909063u);
        }
    }

  private:
    EngineState* engine_;
};

// A layer state that frees its fractal the way the layer's release does.
class FractalHolder {
  public:
    FractalHolder() = default;
    ~FractalHolder() {
        if (state.fractal != nullptr) {
            ifs_free_point_buffers(state.fractal);
            free_object(state.fractal);
        }
    }
    FractalHolder(const FractalHolder&) = delete;
    FractalHolder& operator=(const FractalHolder&) = delete;

    IfsFractal* fractal() { return state.fractal; }
    IfsLayerState state{};
};

} // namespace zarn::test
