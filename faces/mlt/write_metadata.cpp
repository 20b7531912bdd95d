// Writes filter_zarn.yml, the metadata that `melt -query filter=zarn`,
// Kdenlive and Shotcut read, from the library itself: the looks and the
// engine's parameters with their ranges come from the C API, so the file
// cannot drift from the filter. Run at build time:
//   zarn_mlt_metadata OUTPUT.yml
#include "filter_params.hpp"

#include <zarn/zarn.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using zarn::mlt::EngineParam;

// A YAML double-quoted scalar.
std::string quoted(const std::string& text) {
    // The quote and the backslash are the two characters escaped, so a"b becomes "a\"b";
    // everything else is copied as it is.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string number(double value) {
    std::ostringstream text;
    // The classic locale keeps the decimal point a dot and adds no digit grouping, whatever the
    // global locale. With 17 significant digits a double reads back exactly: 0.1 is written as
    // 0.10000000000000001, while 1.0 is written as 1.
    text.imbue(std::locale::classic());
    text.precision(17);
    text << value;
    return text.str();
}

// Ends on the open key "parameters:", so the list entries must be written straight after it,
// indented by two spaces. Text under a ">" key has to stay indented deeper than the key, or the
// YAML block ends early.
void write_header(std::ostream& out) {
    out << "schema_version: 7.0\n"
           "type: filter\n"
           "identifier: zarn\n"
           "title: Zarn visualiser\n"
           "version: "
        << quoted(zarn_version_string())
        << "\n"
           "copyright: Zarn developers\n"
           "creator: Zarn developers\n"
           "license: Proprietary\n"
           "language: en\n"
           "tags:\n  - Video\n  - Audio\n"
           "description: >\n"
           "  Draws a picture of the music of the clip it is on: the previous frame zoomed and warped,\n"
           "  with a fractal, scope lines, particles and 3D tentacles, all moving on the beat.\n"
           "notes: >\n"
           "  The picture feeds back from frame to frame, so the filter draws frames in order; on a\n"
           "  seek it warms a fresh engine on the pre-roll before the frame. The same seed, look, size,\n"
           "  frame rate and audio give the frames of `zarn render` byte for byte.\n"
           "parameters:\n";
}

// The limits written as literals here repeat those that read_settings in zarn_filter.cpp checks
// (seed up to 4294967295, preroll up to 600, opacity 0 to 1), so a change to one needs the same
// change in the other.
void write_own_params(std::ostream& out) {
    out << "  - identifier: seed\n"
           "    title: Seed\n"
           "    description: The random seed; the same seed and audio give the same frames.\n"
           "    type: integer\n    minimum: 0\n    maximum: 4294967295\n    default: "
        << ZARN_DEFAULT_SEED
        << "\n"
           "    mutable: yes\n    widget: spinner\n\n";
    out << "  - identifier: look\n"
           "    title: Look\n"
           "    description: >\n"
           "      How the engine hears the music and exposes its picture (a new look starts afresh):";
    // Adds each look as "name: summary" to the same line of the folded text, the first after a
    // space and later ones after "; ". Inside a folded block a colon needs no quoting.
    for (int32_t i = 0; i < zarn_look_count(); ++i) {
        out << (i == 0 ? " " : "; ") << zarn_look_name(i) << ": " << zarn_look_summary(i);
    }
    out << ".";
    // The leading newline closes the description line; without it the type key would become part
    // of the text.
    out << "\n    type: string\n    default: " << ZARN_DEFAULT_LOOK << "\n    values:\n";
    for (int32_t i = 0; i < zarn_look_count(); ++i) {
        out << "      - " << zarn_look_name(i) << "\n";
    }
    out << "    mutable: yes\n    widget: combo\n\n";
    // No default is given, as an unset or empty look_file means the filter loads none.
    out << "  - identifier: look_file\n"
           "    title: Look file\n"
           "    description: >\n"
           "      A look file of `zarn render --look` (look = NAME and GROUP/NAME = VALUE lines) whose look\n"
           "      and parameters the filter draws with, save those set on the filter itself.\n"
           "    type: string\n    mutable: yes\n    widget: fileopen\n\n";
    out << "  - identifier: threads\n"
           "    title: Threads\n"
           "    description: >\n"
           "      Threads drawing each frame, 0 for every core; the frames are the same on any number.\n"
           "    type: integer\n    minimum: 0\n    maximum: "
        << ZARN_MAX_THREADS << "\n    default: " << ZARN_DEFAULT_THREADS
        << "\n    mutable: yes\n    widget: spinner\n\n";
    // Has no default key because the value of an unset preroll depends on the look: read_settings
    // takes 0 with the exact look and ZARN_DEFAULT_PREROLL_SECONDS with others. The description
    // says so instead.
    out << "  - identifier: preroll\n"
           "    title: Pre-roll\n"
           "    description: >\n"
           "      Seconds of the audio before a frame that a fresh engine hears first, after a seek or at\n"
           "      an in point; at the source's first frame, of its first seconds (at most 60), so that it\n"
           "      opens on a picture drawn from its music. Unset: "
        << number(ZARN_DEFAULT_PREROLL_SECONDS)
        << " with a look, none with exact, as `zarn render`.\n"
           "    type: float\n    minimum: 0\n    maximum: 600\n    unit: s\n    mutable: yes\n\n";
    // The one entry marked for animation, since the filter reads opacity at the frame's position
    // with mlt_properties_anim_get_double and its other properties with plain getters.
    out << "  - identifier: opacity\n"
           "    title: Opacity\n"
           "    description: How much of the picture covers the track's image below it (1: all of it).\n"
           "    type: float\n    minimum: 0\n    maximum: 1\n    default: 1\n"
           "    mutable: yes\n    animation: yes\n    widget: slider\n\n";
}

void write_engine_param(std::ostream& out, const EngineParam& param) {
    // A kind that is neither bool nor int is written as float.
    const char* type = param.kind == ZARN_PARAM_BOOL  ? "boolean"
                       : param.kind == ZARN_PARAM_INT ? "integer"
                                                      : "float";
    // The identifier must be the very property name apply_params looks up on the filter, or a
    // value set in an editor would not reach the engine. The title is quoted because its ": "
    // would otherwise read as a nested YAML key, and quoted also escapes the quotation marks
    // inside the description.
    out << "  - identifier: " << param.property << "\n"
        << "    title: " << quoted(param.group + ": " + param.name) << "\n"
        << "    description: "
        << quoted("The engine's parameter \"" + param.name + "\" of the group \"" + param.group + "\"")
        << "\n    type: " << type << "\n    minimum: " << number(param.minimum)
        << "\n    maximum: " << number(param.maximum) << "\n    default: " << number(param.value)
        << "\n    mutable: yes\n"
        << (param.kind == ZARN_PARAM_BOOL ? "    widget: checkbox\n" : "");
    // Only a float parameter with a positive step gets this key; the step itself is not written.
    if (param.kind == ZARN_PARAM_FLOAT && param.step > 0.0) {
        out << "    scale: 3\n";
    }
    out << "\n";
}

} // namespace

// Returns 2 for a wrong command line, 1 when the parameters cannot be read or the file cannot be
// written, and 0 on success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zarn_mlt_metadata OUTPUT.yml\n");
        return 2;
    }
    // Checked before the output is opened, since opening truncates it: a failure here leaves an
    // existing file as it was.
    if (zarn::mlt::writable_engine_params().empty()) {
        std::fprintf(stderr, "zarn_mlt_metadata: the library made no engine to read the parameters of\n");
        return 1;
    }
    // Binary mode keeps the line ends as "\n" on every platform.
    std::ofstream out(argv[1], std::ios::binary);
    write_header(out);
    write_own_params(out);
    for (const EngineParam& param : zarn::mlt::writable_engine_params()) {
        write_engine_param(out, param);
    }
    // Closing flushes what is still buffered, so a full disk may show only now. The stream's error
    // state also persists from a failed open or an earlier write, so the one test after the close
    // covers them all.
    out.close();
    if (!out) {
        std::fprintf(stderr, "zarn_mlt_metadata: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
