// The two scope lines the engine shows, one for each channel, as one effect:
// made at the engine's first size in their opening shapes, and following every
// new size.
#pragma once

#include "base/effect.hpp"
#include "base/effect_context.hpp"
#include "effects/scope/scope_line.hpp"

namespace zarn {

struct ScopeLines {
    ScopeLine* a; // traces the first channel
    ScopeLine* b; // traces the second
};

// Both lines at the context's size, or null when memory runs out. They open as
// horizontal lines, a along the bottom edge and b along the top, on their way
// to circles in the middle, a green one of 0.4 of the height and a deep orange
// one of 0.2.
ScopeLines* scope_lines_create(const EffectContext& context);
void scope_lines_destroy(ScopeLines* lines); // null is ignored

// Both lines glide to their targets at the context's size.
void scope_lines_resize(ScopeLines& lines, const EffectContext& context);

// The scope lines as the engine owns them. They publish no parameters.
struct ScopeEffect : EffectOf<ScopeLines, scope_lines_create, scope_lines_destroy> {
    static void resize(ScopeLines& lines, const EffectContext& context) {
        scope_lines_resize(lines, context);
    }
};

} // namespace zarn
