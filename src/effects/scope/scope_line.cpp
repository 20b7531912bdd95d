// Placeholder until the scope lines land: a line that draws nothing.
#include "effects/scope/scope_line.hpp"

#include "engine/memory.hpp"

namespace zarn {

// Keeps a small record of an engine pointer and a frame size, and puts nothing on screen: the
// switch, draw and fill routines have empty bodies and the colour is always 0. Creation hands back
// null when no memory is left, and resizing accepts that null and does nothing.
ScopeLine* scope_line_create(EngineState* engine, int32_t width, int32_t height, int32_t, float, int32_t, int32_t,
                             float, int32_t) {
    ScopeLine* line = allocate_object<ScopeLine>();
    if (line != nullptr) {
        line->engine = engine;
        line->frame_width = width;
        line->frame_height = height;
    }
    return line;
}
void scope_line_destroy(ScopeLine* line) { free_object(line); }
void scope_line_resize(ScopeLine* line, int32_t width, int32_t height) {
    if (line != nullptr) {
        line->frame_width = width;
        line->frame_height = height;
    }
}
void scope_line_switch(ScopeLine*, int32_t, float, float, int32_t) {}
void scope_line_draw(EngineState*, ScopeLine*, const int16_t*, Pixel32*) {}
void scope_shape_fill(int32_t, float, ScopePoint*, int32_t, int32_t) {}
uint32_t scope_colour(int32_t) { return 0; }

} // namespace zarn
