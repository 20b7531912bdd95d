/*
 * Pairs two scope lines under one owner and passes creation, resizing and destruction on to both.
 * The pair exists only when both lines do, so scope_lines_resize needs no test of its own. Each
 * line keeps its own morph state, and drawing goes through the lines themselves.
 */
#include "effects/scope/scope_lines.hpp"

#include "base/memory.hpp"

namespace zarn {

namespace {

constexpr auto code(ScopeShape shape) {
    return static_cast<int32_t>(shape);
}

constexpr auto code(ScopeColour colour) {
    return static_cast<int32_t>(colour);
}

} // namespace

ScopeLines* scope_lines_create(const EffectContext& context) {
    ScopeLines* lines = allocate_object<ScopeLines>();
    if (lines == nullptr) {
        return nullptr;
    }
    const int32_t width = context.width;
    const int32_t height = context.height;
    const float h = static_cast<float>(height);
    // Line positions and radii are passed in pixels: at a height of 480, a starts at y 480 and
    // heads for a radius of 192, b for 96.
    lines->a = scope_line_create(width, height, code(ScopeShape::HorizontalLine), h, code(ScopeColour::Black),
                                 code(ScopeShape::Circle), 0.4f * h, code(ScopeColour::Green));
    lines->b =
        scope_line_create(width, height, code(ScopeShape::HorizontalLine), 0.0f, code(ScopeColour::Black),
                          code(ScopeShape::Circle), 0.2f * h, code(ScopeColour::DeepOrange));
    if (lines->a == nullptr || lines->b == nullptr) {
        // One line may exist without the other here; scope_line_destroy ignores the null one.
        scope_lines_destroy(lines);
        return nullptr;
    }
    return lines;
}

void scope_lines_destroy(ScopeLines* lines) {
    if (lines == nullptr) {
        return;
    }
    scope_line_destroy(lines->a);
    scope_line_destroy(lines->b);
    free_object(lines);
}

void scope_lines_resize(ScopeLines& lines, const EffectContext& context) {
    scope_line_resize(lines.a, context.width, context.height);
    scope_line_resize(lines.b, context.width, context.height);
}

} // namespace zarn
