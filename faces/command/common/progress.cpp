/*
 * Draws a one-line progress bar on standard error and formats durations. update decides whether a
 * redraw is due and draw writes the line; drawn_ tells clear whether there is a bar to erase.
 * Speed and remaining time come from the average since construction, not from recent frames.
 */
#include "common/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zarn::cli {

std::string clock_text(double seconds) {
    // Rounding comes before the split into fields, so 59.6 becomes 60 and shows as 1:00, not 0:60.
    // Negative input counts as 0.
    const auto whole = static_cast<int64_t>(std::llround(std::max(seconds, 0.0)));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                      static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                      static_cast<long long>(whole % 60));
    }
    return text;
}

std::string duration_text(double seconds) {
    if (seconds >= 60.0) {
        return clock_text(seconds);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

Progress::Progress(int64_t total_frames, bool show_bar)
    : total_(total_frames), show_bar_(show_bar), started_(std::chrono::steady_clock::now()),
      last_draw_(started_) {}

double Progress::elapsed_seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void Progress::update(int64_t frames_done) {
    if (!show_bar_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first bar and one that reaches the total skip the 100 ms limit, so the finished state is
    // not dropped.
    if (drawn_ && frames_done < total_ && now - last_draw_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_draw_ = now;
    draw(frames_done);
}

void Progress::draw(int64_t frames_done) {
    constexpr int bar_width = 30;
    // The total may be a guess (a file's length is known for certain only at its end).
    const int64_t total = std::max(total_, frames_done);
    // A total of 0 counts as finished, which avoids 0 / 0. With 45 of 200 frames the fraction is
    // 0.225, which fills 6 of the 30 marks and shows 22%.
    const double fraction = total > 0 ? static_cast<double>(frames_done) / static_cast<double>(total) : 1.0;
    const auto filled = static_cast<int>(fraction * bar_width);
    char bar[bar_width + 1];
    for (int i = 0; i < bar_width; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[bar_width] = '\0';
    const double elapsed = elapsed_seconds();
    const double fps = elapsed > 0.0 ? static_cast<double>(frames_done) / elapsed : 0.0;
    // If those 45 frames took 4.5 s, fps is 10 and the other 155 need 15.5 s, shown as 0:16.
    const double left = fps > 0.0 ? static_cast<double>(total - frames_done) / fps : 0.0;
    std::fprintf(stderr, "\r\033[K%3d%% [%s] %lld/%lld frames  %.1f fps  %s left",
                 static_cast<int>(fraction * 100.0), bar, static_cast<long long>(frames_done),
                 static_cast<long long>(total), fps, clock_text(left).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::clear() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

} // namespace zarn::cli
