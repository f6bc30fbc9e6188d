// NIPALS passes of every fit of a whole leave-one-out run, one count per
// left-out row and component: what the users' benchmark shapes cost, and the
// tool that found the slow-converging set (users_data.h).
//
//   quorvex_loo_passes reference|tall|wide|slow [options]
//   quorvex_loo_passes N P Q NCOMP [options]
//   quorvex_loo_passes --csv FILE PX NCOMP [--threads T] [--comp H] [--rows]
//     a ';'-separated table with a header line, X in its first PX columns
//     and Y in the rest, taken as it is (centred already, as the library
//     gets it): e.g. an R-generated set (bench/users_data.R)
//     --seed S          the data's seed (default: the shape's own)
//     --sd a,b,...      factor standard deviations (default: the shape's)
//     --xnoise V --ynoise V
//     --threads T       rows fitted on T threads (default 4)
//     --screen A:B      seeds A..B, full-data fits only: their passes per
//                       component, to find a seed worth a leave-one-out run
//     --comp H          leave-one-out fits of component H only (the others
//                       full-data only, as deflation needs them)
//     --rows            also list each left-out row's passes per component
//
// Built from the engine's own sources: each left-out fit is the library's
// nipals_passes without that row, started as the library starts it, so its
// passes are the library's (the fits side by side give the same bits, pass
// for pass).  Passes are counted through R_pow, which the engine calls once
// per pass; the count is per thread.
#include "users_data.h"

#include "kernels/kernels.h"
#include "pls/engine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/standin_pow.h"

namespace {

thread_local long long pow_calls = 0;

}  // namespace

extern "C" double R_pow(double x, double y)
{
    ++pow_calls;
    return quorvex::host::r_style_pow(x, y);
}
extern "C" void R_CheckUserInterrupt(void) {}

namespace {

using benchdata::LatentSpec;
using benchdata::Matrix;
using benchdata::Problem;
namespace pls = quorvex::pls;
namespace k = quorvex::kernels;

constexpr int kMaxPasses = pls::kPassLimit + 1;

struct Component {
    int full = 0;
    std::vector<int> rows;  // passes of each left-out row's fit
};

// The fit of row i left out, as the library's leave-one-out starts it; the
// number of passes it ran.
int left_out_passes(const Problem& pb, const double* X, const double* Y, int i,
                    std::vector<double>& work)
{
    const int n = pb.n, p = pb.p, q = pb.q;
    double* w = work.data();
    double* wold = w + p;
    double* dw = wold + p;
    double* t = dw + p;
    double* u = t + n;
    double* c = u + n;
    for (int j = 0; j < p; ++j) wold[j] = 1.0;
    double b = 0.0;
    int packed = 0;
    for (int r = 0; r < n; ++r) {
        if (r == i) continue;
        u[packed++] = Y[r];
        b = b + Y[r] * Y[r];
    }
    const long long before = pow_calls;
    pls::nipals_passes(X, Y, n, p, q, i, u, b, wold, w, dw, c, t);
    return static_cast<int>(pow_calls - before);
}

// ncomp components as boucle fits them; with `leave_out`, every row's fit
// of every component too, or of component `only` alone when it is >= 1.
std::vector<Component> count(const Problem& pb, int ncomp, bool leave_out, int threads,
                             int only = 0)
{
    const int n = pb.n, p = pb.p, q = pb.q;
    Matrix X = pb.X, Y = pb.Y;
    std::vector<Component> out(ncomp);
    Matrix u(n), t(n), w(p), wold(p), dw(p), c(q), loadings(p);
    for (int h = 0; h < ncomp; ++h) {
        for (int i = 0; i < n; ++i) u[i] = Y[i];
        for (int j = 0; j < p; ++j) wold[j] = 1.0;
        const long long before = pow_calls;
        const double tt = pls::fit_component(X.data(), Y.data(), u.data(), wold.data(), n, p,
                                             q, w.data(), dw.data(), c.data(), t.data());
        out[h].full = static_cast<int>(pow_calls - before);
        if (leave_out && (only < 1 || only == h + 1)) {
            out[h].rows.assign(n, 0);
            std::atomic<int> next{0};
            auto worker = [&]() {
                std::vector<double> work(static_cast<size_t>(3) * p + 2 * n + q);
                for (int i; (i = next.fetch_add(1)) < n;)
                    out[h].rows[i] = left_out_passes(pb, X.data(), Y.data(), i, work);
            };
            std::vector<std::thread> pool;
            for (int k = 1; k < threads; ++k) pool.emplace_back(worker);
            worker();
            for (std::thread& th : pool) th.join();
        }
        k::transposed_product(X.data(), t.data(), tt, n, p, -1, loadings.data());
        k::subtract_outer_product(X.data(), t.data(), loadings.data(), n, p);
        k::subtract_outer_product(Y.data(), t.data(), c.data(), n, q);
    }
    return out;
}

int quantile(std::vector<int> v, double f)  // the ceil(f n)-th smallest
{
    std::sort(v.begin(), v.end());
    size_t at = static_cast<size_t>(f * static_cast<double>(v.size()) + 0.999999);
    at = std::min(std::max<size_t>(at, 1), v.size());
    return v[at - 1];
}

[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr,
                 "%s\nusage: quorvex_loo_passes reference|tall|wide|slow|N P Q NCOMP "
                 "[--seed S] [--sd a,b,..] [--xnoise V] [--ynoise V] [--threads T] "
                 "[--screen A:B] [--rows]\n",
                 why);
    std::exit(2);
}

int whole_number(const char* s, const char* what)
{
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || v < 0 || v > 100000000) usage(what);
    return static_cast<int>(v);
}

double number(const char* s, const char* what)
{
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || *end != '\0' || !(v >= 0)) usage(what);
    return v;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) usage("give a shape");
    LatentSpec spec;
    int ncomp = 0, first = 1;
    Problem given;
    for (const auto& c : benchdata::users_cases())
        if (c.name == argv[1]) {
            spec = c.spec;
            ncomp = c.ncomp;
        }
    if (std::strcmp(argv[1], "--csv") == 0) {
        if (argc < 5) usage("--csv FILE PX NCOMP");
        given = benchdata::from_csv(argv[2], whole_number(argv[3], "PX: a whole number"), false);
        ncomp = whole_number(argv[4], "NCOMP: a whole number");
        if (given.n < 3 || given.p < 1 || given.q < 1 || ncomp < 1 ||
            ncomp > std::min(given.n - 1, given.p))
            usage("--csv: no table of N >= 3 rows, PX >= 1 X columns and Y columns, with "
                  "1 <= NCOMP <= min(N - 1, PX), in that file");
        spec.n = given.n;
        spec.p = given.p;
        spec.q = given.q;
        first = 4;
    } else if (ncomp == 0) {
        if (argc < 5) usage("give a shape name or N P Q NCOMP");
        spec.n = whole_number(argv[1], "N: a whole number");
        spec.p = whole_number(argv[2], "P: a whole number");
        spec.q = whole_number(argv[3], "Q: a whole number");
        ncomp = whole_number(argv[4], "NCOMP: a whole number");
        first = 4;
        if (spec.n < 3 || spec.p < 1 || spec.q < 1 || ncomp < 1 || ncomp > std::min(spec.n - 1, spec.p))
            usage("need N >= 3, P, Q >= 1, 1 <= NCOMP <= min(N - 1, P)");
    }
    int threads = 4, only = 0;
    bool rows = false;
    long long screen_from = -1, screen_to = -1;
    for (int a = first + 1; a < argc; ++a) {
        const std::string o = argv[a];
        const bool has_value = a + 1 < argc;
        if (o == "--rows") {
            rows = true;
        } else if (!has_value) {
            usage("an option without its value");
        } else if (o == "--seed") {
            spec.seed = std::strtoull(argv[++a], nullptr, 10);
        } else if (o == "--threads") {
            threads = std::max(1, whole_number(argv[++a], "--threads: a whole number"));
        } else if (o == "--comp") {
            only = whole_number(argv[++a], "--comp: a component number");
            if (only < 1 || only > ncomp) usage("--comp: a component from 1 to NCOMP");
        } else if (o == "--xnoise") {
            spec.x_noise = number(argv[++a], "--xnoise: a number >= 0");
        } else if (o == "--ynoise") {
            spec.y_noise = number(argv[++a], "--ynoise: a number >= 0");
        } else if (o == "--sd") {
            spec.factor_sd.clear();
            for (char* s = argv[++a]; *s;) {
                char* end = nullptr;
                spec.factor_sd.push_back(std::strtod(s, &end));
                if (end == s) usage("--sd: numbers separated by commas");
                s = *end == ',' ? end + 1 : end;
            }
        } else if (o == "--screen") {
            if (std::sscanf(argv[++a], "%lld:%lld", &screen_from, &screen_to) != 2 ||
                screen_from < 0 || screen_to < screen_from)
                usage("--screen A:B with 0 <= A <= B");
        } else {
            usage(("unknown option " + o).c_str());
        }
    }
    std::printf("%d x %d x %d, ncomp %d", spec.n, spec.p, spec.q, ncomp);
    if (given.n > 0) {
        std::printf(", from %s\n", argv[2]);
    } else {
        std::printf(", factor sd");
        for (double v : spec.factor_sd) std::printf(" %g", v);
        std::printf(", x noise %g, y noise %g\n", spec.x_noise, spec.y_noise);
    }

    if (screen_from >= 0) {
        if (given.n > 0) usage("--screen draws sets of its own: not with --csv");
        std::printf("full-data passes per component\nseed");
        for (int h = 1; h <= ncomp; ++h) std::printf("  comp%d", h);
        std::printf("\n");
        for (long long s = screen_from; s <= screen_to; ++s) {
            spec.seed = static_cast<std::uint64_t>(s);
            const auto comps = count(benchdata::latent(spec), ncomp, false, 1);
            std::printf("%lld", s);
            for (const Component& c : comps) std::printf(" %6d", c.full);
            std::printf("\n");
            std::fflush(stdout);
        }
        return 0;
    }

    const Problem pb = given.n > 0 ? given : benchdata::latent(spec);
    const auto comps = count(pb, ncomp, true, threads, only);
    if (given.n == 0) std::printf("seed %llu\n", static_cast<unsigned long long>(spec.seed));
    std::printf("comp   full  median   p90   max (row)  at limit  left-out total\n");
    long long total = 0;
    for (int h = 0; h < ncomp; ++h) {
        const Component& c = comps[h];
        if (c.rows.empty()) {
            std::printf("%4d %6d  (no leave-one-out fits run)\n", h + 1, c.full);
            total += c.full;
            continue;
        }
        long long sum = 0;
        int at_limit = 0;
        for (int v : c.rows) {
            sum += v;
            at_limit += v >= kMaxPasses;
        }
        const auto worst = std::max_element(c.rows.begin(), c.rows.end());
        std::printf("%4d %6d %7d %5d %5d (%d) %9d %15lld\n", h + 1, c.full, quantile(c.rows, 0.5),
                    quantile(c.rows, 0.9), *worst, static_cast<int>(worst - c.rows.begin()) + 1,
                    at_limit, sum);
        total += sum + c.full;
    }
    std::printf("all passes %lld (%.1f per left-out row)%s\n", total,
                static_cast<double>(total) / pb.n, only ? ", of the fits run" : "");
    if (rows) {
        std::printf("row");
        for (int h = 1; h <= ncomp; ++h) std::printf("  comp%d", h);
        std::printf("\n");
        for (int i = 0; i < pb.n; ++i) {
            std::printf("%d", i + 1);
            for (const Component& c : comps)
                c.rows.empty() ? std::printf("      -") : std::printf(" %6d", c.rows[i]);
            std::printf("\n");
        }
    }
    return 0;
}
