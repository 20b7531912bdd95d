// Test helper of the IFS tests: an owner for a layer state's fractal.
#pragma once

#include "base/memory.hpp"
#include "effects/ifs/ifs_fractal.hpp"

namespace zarn::test {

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
