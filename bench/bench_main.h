// What both benchmark programs do in main once their benchmarks are
// registered: a short default run time (a --benchmark_min_time on the
// command line wins), a moment of busy work first so that the first
// benchmark does not run at a lower clock than the others, then the run.
#ifndef QUORVEX_BENCH_MAIN_H
#define QUORVEX_BENCH_MAIN_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace benchmain {

inline void warm_up(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    volatile double x = 1.0;
    while (std::chrono::steady_clock::now() < end)
        for (int i = 0; i < 10000; ++i) x = x * 1.0000001 + 1e-9;
}

inline int run(int argc, char** argv, const char* default_min_time)
{
    std::vector<char*> args(argv, argv + argc);
    bool given = false;
    for (int i = 1; i < argc; ++i) given |= std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
    static std::string flag;
    flag = std::string("--benchmark_min_time=") + default_min_time;
    if (!given) args.insert(args.begin() + 1, flag.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    warm_up(0.2);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchmain

#endif
