/*
 * Looks up benchmark times by their full names in the map and prints them to the given stream as
 * before-and-after ratios, then as frame rates. The names are rebuilt here piece by piece, so they
 * must match the registered benchmark names exactly, down to the order of the size and thread
 * parts. A name that is not found drops its row without any message.
 */
#include "speedups.hpp"

#include "bench_support.hpp"

#include <optional>

namespace zarn::bench {
namespace {

constexpr double kRendererTarget = 1.6;
constexpr double kThreadTarget = 1.8;
// The time one frame may take at 60 frames a second, about 16.67 ms.
constexpr double kSixtyFpsMs = 1000.0 / 60.0;

std::string size_part(const FrameSize& size) {
    return "w:" + std::to_string(size.width) + "/h:" + std::to_string(size.height);
}

// A time that is zero, negative or NaN counts as missing, because the callers divide by the
// result.
std::optional<double> find(const std::map<std::string, double>& best_ms, const std::string& name) {
    const auto found = best_ms.find(name);
    if (found == best_ms.end() || !(found->second > 0.0)) {
        return std::nullopt;
    }
    return found->second;
}

// The renderer the benchmarks ran on two threads (the fastest the processor has).
std::optional<std::string> two_thread_renderer(const std::map<std::string, double>& best_ms) {
    const std::string prefix = "BM_ZoomRender/";
    for (const auto& [name, ms] : best_ms) {
        // The name itself tells which renderer ran:
        // "BM_ZoomRender/avx2/threads:2/w:1920/h:1080/real_time" yields "avx2".
        const std::size_t threads = name.find("/threads:2/");
        if (name.rfind(prefix, 0) == 0 && threads != std::string::npos) {
            return name.substr(prefix.size(), threads - prefix.size());
        }
    }
    return std::nullopt;
}

// A ratio above 1 means the second time is shorter: 3.2 ms before and 2.0 ms after give 1.60x,
// which just meets a target of 1.6.
void print_ratio(std::FILE* out, const char* what, const FrameSize& size, std::optional<double> before,
                 std::optional<double> after, double target) {
    if (!before || !after) {
        return;
    }
    const double ratio = *before / *after;
    std::fprintf(out, "%-34s %5dx%-5d %9.3f %9.3f %7.2fx %7.2fx  %s\n", what, size.width, size.height,
                 *before, *after, ratio, target, ratio >= target ? "met" : "short");
}

} // namespace

void print_speedups(std::FILE* out, const std::map<std::string, double>& best_ms) {
    const std::optional<std::string> renderer = two_thread_renderer(best_ms);
    std::fprintf(out, "\nSpeed-ups (best wall times of this run)\n");
    std::fprintf(out, "%-34s %11s %9s %9s %8s %8s\n", "Figure", "Size", "ms", "-> ms", "ratio", "target");
    for (const FrameSize& size : kSizes) {
        const std::string at = size_part(size);
        print_ratio(out, "renderer avx512 vs avx2", size,
                    find(best_ms, "BM_ZoomRender/avx2/" + at + "/real_time"),
                    find(best_ms, "BM_ZoomRender/avx512/" + at + "/real_time"), kRendererTarget);
    }
    for (const FrameSize& size : kSizes) {
        const std::string at = size_part(size);
        if (renderer) {
            // The renderer's thread part stands before the size and is absent for one thread,
            // while BM_EngineUpdate has it after the size for both counts.
            const std::string base = "BM_ZoomRender/" + *renderer;
            print_ratio(out, ("renderer " + *renderer + ", 2 threads vs 1").c_str(), size,
                        find(best_ms, base + "/" + at + "/real_time"),
                        find(best_ms, base + "/threads:2/" + at + "/real_time"), kThreadTarget);
        }
        print_ratio(out, "whole frame, 2 threads vs 1", size,
                    find(best_ms, "BM_EngineUpdate/" + at + "/threads:1/real_time"),
                    find(best_ms, "BM_EngineUpdate/" + at + "/threads:2/real_time"), kThreadTarget);
    }
    for (const FrameSize& size : kSizes) {
        const std::string at = size_part(size);
        for (const char* threads : {"1", "2"}) {
            const std::optional<double> frame =
                find(best_ms, "BM_EngineUpdate/" + at + "/threads:" + threads + "/real_time");
            // The floor's name ends in manual_time, not real_time like the frame's.
            const std::optional<double> floor =
                find(best_ms, "BM_Floor/" + at + "/threads:" + threads + "/manual_time");
            if (!frame || !floor) {
                continue;
            }
            const std::string what =
                std::string("whole frame, ") + threads + (threads[0] == '1' ? " thread" : " threads");
            // A frame of 12.5 ms prints as 80.0 fps and meets the budget; the last figure is how
            // many times the floor's time the frame takes.
            std::fprintf(out, "%-34s %5dx%-5d %9.3f %7.1f fps %6.2fx floor  60 fps %s\n", what.c_str(),
                         size.width, size.height, *frame, 1000.0 / *frame, *frame / *floor,
                         *frame < kSixtyFpsMs ? "met" : "short");
        }
    }
    std::fflush(out);
}

} // namespace zarn::bench
