// The progress bar on standard error (only when it is a terminal) and the
// one-line summary at the end of a render.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zarn::cli {

class Progress {
  public:
    // total_frames may be an estimate; show_bar: draw the bar at all (standard error is a terminal and
    // --quiet was not given).
    Progress(int64_t total_frames, bool show_bar);

    // Called after each frame; redraws at most ten times a second.
    void update(int64_t frames_done);
    // Clears the bar, leaving the line free for the summary or an error.
    void clear();
    double elapsed_seconds() const;

  private:
    void draw(int64_t frames_done);

    int64_t total_;
    bool show_bar_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point last_draw_;
};

// "0:07", "1:02:03": a duration for people.
std::string clock_text(double seconds);
// "2.50 s" under a minute, clock_text above.
std::string duration_text(double seconds);

} // namespace zarn::cli
