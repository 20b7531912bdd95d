// The look the command draws with: --look NAME|FILE, the look files that keep
// a person's choices (a look and parameters), and `zarn looks`.
#pragma once

#include <zarn/zarn.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace zarn::cli {

struct LookChoice {
    std::string look = ZARN_DEFAULT_LOOK; // a name zarn_look_name gives
    // A look file's text and name, which zarn_load_look reads; empty for a
    // look chosen by name.
    std::string file_text;
    std::string file_name;

    bool exact() const { return look == ZARN_EXACT_LOOK; }
};

// --look's word: a look's name, or else the name of a look file, read and
// checked whole (its parameters against a fresh engine). Anything else, and
// every problem of the file, is a usage error naming the file and its line.
// stop, when given, is the flag an interrupt sets: a read that waits (a FIFO
// without a writer) then ends as an interruption.
//
// A look file is read by the library (zarn_load_look); the command adds the
// file's name and line to its refusals, and where the names are listed.
LookChoice choose_look(const std::string& name_or_file, const std::atomic<bool>* stop = nullptr);

// The text of a look file named file, checked as choose_look checks it.
LookChoice read_look_text(std::string_view text, const std::string& file);

// Sets the look on an engine as zarn_create made it, and a look file's
// parameters; fails when the engine refuses. --set comes after, so it
// overrides the file.
void set_look(zarn_engine* engine, const LookChoice& choice);

// The help of --look, which render, demo, play and live share.
std::string look_help();

// `zarn looks`: each look's name and summary, the default marked.
void print_looks(std::FILE* out);

} // namespace zarn::cli
