// The look the command draws with: --look NAME|FILE, the look files that keep
// a person's choices (a look and parameters), and `zarn looks`.
#pragma once

#include "common/params_command.hpp"

#include <zarn/zarn.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::cli {

struct LookChoice {
    std::string look = ZARN_DEFAULT_LOOK; // a name zarn_look_name gives
    std::vector<ParamSetting> settings;   // a look file's parameters, in its order

    bool exact() const { return look == ZARN_EXACT_LOOK; }
    // The file's settings and then those of --set, which so override them.
    std::vector<ParamSetting> settings_then(const std::vector<std::string>& set_options) const;
};

// The most bytes a look file may hold: a person's choices fill a few hundred,
// and a file of many more (a device, a file named by mistake) is refused
// before it fills memory.
constexpr size_t look_file_limit = 1024 * 1024;

// --look's word: a look's name, or else the name of a look file, read and
// checked whole (its parameters against a fresh engine). Anything else, and
// every problem of the file, is a usage error naming the file and its line.
// stop, when given, is the flag an interrupt sets: a read that waits (a FIFO
// without a writer) then ends as an interruption.
//
// A look file has one "KEY = VALUE" a line; blank lines and everything from a
// '#' on are ignored, and so is a UTF-8 byte-order mark at its start. The keys
// are "look" (the base look, by name; the default look when absent) and the
// engine's parameters as GROUP/NAME, with a value as --set takes it.
LookChoice choose_look(const std::string& name_or_file, const std::atomic<bool>* stop = nullptr);

// The text of a look file named file, checked as choose_look checks it.
LookChoice read_look_text(std::string_view text, const std::string& file);

// Sets the look on an engine as zarn_create made it; fails when the engine refuses.
void set_look(zarn_engine* engine, const LookChoice& choice);

// The help of --look, which render, demo, play and live share.
std::string look_help();

// `zarn looks`: each look's name and summary, the default marked.
void print_looks(std::FILE* out);

} // namespace zarn::cli
