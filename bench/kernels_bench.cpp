// The eight kernels against plain loops of their definitions, on X shapes
// n x p from 100 x 50 to 2000 x 1000.  Before timing, each library benchmark
// checks that its output (for matmoins, the rewritten matrix) and returned
// norm are the same bits as the plain loop's, and stops with an error if
// not.  The summary after the run gives plain time / library time per
// kernel and shape.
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

namespace plain = quorvex::testing::literal;
using benchdata::Matrix;
using benchdata::Problem;

struct Shape {
    int n, p;
};

// The registered benchmarks hold references to these elements, so the array needs static storage.
// Each n must be at least 2, because one row is left out and the rest must still hold something.
const Shape kShapes[] = {{100, 50}, {200, 100}, {500, 200}, {1000, 500}, {2000, 1000}};

// The inputs as a pass sees them: a row-indexed vector (full and packed), a
// column-indexed one, and a divisor near its squared norm.
struct Inputs {
    Problem pb;
    // Index of the row the leave-one-out kernels pass over, the middle one: 50 when n is 100.
    int skip;
    Matrix rows_v, packed_v, cols_v;
    // Sum of squares of rows_v over all n entries. The kernels fed packed_v or cols_v divide by
    // this same number, so for them it is only a divisor of realistic size.
    double d;

    Inputs(int n, int p)
        : pb(benchdata::synthetic(n, p, 1)), skip(n / 2), rows_v(n), packed_v(n - 1), cols_v(p)
    {
        // The fixed seed gives the library and plain benchmarks of a shape identical vectors,
        // although each run builds its own Inputs.
        benchdata::Normal rng(7);
        d = 0.0;
        for (double& x : rows_v) {
            x = rng.next();
            d += x * x;
        }
        // o falls one behind i after the skipped row: with n = 100 and skip = 50, rows_v[51] lands
        // in packed_v[50], and the last write is to packed_v[98].
        for (int i = 0, o = 0; i < n; ++i)
            if (i != skip) packed_v[o++] = rows_v[i];
        for (double& x : cols_v) x = rng.next();
    }
};

// One kernel call on A (X, or a copy of it that matmoins rewrites): writes
// out, returns the norm (0 for the kernels without one).
using Call = std::function<double(const Inputs&, double* A, double* out)>;

// What one output entry stands for, from which out_size derives the buffer length; none is for a
// kernel whose result is the rewritten matrix.
enum class Out { per_column, per_row, per_kept_row, none };

// A kernel that leaves out a row but writes one entry per column must have "skip" in its name,
// since run looks there to count the entries read.
struct Kernel {
    const char* name;
    Out out;
    Call library, plain;
};

const Kernel kKernels[] = {
    {"multpps", Out::per_column,
     [](const Inputs& in, double* A, double* out) {
         return multpps(A, in.rows_v.data(), in.d, in.pb.n, in.pb.p, out);
     },
     [](const Inputs& in, double* A, double* out) {
         return plain::multpps(A, in.rows_v.data(), in.d, in.pb.n, in.pb.p, out);
     }},
    {"multppsc", Out::per_column,
     [](const Inputs& in, double* A, double* out) {
         multppsc(A, in.rows_v.data(), in.d, in.pb.n, in.pb.p, out);
         // A constant stands in for the missing norm, so the comparison of returned values in run
         // holds trivially and the check rests on out.
         return 0.0;
     },
     [](const Inputs& in, double* A, double* out) {
         plain::multppsc(A, in.rows_v.data(), in.d, in.pb.n, in.pb.p, out);
         return 0.0;
     }},
    {"multpp_skip", Out::per_column,
     [](const Inputs& in, double* A, double* out) {
         // Takes packed_v, not rows_v: the vector has n - 1 entries and is stepped only on kept
         // rows.
         return multpp(A, in.packed_v.data(), in.d, in.pb.n, in.pb.p, in.skip, out);
     },
     [](const Inputs& in, double* A, double* out) {
         return plain::multpp(A, in.packed_v.data(), in.d, in.pb.n, in.pb.p, in.skip, out);
     }},
    {"multmat", Out::per_row,
     [](const Inputs& in, double* A, double* out) {
         // No row has index -1, so nothing is skipped and out receives all n entries.
         return multmat(A, in.cols_v.data(), in.pb.n, in.pb.p, -1, out);
     },
     [](const Inputs& in, double* A, double* out) {
         return plain::multmat(A, in.cols_v.data(), in.pb.n, in.pb.p, -1, out);
     }},
    {"multmat_skip", Out::per_kept_row,
     [](const Inputs& in, double* A, double* out) {
         return multmat(A, in.cols_v.data(), in.pb.n, in.pb.p, in.skip, out);
     },
     [](const Inputs& in, double* A, double* out) {
         return plain::multmat(A, in.cols_v.data(), in.pb.n, in.pb.p, in.skip, out);
     }},
    {"multmat2_skip", Out::per_kept_row,
     [](const Inputs& in, double* A, double* out) {
         return multmat2(A, in.cols_v.data(), in.d, in.pb.n, in.pb.p, in.skip, out);
     },
     [](const Inputs& in, double* A, double* out) {
         return plain::multmat2(A, in.cols_v.data(), in.d, in.pb.n, in.pb.p, in.skip, out);
     }},
    {"multsom", Out::per_column,
     [](const Inputs& in, double* A, double* out) {
         multsom(A, in.rows_v.data(), in.cols_v.data(), in.pb.n, in.pb.p, out);
         return 0.0;
     },
     [](const Inputs& in, double* A, double* out) {
         plain::multsom(A, in.rows_v.data(), in.cols_v.data(), in.pb.n, in.pb.p, out);
         return 0.0;
     }},
    {"colSums", Out::per_column,
     [](const Inputs& in, double* A, double* out) {
         colSums(A, in.pb.n, in.pb.p, out);
         return 0.0;
     },
     [](const Inputs& in, double* A, double* out) {
         plain::colSums(A, in.pb.n, in.pb.p, out);
         return 0.0;
     }},
    {"matmoins", Out::none,
     [](const Inputs& in, double* A, double*) {
         // out stays at its initial zero on both sides, so only the comparison of the matrices can
         // reveal a difference here.
         matmoins(A, in.rows_v.data(), in.cols_v.data(), in.pb.n, in.pb.p);
         return 0.0;
     },
     [](const Inputs& in, double* A, double*) {
         plain::matmoins(A, in.rows_v.data(), in.cols_v.data(), in.pb.n, in.pb.p);
         return 0.0;
     }},
};

// Comparing bytes is stricter than ==, as it tells +0.0 from -0.0 and accepts a NaN only with the
// same bits. The sizes are compared first so that memcmp stays inside both buffers.
bool same_bits(const Matrix& a, const Matrix& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

std::size_t out_size(Out o, const Shape& s)
{
    switch (o) {
    case Out::per_column: return s.p;
    case Out::per_row: return s.n;
    case Out::per_kept_row: return s.n - 1;
    // One unused entry, so that out is never an empty buffer.
    case Out::none: return 1;
    }
    return 1;
}

void run(benchmark::State& state, const Kernel& k, const Shape& s, bool library)
{
    const Inputs in(s.n, s.p);
    // A is a copy because in is const and matmoins writes to its matrix.
    Matrix A = in.pb.X, out(out_size(k.out, s));
    const Call& call = library ? k.library : k.plain;

    if (library) {
        // The reference call gets its own copy of X; on a shared matrix, the second matmoins would
        // start from the first one's result.
        Matrix A_ref = in.pb.X, ref(out.size());
        const double got = k.library(in, A.data(), out.data());
        const double want = k.plain(in, A_ref.data(), ref.data());
        if (!same_bits(out, ref) || !same_bits(got, want) || !same_bits(A, A_ref)) {
            state.SkipWithError("the library's result differs from the plain loop's");
            return;
        }
    }
    // A is not restored between iterations, so matmoins keeps updating its own earlier result and
    // no copying enters the measured time.
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(in, A.data(), out.data()));
        benchmark::ClobberMemory();
    }
    // The output kind identifies multmat_skip and multmat2_skip; the name test is needed for
    // multpp_skip, which writes per column. At 100 x 50 a skipping kernel counts 99 * 50 = 4950
    // entries, or 39600 bytes with 8-byte doubles.
    const bool skips = k.out == Out::per_kept_row || std::strstr(k.name, "skip") != nullptr;
    const double entries = static_cast<double>(skips ? s.n - 1 : s.n) * s.p;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entries * sizeof(double)));
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Kernel& k : kKernels)
        for (const Shape& s : kShapes)
            for (bool library : {true, false}) {
                // The summary pairs names by swapping "/library/" for "/plain/", so both must
                // agree elsewhere, as multpps/library/100x50 and multpps/plain/100x50 do.
                const std::string name = std::string(k.name) + (library ? "/library/" : "/plain/") +
                                         std::to_string(s.n) + "x" + std::to_string(s.p);
                // The lambda runs after these loops have ended: k and s may be references because
                // they name elements of namespace-scope arrays, while library is a loop variable
                // and must be captured by value.
                benchmark::RegisterBenchmark(name.c_str(), [&k, &s, library](benchmark::State& st) {
                    run(st, k, s, library);
                })->Unit(benchmark::kMicrosecond);
            }
    return benchmain::run(argc, argv, "0.05");
}
