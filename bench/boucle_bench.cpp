// The whole fit, boucle: ncomp components each with its n leave-one-out
// fits, on synthetic data (three latent factors under noise, centred),
// against the same fit written with the plain loops of the definitions
// (tests/cpp/literal_entry_points.cpp).  Before timing, each library
// benchmark checks that every output and work array is the same bits as the
// plain fit's and stops with an error if not.  The plain fits at n >= 500
// run once (tens of seconds); the largest can be left out with
// --benchmark_filter=-boucle/plain/1000x, and its library benchmark is then
// not checked (the check reuses the plain benchmark's result).
//
// Counters: passes (NIPALS passes per call, full-data and leave-one-out
// fits together, from the host's R_pow count), flop (the arithmetic of one
// call, see operations()), GFLOP (shown per second: flop over the
// measured time).  Every
// call starts from a fresh copy of the data, since boucle deflates it in
// place; the copy is timed too and is far below one percent of a fit.
#include "bench_data.h"
#include "bench_main.h"
#include "literal_entry_points.h"
#include "literal_kernels.h"
#include "pass_counting_host.h"
#include "quorvex.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace plain = quorvex::testing::literal;
using benchdata::Fit;
using benchdata::Problem;
using benchdata::same_bits;

struct Case {
    std::string name;
    Problem pb;
    int ncomp;
    bool slow_plain;  // checked only against the plain benchmark's own result
};

using Boucle = int (*)(double*, double*, const int*, const int*, const int*, const int*,
                       double*, const void*, double*, double*, double*, double*, double*,
                       double*, double*, double*, double*, double*, double*, double*, double*,
                       double*, double*, double*, double*);

int call(Boucle f, Fit& fit, const Problem& pb) { return benchdata::call_boucle(f, fit, pb); }

// Passes of the ncomp full-data fits alone (cheap next to the leave-one-out
// fits): the component fits and deflations of boucle, on the plain kernels.
long long full_data_passes(const Problem& pb, int ncomp)
{
    Fit f(pb, ncomp);
    const int n = pb.n, p = pb.p, q = pb.q;
    const long long before = plain::pass_tally().full_data;
    for (int h = 0; h < ncomp; ++h) {
        double* u = f.U.data() + static_cast<size_t>(h) * n;
        double* t = f.T.data() + static_cast<size_t>(h) * n;
        double* c = f.C.data() + static_cast<size_t>(h) * q;
        double* ld = f.P.data() + static_cast<size_t>(h) * p;
        for (int i = 0; i < n; ++i) u[i] = f.Y[i];
        for (int j = 0; j < p; ++j) f.wold[j] = 1.0;
        const double tt = plain::boucler(f.X.data(), f.Y.data(), u, f.wold.data(), &n, &p, &q,
                                         f.W.data() + static_cast<size_t>(h) * p, f.dw.data(),
                                         c, t);
        plain::multppsc(f.X.data(), t, tt, n, p, ld);
        plain::matmoins(f.X.data(), t, ld, n, p);
        plain::matmoins(f.Y.data(), t, c, n, q);
    }
    return plain::pass_tally().full_data - before;
}

// Multiplies, adds (and subtractions) and divides of one call of boucle that
// ran `full` full-data passes and `left_out` leave-one-out passes.  A
// quotient that the definition uses in many terms, such as v[k] / d in
// w = X'v / d, is counted once: it is the same number in every term.
double operations(const Problem& pb, int ncomp, long long full, long long left_out)
{
    const double n = pb.n, p = pb.p, q = pb.q;
    auto pass = [&](double m) {
        return (m + 2 * m * p + 2 * p)    // w = X'u / b and its squared norm
               + p                        // w / sqrt(w'w)
               + (2 * m * p + 2 * m)      // t = X w and t't
               + (m + 2 * m * q + 2 * q)  // c = Y't / t't and c'c
               + (q + 2 * m * q + 2 * m)  // u = Y c / c'c and u'u
               + 3 * p;                   // change of w and its squared norm
    };
    const double per_component = 2 * n                    // u'u of the starting score
                                 + (n + 2 * n * p)        // loadings
                                 + 4 * n * q              // residual sums of squares
                                 + n * q + 2 * q          // PRESS and Q2
                                 + 2 * n * p + 2 * n * q  // deflation of X and Y
                                 + n * (2 * (n - 1)       // per left-out row: u'u
                                        + 2 * p + 3 * q); // and its prediction and error
    return static_cast<double>(full) * pass(n) + static_cast<double>(left_out) * pass(n - 1) +
           ncomp * per_component;
}

// The plain fit's result of each case, when its benchmark has run.
std::map<std::string, std::unique_ptr<Fit>>& plain_results()
{
    static std::map<std::string, std::unique_ptr<Fit>> results;
    return results;
}

void run(benchmark::State& state, const Case& c, bool library)
{
    const Problem& pb = c.pb;
    Fit fit(pb, c.ncomp);
    const Boucle f = library ? &boucle : &plain::boucle;
    if (library) {
        auto& cached = plain_results()[c.name];
        if (!cached && !c.slow_plain) {
            cached = std::make_unique<Fit>(pb, c.ncomp);
            call(&plain::boucle, *cached, pb);
        }
        if (cached) {
            call(&boucle, fit, pb);
            if (!same_bits(fit, *cached)) {
                state.SkipWithError("the library's fit differs from the plain fit");
                return;
            }
        } else {
            state.SetLabel("not checked: the plain fit did not run first");
        }
    }
    const long long roots_before = benchhost::root_calls();
    for (auto _ : state) {
        fit.reset(pb);
        benchmark::DoNotOptimize(call(f, fit, pb));
        benchmark::ClobberMemory();
    }
    const long long passes =
        (benchhost::root_calls() - roots_before) / static_cast<long long>(state.iterations());
    if (!library) plain_results()[c.name] = std::make_unique<Fit>(fit);
    const long long full = full_data_passes(pb, c.ncomp);
    const double flop = operations(pb, c.ncomp, full, passes - full);
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["flop"] = flop;
    state.counters["GFLOP"] = benchmark::Counter(
        flop * static_cast<double>(state.iterations()) * 1e-9, benchmark::Counter::kIsRate);
}

std::vector<Case> cases()
{
    struct Shape {
        int n, p, q, ncomp;
    };
    const Shape shapes[] = {
        {20, 3, 3, 3},                      // small PLS2 (Linnerud's shape)
        {28, 268, 1, 5},                    // yarn-like NIR
        {60, 400, 1, 5},                    // gasoline-like NIR
        {100, 50, 5, 5},                    // mid-size PLS2
        {200, 100, 4, 5},  {500, 200, 4, 5},
        {1000, 500, 3, 3},
    };
    std::vector<Case> out;
    for (const Shape& s : shapes)
        out.push_back({std::to_string(s.n) + "x" + std::to_string(s.p) + "x" +
                           std::to_string(s.q) + "/ncomp:" + std::to_string(s.ncomp),
                       benchdata::synthetic(s.n, s.p, s.q), s.ncomp, s.n >= 1000});
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    static const std::vector<Case> all = cases();
    // Plain before library, so that the library benchmark can check its
    // bits against the plain fit's result without fitting again.
    for (const Case& c : all)
        for (bool library : {false, true}) {
            auto* b = benchmark::RegisterBenchmark(
                (std::string("boucle/") + (library ? "library/" : "plain/") + c.name).c_str(),
                [&c, library](benchmark::State& st) { run(st, c, library); });
            b->Unit(benchmark::kMillisecond);
            if (c.pb.n >= 500) b->Iterations(1);
        }
    return benchmain::run(argc, argv, "0.1");
}
