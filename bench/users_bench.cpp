// The whole fit on data shaped like the users' (users_data.h: reference
// 1000 x 100 x 3, tall 4000 x 100 x 3, wide 60 x 5000 x 2, slow 500 x 200 x 4)
// on each entry point that does the whole job: boucle, bouclep on one thread
// and on every core, and, where the library has it, bouclef with the
// preparation done once for all fits ("once") and per left-out fit ("fold"),
// on one thread and on every core.
//
// After timing, the last call of bouclep is checked against boucle (every
// output and work array, bit for bit) and that of bouclef "once" against
// boucle (every output it shares with it); a mismatch marks the benchmark
// with an error.
//
// Counters: passes (NIPALS passes per call: full-data and leave-one-out fits
// together), ns_entry_pass (time / (n p passes), in nanoseconds: the cost of
// one pass over one entry of X, all the rest of a fit spread over it).  For
// boucle and bouclep the passes are those of one boucle call, counted
// through the host's R_pow; bouclef reports its own.  After the table the
// program prints the ratios the benchmarks are for: each shape's cost per
// entry-pass over the reference shape's, the speed-up of every core over one
// thread, and fold over once.
#include "bench_data.h"
#include "bench_main.h"
#include "pass_counting_host.h"
#include "quorvex.h"
#include "users_data.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchdata::Fit;
using benchdata::Matrix;
using benchdata::Problem;

struct Shape {
    benchdata::UsersCase c;
    Problem pb;
    long long passes = 0;            // of one boucle call
    std::shared_ptr<Fit> reference;  // boucle's fit, once it has run
};

std::vector<Shape>& shapes()
{
    static std::vector<Shape> all = [] {
        std::vector<Shape> out;
        for (const auto& c : benchdata::users_cases()) out.push_back({c, benchdata::latent(c.spec), 0, nullptr});
        return out;
    }();
    return all;
}

int cores() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

// Passes of one call, by entry point, shape and thread count, for the
// summary.
std::map<std::string, long long>& passes_of()
{
    static std::map<std::string, long long> p;
    return p;
}
std::string key(const std::string& entry, const std::string& shape, int threads)
{
    return entry + "/" + shape + "/threads:" + std::to_string(threads);
}

// Calls `call` for every iteration on fresh data (`reset`), timing the
// calls alone (the benchmarks use manual time); then sets the counters,
// with passes_of_one() the passes of one call.
template <typename Reset, typename Call, typename Passes>
void time_calls(benchmark::State& state, const Shape& s, const std::string& name, Reset reset,
                Call call, Passes passes_of_one)
{
    double total = 0.0;
    for (auto _ : state) {
        reset();
        const auto start = std::chrono::steady_clock::now();
        call();
        benchmark::ClobberMemory();
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(t);
        total += t;
    }
    const double seconds = total / static_cast<double>(state.iterations());
    const long long passes = passes_of_one();
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["ns_entry_pass"] =
        seconds * 1e9 / (static_cast<double>(s.pb.n) * s.pb.p * static_cast<double>(passes));
    passes_of()[name] = passes;
}

// boucle's fit of a shape and its passes, from one call when no boucle
// benchmark has run before.
const Fit& reference(Shape& s)
{
    if (!s.reference) {
        auto fit = std::make_shared<Fit>(s.pb, s.c.ncomp);
        const long long before = benchhost::root_calls();
        benchdata::call_boucle(&boucle, *fit, s.pb);
        s.passes = benchhost::root_calls() - before;
        s.reference = fit;
    }
    return *s.reference;
}

// boucle (threads 0), counting its passes, or bouclep on `threads` threads.
// The last call's every output and work array is then checked against
// boucle's.
void run_boucle(benchmark::State& state, Shape& s, int threads)
{
    const Problem& pb = s.pb;
    Fit fit(pb, s.c.ncomp);
    const long long roots_before = benchhost::root_calls();
    if (threads > 0) {
        reference(s);
        benchhost::count_roots(false);
    }
    time_calls(
        state, s, key(threads > 0 ? "bouclep" : "boucle", s.c.name, threads > 0 ? threads : 1),
        [&] { fit.reset(pb); },
        [&] {
            benchmark::DoNotOptimize(threads > 0
                                         ? benchdata::call_boucle(&bouclep, fit, pb, &threads)
                                         : benchdata::call_boucle(&boucle, fit, pb));
        },
        [&] {
            if (threads > 0) return s.passes;
            return (benchhost::root_calls() - roots_before) /
                   static_cast<long long>(state.iterations());
        });
    benchhost::count_roots(true);
    if (!s.reference) {
        s.reference = std::make_shared<Fit>(fit);
        s.passes = passes_of()[key("boucle", s.c.name, 1)];
    }
    if (!benchdata::same_bits(fit, *s.reference))
        state.SkipWithError(threads > 0 ? "bouclep's fit differs from boucle's"
                                        : "boucle's fit differs from its first");
}

#ifdef QUORVEX_HAS_BOUCLEF
// Every array of one bouclef call with leave-one-out segments.
struct WholeFit {
    int n, p, q, ncomp, nseg;
    std::vector<int> segstart, segrows, start, fitpasses, fitstatus, cvpasses, cvstatus;
    Matrix X, Y, xfac, RSS, C, PRESS, Q2, P, W, T, U;

    WholeFit(const Problem& pb, int ncomp_)
        : n(pb.n), p(pb.p), q(pb.q), ncomp(ncomp_), nseg(pb.n), segstart(pb.n + 1),
          segrows(pb.n), start(ncomp_), fitpasses(ncomp_), fitstatus(ncomp_),
          cvpasses(static_cast<size_t>(pb.n) * ncomp_), cvstatus(cvpasses.size()), X(pb.X),
          Y(pb.Y), xfac(1, 1.0), RSS(static_cast<size_t>(pb.q) * (ncomp_ + 1)),
          C(static_cast<size_t>(pb.q) * ncomp_), PRESS(C.size()), Q2(C.size()),
          P(static_cast<size_t>(pb.p) * ncomp_), W(P.size()),
          T(static_cast<size_t>(pb.n) * ncomp_), U(T.size())
    {
        for (int s = 0; s <= n; ++s) segstart[s] = s;
        for (int i = 0; i < n; ++i) segrows[i] = i;
        for (int r = 0; r < q; ++r) RSS[r] = pb.rss0[r];
    }

    void reset(const Problem& pb)
    {
        X = pb.X;
        Y = pb.Y;
    }

    void call(int center, int threads)
    {
        const int scaled = 0, validate = 1;
        bouclef(X.data(), Y.data(), &n, &p, &q, &ncomp, &nseg, segstart.data(), segrows.data(),
                &center, &scaled, xfac.data(), &validate, RSS.data(), C.data(), PRESS.data(),
                Q2.data(), P.data(), W.data(), T.data(), U.data(), start.data(),
                fitpasses.data(), fitstatus.data(), cvpasses.data(), cvstatus.data(), &threads);
    }

    long long passes() const
    {
        long long s = 0;
        for (int v : fitpasses) s += v;
        for (int v : cvpasses) s += v;
        return s;
    }

    // The outputs boucle has too, against boucle's.
    bool same_as(const Fit& f) const
    {
        const std::pair<const Matrix*, const Matrix*> pairs[] = {
            {&X, &f.X},   {&Y, &f.Y}, {&RSS, &f.RSS}, {&C, &f.C}, {&PRESS, &f.PRESS},
            {&Q2, &f.Q2}, {&P, &f.P}, {&W, &f.W},     {&T, &f.T}, {&U, &f.U}};
        for (const auto& pr : pairs)
            if (pr.first->size() != pr.second->size() ||
                std::memcmp(pr.first->data(), pr.second->data(),
                            pr.first->size() * sizeof(double)) != 0)
                return false;
        return true;
    }
};

void run_bouclef(benchmark::State& state, Shape& s, bool fold, int threads)
{
    const Problem& pb = s.pb;
    WholeFit fit(pb, s.c.ncomp);
    if (!fold) reference(s);
    benchhost::count_roots(false);
    time_calls(
        state, s, key(fold ? "bouclef_fold" : "bouclef_once", s.c.name, threads),
        [&] { fit.reset(pb); }, [&] { fit.call(fold ? 1 : 0, threads); },
        [&] { return fit.passes(); });
    benchhost::count_roots(true);
    if (!fold && !fit.same_as(*s.reference))
        state.SkipWithError("bouclef \"once\" differs from boucle");
}
#endif

// Each benchmark's registered name by the key of its summary line.
std::map<std::string, std::string>& names()
{
    static std::map<std::string, std::string> n;
    return n;
}

void print_ratio(double r) { r > 0 ? std::printf(" %9.2f", r) : std::printf(" %9s", "-"); }

void summary(const benchmain::SummaryReporter& reporter)
{
    const int all = cores();
    auto seconds = [&](const std::string& k) {
        const auto n = names().find(k);
        return n == names().end() ? 0.0 : reporter.seconds(n->second);
    };
    auto per_entry_pass = [&](const Shape& s, const std::string& k) {
        const double sec = seconds(k);
        const auto p = passes_of().find(k);
        if (sec == 0.0 || p == passes_of().end()) return 0.0;
        return sec * 1e9 / (static_cast<double>(s.pb.n) * s.pb.p * static_cast<double>(p->second));
    };
    const Shape* ref = nullptr;
    for (const Shape& s : shapes())
        if (s.c.name == "reference") ref = &s;
    std::vector<std::string> entries = {"boucle", "bouclep"};
#ifdef QUORVEX_HAS_BOUCLEF
    entries.push_back("bouclef_once");
    entries.push_back("bouclef_fold");
#endif
    std::printf("\nOne thread: time, ns per entry-pass (time / (n p passes)) and its ratio to the "
                "reference shape's;\nspeed-up: one thread's time over %d threads'\n",
                all);
    std::printf("%-14s %-10s %8s %12s %9s %9s %9s\n", "entry", "shape", "passes", "one thread",
                "ns/e-p", "/ref", "speed-up");
    for (const std::string& e : entries)
        for (const Shape& s : shapes()) {
            const std::string one = key(e, s.c.name, 1), many = key(e, s.c.name, all);
            const double t1 = seconds(one), tn = seconds(many);
            if (t1 == 0.0 && tn == 0.0) continue;
            const double c = per_entry_pass(s, one);
            const double cref = ref ? per_entry_pass(*ref, key(e, "reference", 1)) : 0.0;
            std::printf("%-14s %-10s %8lld", e.c_str(), s.c.name.c_str(),
                        passes_of()[t1 > 0 ? one : many]);
            t1 > 0 ? std::printf(" %10.4g s %9.4f", t1, c) : std::printf(" %12s %9s", "-", "-");
            print_ratio(c > 0 && cref > 0 ? c / cref : 0.0);
            print_ratio(t1 > 0 && tn > 0 ? t1 / tn : 0.0);
            std::printf("\n");
        }
#ifdef QUORVEX_HAS_BOUCLEF
    std::printf("\nbouclef, fold time / once time\n%-10s %12s %12s\n", "shape", "1 thread",
                (std::to_string(all) + " threads").c_str());
    for (const Shape& s : shapes()) {
        double r[2] = {0.0, 0.0};
        for (int i = 0; i < 2; ++i) {
            const int t = i == 0 ? 1 : all;
            const double once = seconds(key("bouclef_once", s.c.name, t));
            const double fold = seconds(key("bouclef_fold", s.c.name, t));
            if (once > 0 && fold > 0) r[i] = fold / once;
        }
        if (r[0] == 0.0 && r[1] == 0.0) continue;
        std::printf("%-10s", s.c.name.c_str());
        for (double v : r) v > 0 ? std::printf(" %12.3f", v) : std::printf(" %12s", "-");
        std::printf("\n");
    }
#endif
}

// Registers one benchmark under `name`, known to the summary by `k`.
template <typename F>
void add(const std::string& name, const std::string& k, F f)
{
    names()[k] = name;
    benchmark::RegisterBenchmark(name.c_str(), f)->Unit(benchmark::kMillisecond)->UseManualTime();
}

}  // namespace

int main(int argc, char** argv)
{
    const int all = cores();
    std::vector<int> counts = {1};
    if (all > 1) counts.push_back(all);
    for (Shape& s : shapes()) {
        const std::string& name = s.c.name;
        const std::string shape = name + "/" + std::to_string(s.pb.n) + "x" +
                                  std::to_string(s.pb.p) + "x" + std::to_string(s.pb.q) +
                                  "/ncomp:" + std::to_string(s.c.ncomp);
        Shape* sp = &s;
        add("boucle/" + shape + "/threads:1", key("boucle", name, 1),
            [sp](benchmark::State& st) { run_boucle(st, *sp, 0); });
        for (int t : counts)
            add("bouclep/" + shape + "/threads:" + std::to_string(t), key("bouclep", name, t),
                [sp, t](benchmark::State& st) { run_boucle(st, *sp, t); });
#ifdef QUORVEX_HAS_BOUCLEF
        for (bool fold : {false, true})
            for (int t : counts)
                add("bouclef/" + shape + (fold ? "/fold" : "/once") + "/threads:" +
                        std::to_string(t),
                    key(fold ? "bouclef_fold" : "bouclef_once", name, t),
                    [sp, fold, t](benchmark::State& st) { run_bouclef(st, *sp, fold, t); });
#endif
    }
    return benchmain::run(argc, argv, "0.5", "", &summary);
}
