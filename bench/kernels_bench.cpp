// The projection kernels against plain loops of their definition, on the
// shapes one NIPALS pass gives them: X (n x p) for the weights and the
// scores, and Y (n x q, few columns) for the response side.  Before timing,
// each library benchmark checks that its output and returned norm are the
// same bits as the plain loop's, and stops with an error if not.
//
// Items are matrix entries read per call, bytes those entries' bytes.
#include "bench_data.h"
#include "bench_main.h"
#include "literal_kernels.h"
#include "quorvex.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using benchdata::Matrix;
using benchdata::Problem;

struct Shape {
    int n, p;
    const char* what;
};

// X shapes of users' data, and the Y shapes the response side runs on.
const Shape kShapes[] = {
    {20, 3, "Linnerud-like X or Y"},
    {16, 6, "olive-oil-like Y"},
    {60, 1, "one response"},
    {100, 5, "five responses"},
    {28, 268, "yarn-like NIR"},
    {60, 400, "gasoline-like NIR"},
    {100, 50, "mid-size X"},
    {500, 1000, "large X"},
};

// The inputs as a pass sees them: a row-indexed vector (full and packed), a
// column-indexed one, and a divisor near its squared norm.
struct Inputs {
    Problem pb;
    int skip;
    Matrix rows_v, packed_v, cols_v;
    double d;

    Inputs(int n, int p)
        : pb(benchdata::synthetic(n, p, 1)), skip(n / 2), rows_v(n), packed_v(n - 1), cols_v(p)
    {
        benchdata::Normal rng(7);
        d = 0.0;
        for (double& x : rows_v) {
            x = rng.next();
            d += x * x;
        }
        for (int i = 0, o = 0; i < n; ++i)
            if (i != skip) packed_v[o++] = rows_v[i];
        for (double& x : cols_v) x = rng.next();
    }
};

// One kernel call: writes out, returns the norm.
using Call = std::function<double(const Inputs&, double* out)>;

struct Kernel {
    const char* name;
    bool row_view;  // out has one entry per kept row (else one per column)
    bool skips;
    Call library, plain;
};

const Kernel kKernels[] = {
    {"multpps", false, false,
     [](const Inputs& in, double* out) {
         return multpps(in.pb.X.data(), in.rows_v.data(), in.d, in.pb.n, in.pb.p, out);
     },
     [](const Inputs& in, double* out) {
         return quorvex::testing::literal::multpps(in.pb.X.data(), in.rows_v.data(), in.d, in.pb.n, in.pb.p, out);
     }},
    {"multpp_skip", false, true,
     [](const Inputs& in, double* out) {
         return multpp(in.pb.X.data(), in.packed_v.data(), in.d, in.pb.n, in.pb.p, in.skip, out);
     },
     [](const Inputs& in, double* out) {
         return quorvex::testing::literal::multpp(in.pb.X.data(), in.packed_v.data(), in.d, in.pb.n, in.pb.p,
                                in.skip, out);
     }},
    {"multmat", true, false,
     [](const Inputs& in, double* out) {
         return multmat(in.pb.X.data(), in.cols_v.data(), in.pb.n, in.pb.p, -1, out);
     },
     [](const Inputs& in, double* out) {
         return quorvex::testing::literal::multmat(in.pb.X.data(), in.cols_v.data(), in.pb.n, in.pb.p, -1, out);
     }},
    {"multmat_skip", true, true,
     [](const Inputs& in, double* out) {
         return multmat(in.pb.X.data(), in.cols_v.data(), in.pb.n, in.pb.p, in.skip, out);
     },
     [](const Inputs& in, double* out) {
         return quorvex::testing::literal::multmat(in.pb.X.data(), in.cols_v.data(), in.pb.n, in.pb.p, in.skip,
                                 out);
     }},
    {"multmat2_skip", true, true,
     [](const Inputs& in, double* out) {
         return multmat2(in.pb.X.data(), in.cols_v.data(), in.d, in.pb.n, in.pb.p, in.skip, out);
     },
     [](const Inputs& in, double* out) {
         return quorvex::testing::literal::multmat2(in.pb.X.data(), in.cols_v.data(), in.d, in.pb.n, in.pb.p,
                                  in.skip, out);
     }},
};

bool same_bits(const Matrix& a, const Matrix& b, double x, double y)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0 &&
           std::memcmp(&x, &y, sizeof x) == 0;
}

void run(benchmark::State& state, const Kernel& k, const Shape& s, bool library)
{
    const Inputs in(s.n, s.p);
    const int kept = k.skips ? s.n - 1 : s.n;
    Matrix out(k.row_view ? kept : s.p), ref(out.size());
    const Call& call = library ? k.library : k.plain;

    if (library) {
        const double got = k.library(in, out.data());
        const double want = k.plain(in, ref.data());
        if (!same_bits(out, ref, got, want)) {
            state.SkipWithError("the library's result differs from the plain loop's");
            return;
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(in, out.data()));
        benchmark::ClobberMemory();
    }
    const double entries = static_cast<double>(kept) * s.p;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entries * sizeof(double)));
    state.SetLabel(s.what);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Kernel& k : kKernels)
        for (const Shape& s : kShapes)
            for (bool library : {true, false}) {
                const std::string name = std::string(k.name) + (library ? "/library/" : "/plain/") +
                                         std::to_string(s.n) + "x" + std::to_string(s.p);
                benchmark::RegisterBenchmark(name.c_str(), [&k, &s, library](benchmark::State& st) {
                    run(st, k, s, library);
                });
            }
    return benchmain::run(argc, argv, "0.05");
}
