// The whole fit on several threads, bouclep, against boucle on one: the same
// synthetic data as quorvex_bench_boucle, thread counts 1, 2, 4, 8 and every
// core the machine reports.  Before timing, each threaded benchmark checks
// that every output and work array is the same bits as boucle's and stops
// with an error if not.  Counter speedup: the one-thread bouclep time of the
// same shape (which runs first) over this one's.
#include "bench_data.h"
#include "bench_main.h"
#include "quorvex.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchdata::Fit;
using benchdata::Problem;
using benchdata::same_bits;

int call(Fit& fit, const Problem& pb, int threads)
{
    return benchdata::call_boucle(&bouclep, fit, pb, &threads);
}

std::map<std::string, double>& one_thread_seconds()
{
    static std::map<std::string, double> seconds;
    return seconds;
}

void run(benchmark::State& state, const std::string& shape, const Problem& pb, int ncomp,
         int threads)
{
    Fit fit(pb, ncomp);
    {
        Fit single(pb, ncomp);
        benchdata::call_boucle(&boucle, single, pb);
        call(fit, pb, threads);
        if (!same_bits(fit, single)) {
            state.SkipWithError("the threaded fit differs from boucle's");
            return;
        }
    }
    double total = 0.0;
    for (auto _ : state) {
        fit.reset(pb);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(call(fit, pb, threads));
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double seconds = total / static_cast<double>(state.iterations());
    if (threads == 1) one_thread_seconds()[shape] = seconds;
    const auto one = one_thread_seconds().find(shape);
    if (one != one_thread_seconds().end()) state.counters["speedup"] = one->second / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    struct Shape {
        int n, p, q, ncomp;
    };
    static const Shape shapes[] = {{200, 100, 4, 5}, {500, 200, 4, 5}, {1000, 500, 3, 3}};
    static std::vector<Problem> problems;
    for (const Shape& s : shapes) problems.push_back(benchdata::synthetic(s.n, s.p, s.q));
    std::vector<int> counts = {1, 2, 4, 8};
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    if (cores > 8) counts.push_back(cores);
    for (size_t i = 0; i < problems.size(); ++i) {
        const Shape& s = shapes[i];
        const std::string shape = std::to_string(s.n) + "x" + std::to_string(s.p) + "x" +
                                  std::to_string(s.q) + "/ncomp:" + std::to_string(s.ncomp);
        for (int t : counts) {
            auto* b = benchmark::RegisterBenchmark(
                ("bouclep/" + shape + "/threads:" + std::to_string(t)).c_str(),
                [shape, i, s, t](benchmark::State& st) { run(st, shape, problems[i], s.ncomp, t); });
            b->Unit(benchmark::kMillisecond)->UseRealTime();
            if (s.n >= 500) b->Iterations(3);
        }
    }
    return benchmain::run(argc, argv, "0.2");
}
