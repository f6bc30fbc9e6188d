// The whole fit, boucle: ncomp components each with its n leave-one-out
// fits, on shapes of users' data, against the same fit written with the
// plain loops of the definitions.  Before timing, each library benchmark
// checks that every output and work array is the same bits as the plain
// fit's, and stops with an error if not.
//
// Items are NIPALS passes (full-data and leave-one-out fits alike), so
// items/s is passes per second; bytes are the matrix entries those passes
// read (four sweeps each over X and Y).  Every call starts from a fresh copy
// of the data, since boucle deflates it in place; the copy is timed too and
// is far below one percent of a fit.
#include "bench_data.h"
#include "bench_main.h"
#include "literal_pls.h"
#include "quorvex.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using benchdata::Fit;
using benchdata::Problem;

struct Case {
    std::string name;
    Problem pb;
    int ncomp;
};

int call_library(Fit& f, const Problem& pb)
{
    int n = pb.n, p = pb.p, q = pb.q, ncomp = f.ncomp;
    return boucle(f.X.data(), f.Y.data(), &n, &p, &q, &ncomp, f.wold.data(), nullptr,
                  f.dw.data(), f.wcv.data(), f.woldcv.data(), f.dwcv.data(), f.tcv.data(),
                  f.ucv.data(), f.ccv.data(), f.yhcv.data(), f.E.data(), f.RSS.data(),
                  f.C.data(), f.PRESS.data(), f.Q2.data(), f.P.data(), f.W.data(), f.T.data(),
                  f.U.data());
}

int call_plain(Fit& f, const Problem& pb, literal::Work& work)
{
    return literal::boucle(f.X.data(), f.Y.data(), pb.n, pb.p, pb.q, f.ncomp, f.wold.data(),
                           f.dw.data(), f.wcv.data(), f.woldcv.data(), f.dwcv.data(),
                           f.tcv.data(), f.ucv.data(), f.ccv.data(), f.yhcv.data(), f.E.data(),
                           f.RSS.data(), f.C.data(), f.PRESS.data(), f.Q2.data(), f.P.data(),
                           f.W.data(), f.T.data(), f.U.data(), work);
}

bool same_bits(const Fit& a, const Fit& b)
{
    const auto xs = a.all(), ys = b.all();
    for (size_t i = 0; i < xs.size(); ++i)
        if (xs[i]->size() != ys[i]->size() ||
            std::memcmp(xs[i]->data(), ys[i]->data(), xs[i]->size() * sizeof(double)) != 0)
            return false;
    return true;
}

void run(benchmark::State& state, const Case& c, bool library)
{
    const Problem& pb = c.pb;
    Fit fit(pb, c.ncomp);
    literal::Work work;
    {
        Fit plain(pb, c.ncomp);
        call_plain(plain, pb, work);
        if (library) {
            call_library(fit, pb);
            if (!same_bits(fit, plain)) {
                state.SkipWithError("the library's fit differs from the plain fit");
                return;
            }
        }
    }
    for (auto _ : state) {
        fit.reset(pb);
        if (library) {
            benchmark::DoNotOptimize(call_library(fit, pb));
        } else {
            literal::Work ignored;
            benchmark::DoNotOptimize(call_plain(fit, pb, ignored));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * work.passes));
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * work.entries * sizeof(double)));
    state.counters["passes"] = static_cast<double>(work.passes);
    state.counters["fits"] = static_cast<double>(c.ncomp) * (pb.n + 1);
}

std::vector<Case> cases()
{
    struct Shape {
        int n, p, q, ncomp;
    };
    const Shape shapes[] = {
        {20, 3, 3, 2},    {20, 3, 3, 3},    // small PLS2 (Linnerud's shape)
        {16, 5, 6, 4},                      // olive-oil-like: more responses than predictors
        {28, 268, 1, 5},                    // yarn-like NIR
        {60, 400, 1, 2},  {60, 400, 1, 5},  // gasoline-like NIR
        {100, 50, 5, 3},  {100, 50, 5, 5},  // mid-size PLS2
    };
    std::vector<Case> out;
    for (const Shape& s : shapes)
        out.push_back({std::to_string(s.n) + "x" + std::to_string(s.p) + "x" +
                           std::to_string(s.q) + "/ncomp:" + std::to_string(s.ncomp),
                       benchdata::synthetic(s.n, s.p, s.q), s.ncomp});
    Problem linnerud = benchdata::from_csv(QUORVEX_BENCH_DATA_DIR "/linnerud.csv", 3);
    if (linnerud.n > 0)
        out.push_back({"linnerud/ncomp:3", linnerud, 3});
    else
        std::fprintf(stderr, "no %s: Linnerud case left out\n",
                     QUORVEX_BENCH_DATA_DIR "/linnerud.csv");
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    static const std::vector<Case> all = cases();
    for (const Case& c : all)
        for (bool library : {true, false})
            benchmark::RegisterBenchmark(
                (std::string("boucle/") + (library ? "library/" : "plain/") + c.name).c_str(),
                [&c, library](benchmark::State& st) { run(st, c, library); })
                ->Unit(benchmark::kMillisecond);
    return benchmain::run(argc, argv, "0.1");
}
