// The benchmark program: Google Benchmark's usual console output, then one
// table of every figure as a ratio to the memory-bandwidth floor measured in
// the same run, because absolute times drift on a shared machine while the
// ratios hold.
#include "speedups.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string name;
    double milliseconds;
    double cpu_milliseconds; // of the calling thread alone
    double ns_per_pixel;
    double floor_milliseconds;
    std::string floor_name;
};

double counter_or_zero(const benchmark::UserCounters& counters, const char* name) {
    const auto found = counters.find(name);
    return found != counters.end() ? found->second.value : 0.0;
}

double to_milliseconds(double time, benchmark::TimeUnit unit) {
    switch (unit) {
    case benchmark::kNanosecond:
        return time * 1e-6;
    case benchmark::kMicrosecond:
        return time * 1e-3;
    case benchmark::kMillisecond:
        return time;
    case benchmark::kSecond:
    default:
        return time * 1e3;
    }
}

// "BM_X/w:1/iterations:64/real_time" -> "BM_X/w:1/real_time".
std::string without_iterations(std::string name) {
    const std::size_t at = name.find("/iterations:");
    if (at != std::string::npos) {
        const std::size_t end = name.find('/', at + 1);
        name.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return name;
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the console shows the median of each benchmark
        // and the table below its best repetition.
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.error_occurred || run.repetitions <= 1 ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
                shown.push_back(run);
            }
        }
        if (!shown.empty()) {
            ConsoleReporter::ReportRuns(shown);
        }
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                continue;
            }
            // With repetitions, the best one stands for the benchmark, as the
            // best copy stands for the floor.
            const Row row{run.benchmark_name(),
                          to_milliseconds(run.GetAdjustedRealTime(), run.time_unit),
                          to_milliseconds(run.GetAdjustedCPUTime(), run.time_unit),
                          counter_or_zero(run.counters, "ns_per_pixel"),
                          counter_or_zero(run.counters, "floor_ms"),
                          run.report_label};
            auto [at, fresh] = index_.emplace(row.name, rows_.size());
            if (fresh) {
                rows_.push_back(row);
            } else if (row.milliseconds < rows_[at->second].milliseconds) {
                rows_[at->second] = row;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fflush(out);
        std::size_t width = 9;
        for (const Row& row : rows_) {
            width = std::max(width, row.name.size());
        }
        std::fprintf(out, "\nRatios to the floor (a streaming copy of the same bytes on the same threads)\n");
        std::fprintf(out, "%-*s %10s %10s %9s %9s %10s %8s  %s\n", static_cast<int>(width), "Benchmark", "ms",
                     "cpu ms", "ns/px", "fps", "floor ms", "x floor", "floor");
        for (const Row& row : rows_) {
            const double fps = row.milliseconds > 0.0 ? 1e3 / row.milliseconds : 0.0;
            if (row.floor_milliseconds > 0.0) {
                std::fprintf(out, "%-*s %10.3f %10.3f %9.3f %9.1f %10.3f %8.2f  %s\n",
                             static_cast<int>(width), row.name.c_str(), row.milliseconds,
                             row.cpu_milliseconds, row.ns_per_pixel, fps, row.floor_milliseconds,
                             row.milliseconds / row.floor_milliseconds, row.floor_name.c_str());
            } else {
                std::fprintf(out, "%-*s %10.3f %10.3f %9.3f %9.1f %10s %8s\n", static_cast<int>(width),
                             row.name.c_str(), row.milliseconds, row.cpu_milliseconds, row.ns_per_pixel, fps,
                             "-", "-");
            }
        }
        // Looked up by name without the fixed iteration count some benchmarks carry.
        std::map<std::string, double> best_ms;
        for (const Row& row : rows_) {
            best_ms[without_iterations(row.name)] = row.milliseconds;
        }
        zarn::bench::print_speedups(out, best_ms);
    }

  private:
    std::vector<Row> rows_;
    std::map<std::string, std::size_t> index_;
};

} // namespace

// Three short repetitions of each benchmark unless the command line says
// otherwise: on a machine shared with other work the best of three is a
// steadier figure than one long run.
std::vector<char*> with_defaults(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=3";
    static char min_time[] = "--benchmark_min_time=0.2";
    std::vector<char*> args(argv, argv + argc);
    auto given = [&](const char* prefix) {
        return std::any_of(args.begin() + 1, args.end(),
                           [&](const char* arg) { return std::string(arg).rfind(prefix, 0) == 0; });
    };
    if (!given("--benchmark_repetitions")) {
        args.insert(args.begin() + 1, repetitions);
    }
    if (!given("--benchmark_min_time")) {
        args.insert(args.begin() + 1, min_time);
    }
    return args;
}

int main(int argc, char** argv) {
    std::vector<char*> args = with_defaults(argc, argv);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    argc = count;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
