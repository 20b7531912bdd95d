// The look the command draws with: --look NAME|FILE, the look files that keep
// a person's choices (a look and parameters), and `zarn looks`.
#pragma once

#include "common/params_command.hpp"

#include <zarn/zarn.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zarn::cli {

struct LookChoice {
    std::string look = ZARN_DEFAULT_LOOK; // a name zarn_look_name gives
    std::vector<ParamSetting> settings;   // a look file's parameters, in its order

    bool exact() const { return look == ZARN_EXACT_LOOK; }
    // The file's settings and then those of --set, which so override them.
    std::vector<ParamSetting> settings_then(const std::vector<std::string>& set_options) const;
};

// --look's word: a look's name, or else the name of a look file, read and
// checked whole (its parameters against a fresh engine). Anything else, and
// every problem of the file, is a usage error naming the file and its line.
//
// A look file has one "KEY = VALUE" a line; blank lines and everything from a
// '#' on are ignored. The keys are "look" (the base look, by name; the default
// look when absent) and the engine's parameters as GROUP/NAME, with a value as
// --set takes it.
LookChoice choose_look(const std::string& name_or_file);

// Sets the look on an engine as zarn_create made it; fails when the engine refuses.
void set_look(zarn_engine* engine, const LookChoice& choice);

// The help of --look, which render, demo, play and live share.
std::string look_help();

// `zarn looks`: each look's name and summary, the default marked.
void print_looks(std::FILE* out);

} // namespace zarn::cli
