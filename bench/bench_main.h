// What the benchmark programs do in main once their benchmarks are
// registered: a short default run time (a --benchmark_min_time on the
// command line wins), a default filter when the program has benchmarks that
// only run on request, a moment of busy work first so that the first
// benchmark does not run at a lower clock than the others, then the run and
// a summary that sets every library benchmark beside its plain counterpart.
#ifndef QUORVEX_BENCH_MAIN_H
#define QUORVEX_BENCH_MAIN_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace benchmain {

inline void warm_up(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    volatile double x = 1.0;
    while (std::chrono::steady_clock::now() < end)
        for (int i = 0; i < 10000; ++i) x = x * 1.0000001 + 1e-9;
}

// The console output as usual, and for every pair of benchmarks named
// GROUP/library/SHAPE and GROUP/plain/SHAPE a line with both times (median
// over repetitions) and plain / library.  When the library benchmark has a
// "flop" counter (operations per call), the line also gives GFLOP/s.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(bool color)
        : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& r : reports) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
            const std::string& name = r.run_name.function_name;
            if (entries_.find(name) == entries_.end()) order_.push_back(name);
            Entry& e = entries_[name];
            e.seconds.push_back(r.real_accumulated_time / static_cast<double>(r.iterations));
            const auto flop = r.counters.find("flop");
            if (flop != r.counters.end()) e.flop = flop->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool header = false, any_flop = false;
        for (const auto& entry : entries_) any_flop |= entry.second.flop > 0;
        for (const std::string& name : order_) {
            const Entry& lib = entries_[name];
            const std::size_t at = name.find("/library/");
            if (at == std::string::npos) continue;
            const std::string plain_name = name.substr(0, at) + "/plain/" + name.substr(at + 9);
            const auto plain = entries_.find(plain_name);
            if (!header) {
                std::printf("\n%-44s %12s %12s %9s%s\n", "library benchmark", "library",
                            "plain", "plain/lib", any_flop ? "   GFLOP/s" : "");
                header = true;
            }
            const double tl = median(lib.seconds);
            std::printf("%-44s %12s", name.c_str(), time_text(tl).c_str());
            if (plain != entries_.end()) {
                const double tp = median(plain->second.seconds);
                std::printf(" %12s %9.2f", time_text(tp).c_str(), tp / tl);
            } else {
                std::printf(" %12s %9s", "(not run)", "-");
            }
            if (lib.flop > 0) std::printf(" %10.2f", lib.flop / tl * 1e-9);
            std::printf("\n");
        }
    }

    // Median seconds per iteration over the repetitions of a benchmark, by
    // its name as registered; 0 when it did not run.
    double seconds(const std::string& name) const
    {
        const auto e = entries_.find(name);
        return e == entries_.end() || e->second.seconds.empty() ? 0.0 : median(e->second.seconds);
    }

private:
    struct Entry {
        std::vector<double> seconds;
        double flop = 0.0;
    };

    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

    static std::string time_text(double s)
    {
        char text[32];
        if (s >= 1.0)
            std::snprintf(text, sizeof text, "%.3g s", s);
        else if (s >= 1e-3)
            std::snprintf(text, sizeof text, "%.3g ms", s * 1e3);
        else
            std::snprintf(text, sizeof text, "%.3g us", s * 1e6);
        return text;
    }

    std::map<std::string, Entry> entries_;
    std::vector<std::string> order_;  // names in the order they first ran
};

// default_filter: used when no --benchmark_filter is given ("" for all).
// after (may be null): called once the benchmarks have run, with their
// times, to print what the program gathered from them.
inline int run(int argc, char** argv, const char* default_min_time,
               const char* default_filter = "",
               void (*after)(const SummaryReporter&) = nullptr)
{
    std::vector<char*> args(argv, argv + argc);
    bool min_time_given = false, filter_given = false;
    // Colour as the library's own console output would choose it: on for a
    // terminal unless --benchmark_color says otherwise.
    bool color = isatty(STDOUT_FILENO) != 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_color=", 18) == 0) {
            const char* v = argv[i] + 18;
            color = std::strcmp(v, "true") == 0 || std::strcmp(v, "yes") == 0 ||
                    std::strcmp(v, "1") == 0 || (std::strcmp(v, "auto") == 0 && color);
        }
        min_time_given |= std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
        filter_given |= std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
    }
    static std::string min_time_flag, filter_flag;
    min_time_flag = std::string("--benchmark_min_time=") + default_min_time;
    filter_flag = std::string("--benchmark_filter=") + default_filter;
    if (!min_time_given) args.insert(args.begin() + 1, min_time_flag.data());
    if (!filter_given && default_filter[0] != '\0') args.insert(args.begin() + 1, filter_flag.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    warm_up(0.2);
    SummaryReporter reporter(color);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (after) after(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchmain

#endif
