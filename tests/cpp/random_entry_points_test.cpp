// boucler, bouclen and boucle against their literal forms on random data,
// byte for byte: every output and work array (margins included), X and Y
// afterwards, the returned value, and the number of R_pow and
// R_CheckUserInterrupt calls the counting host saw from each.  Shapes cross
// the row counts where the fast kernels change path (256-row slices, vector
// lanes) and the empty and one-row edges; data are responses built from the
// predictors plus noise, some with zeros of both signs, some with NaN and
// infinities (on small shapes only: a NaN fit runs all 3001 passes).
#include "host_fixture.h"
#include "literal_entry_points.h"
#include "quorvex.h"
#include "random_inputs.h"

#include <sstream>
#include <vector>

namespace quorvex::testing {
namespace {

// The routines receive these dimensions exactly as written, zero and negative ones included; only
// the array sizes are clamped, through extent. The boucler and bouclen tables leave ncomp at 0,
// which label then omits.
struct Shape {
    int n, p, q, ncomp;
};

Index extent(Index a) { return a > 0 ? a : 0; }
// Both factors are tested before multiplying, since two negative counts would otherwise give a
// positive size: -1 and -2 must yield 0, not 2.
Index extent(Index a, Index b) { return a > 0 && b > 0 ? a * b : 0; }

// X (n x p) of the kind, and Y (n x q) = X times a random mix plus noise,
// so that the components exist and most fits converge.
struct Data {
    Vec X, Y;
};
// Matrices are stored by column, so row i of column j is X[i + j * n]. Each response is 0.1 times
// a spread value plus the row's product with one column of mix; with p = 0 only the noise is left.
// For zeros and specials about one response in 30 is then drawn again.
Data make_data(Rng& g, const Shape& s, Kind kind)
{
    const Index n = extent(s.n), p = extent(s.p), q = extent(s.q);
    const Kind x_kind = kind == Kind::one_special ? Kind::spread : kind;
    Data d{draws(g, n * p, x_kind, 60), Vec(static_cast<std::size_t>(n * q))};
    const Vec mix = draws(g, p * q, Kind::spread);
    for (Index l = 0; l < q; ++l)
        for (Index i = 0; i < n; ++i) {
            double y = 0.1 * draw(g, Kind::spread);
            for (Index j = 0; j < p; ++j) y += d.X[i + j * n] * mix[j + l * p];
            d.Y[i + l * n] = y;
        }
    if (kind == Kind::one_special) {
        // A single NaN or infinity, in X or in Y: the fits that leave its
        // row out stay finite, the others do not.
        Vec& m = (g() % 2 == 0 || d.X.empty()) ? d.Y : d.X;
        // Rate 1 makes draw take its special branch without fail, because any number modulo 1 is
        // 0. An empty X sends the choice to Y; if the chosen matrix has no entries, nothing is
        // planted.
        if (!m.empty()) m[g() % m.size()] = draw(g, Kind::specials, 1);
        return d;
    }
    // The responses get zeros or specials of their own as well.
    if (kind != Kind::spread)
        for (double& y : d.Y)
            if (g() % 30 == 0) y = draw(g, kind, 1);
    return d;
}

// The seed, shape and kind in the label are enough to rebuild a failing case: its generator starts
// from the test's base constant plus 1000 times the seed.
std::string label(const char* routine, const Shape& s, Kind kind, std::uint64_t seed)
{
    std::ostringstream o;
    o << routine << "(n " << s.n << ", p " << s.p << ", q " << s.q;
    if (s.ncomp != 0) o << ", ncomp " << s.ncomp;
    o << ", " << kind_name(kind) << ", case seed " << seed << ")";
    return o.str();
}

// Host calls of one call, from zero.
template <class Call>
HostCounts counted(Call&& call)
{
    reset_host();
    call();
    const HostCounts c = host_counts();
    reset_host();
    return c;
}

::testing::AssertionResult same_host_calls(const HostCounts& expected, const HostCounts& actual)
{
    // Equal output bytes would not reveal a routine that checks for interrupts or calls R_pow more
    // or less often, so both totals must match. Only totals are compared, not the moments at which
    // the calls came.
    if (expected.interrupt_calls == actual.interrupt_calls &&
        expected.pow_calls == actual.pow_calls)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "host calls: expected " << expected.interrupt_calls << " interrupt checks and "
           << expected.pow_calls << " R_pow, got " << actual.interrupt_calls << " and "
           << actual.pow_calls;
}

struct Outcome {
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    void check(const ::testing::AssertionResult& r)
    {
        // Only the first failure is kept, so the order of the checks decides which difference a
        // case reports: X before Y, arrays before a returned value, host calls last.
        if (result && !r) result = r;
    }
};

// NaN data make every fit run all 3001 passes, so they go with small shapes
// only: work of the order of n (p + q) per pass for boucler, n times that
// (one fit per row) times ncomp for bouclen and boucle.
Index work_per_pass(const Shape& s) { return extent(s.n) * (extent(s.p) + extent(s.q)); }

// The limit is inclusive, and each test scales the work its own way. For boucler, n 33, p 9, q 1
// give 5 * 33 * 10 = 1650 and get every kind; n 64, p 17, q 2 give 5 * 64 * 19 = 6080 and get only
// the first two. Shapes without rows count as 0.
std::vector<Kind> kinds_for(Index nan_work)
{
    if (nan_work <= 5000) return {Kind::spread, Kind::zeros, Kind::specials, Kind::one_special};
    return {Kind::spread, Kind::zeros};
}

// ---- boucler -------------------------------------------------------------

struct BouclerArgs {
    int n, p, q;
    Fenced X, Y, u, wold, w, dw, c, t;
    using Fn = double (*)(const double*, const double*, double*, double*, const int*,
                          const int*, const int*, double*, double*, double*, double*);
    double call(Fn f)
    {
        return f(X.data(), Y.data(), u.data(), wold.data(), &n, &p, &q, w.data(), dw.data(),
                 c.data(), t.data());
    }
    // The pointers refer to this object's members, so the list must not outlive it. The test pairs
    // the entries of two such lists by position, and an array missing here would go uncompared.
    std::vector<std::pair<const char*, const Fenced*>> arrays() const
    {
        return {{"X", &X},       {"Y", &Y},   {"u", &u}, {"wold", &wold}, {"w", &w},
                {"dw", &dw},     {"c", &c},   {"t", &t}};
    }
};

using RandomEntryPoints = CountedHost;

TEST_F(RandomEntryPoints, BouclerSameBytesAndHostCallsAsLiteral)
{
    std::vector<Shape> shapes = {
        {0, 0, 0, 0},   {0, 3, 1, 0},   {1, 1, 1, 0},    {1, 3, 2, 0},   {2, 1, 1, 0},
        {3, 2, 0, 0},   {5, 0, 2, 0},   {4, -1, 1, 0},   {6, 2, -1, 0},  {7, 3, 3, 0},
        {9, 4, 2, 0},   {16, 5, 6, 0},  {31, 8, 3, 0},   {33, 9, 1, 0},  {64, 17, 2, 0},
        {255, 4, 2, 0}, {256, 3, 3, 0}, {257, 5, 1, 0},  {300, 2, 4, 0}, {511, 3, 1, 0},
        {513, 2, 2, 0}, {20, 255, 2, 0}, {20, 256, 1, 0}, {10, 257, 3, 0}, {12, 511, 2, 0},
        {6, 513, 1, 0}, {5, 1, 9, 0},   {40, 1, 1, 0}};
    // The seed is fixed, so every run builds the same shapes; values inside braces are evaluated
    // left to right, which fixes the order of the draws as well.
    Rng g(0x5eed0003);
    for (int k = 0; k < 12; ++k)
        shapes.push_back({uniform_int(g, 0, 300), uniform_int(g, 0, 40), uniform_int(g, 1, 5), 0});
    CaseLog log;
    const std::int64_t nan_before = nan_payload_differences();
    std::uint64_t seed = 0;
    for (const Shape& s : shapes)
        for (Kind kind : kinds_for(5 * work_per_pass(s))) {
            ++seed;
            // Each case has a generator of its own, so its data do not depend on the draws of
            // earlier cases. The bases of the three tests differ by 1 or 2 and the step is 1000,
            // so no case seed occurs in two of them.
            Rng cg(0x5eed0003 + 1000 * seed);
            const Data d = make_data(cg, s, kind);
            const Index n = extent(s.n), p = extent(s.p), q = extent(s.q);
            // The starting score: the first response column, or random.
            const bool from_y = seed % 2 == 0 && q > 0;
            // The q > 0 part of from_y matters here: with n = 3 and q = 0 the vector Y is empty,
            // and copying its first n entries would read past its end.
            const Vec u = from_y ? Vec(d.Y.begin(), d.Y.begin() + n) : draws(cg, n, kind);
            // The choices go by seed modulo 2 and modulo 3, so where q > 0 six consecutive cases
            // pair both starts of u with both starts of wold.
            const Vec wold = seed % 3 == 0 ? draws(cg, p, Kind::spread) : Vec(p, 1.0);
            // The work and output arrays start from random values rather than zeros, so an entry
            // that only one of the two routines writes shows as a difference.
            const Vec wp = draws(cg, p, Kind::spread), cq = draws(cg, q, Kind::spread),
                      tn = draws(cg, n, Kind::spread);
            auto make = [&] {
                return BouclerArgs{s.n, s.p, s.q, Fenced(d.X), Fenced(d.Y), Fenced(u),
                                   Fenced(wold), Fenced(wp), Fenced(wp), Fenced(cq), Fenced(tn)};
            };
            BouclerArgs ref = make(), lib = make();
            double want = 0.0, got = 0.0;
            const HostCounts hr = counted([&] { want = ref.call(&literal::boucler); });
            const HostCounts hl = counted([&] { got = lib.call(&boucler); });
            Outcome o;
            const auto a = ref.arrays(), b = lib.arrays();
            for (std::size_t i = 0; i < a.size(); ++i)
                o.check(identical(*a[i].second, *b[i].second, a[i].first));
            o.check(identical_scalar(want, got, "returned t't"));
            o.check(same_host_calls(hr, hl));
            log.check(o.result, label("boucler", s, kind, seed));
        }
    EXPECT_EQ(log.failures(), 0);
    note_nan_payload_differences(nan_before);
}

// ---- bouclen -------------------------------------------------------------

struct BouclenArgs {
    int n, p, q;
    Fenced X, Y, wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv, E;
    using Fn = void (*)(const double*, const double*, const int*, const int*, const int*,
                        double*, double*, double*, double*, double*, double*, double*, double*);
    void call(Fn f)
    {
        f(X.data(), Y.data(), &n, &p, &q, wcv.data(), woldcv.data(), dwcv.data(), tcv.data(),
          ucv.data(), ccv.data(), yhcv.data(), E.data());
    }
    // The order matches the members, and X and Y are listed although the routine takes them as
    // const, so a write to an input would show too.
    std::vector<std::pair<const char*, const Fenced*>> arrays() const
    {
        return {{"X", &X},       {"Y", &Y},     {"wcv", &wcv}, {"woldcv", &woldcv},
                {"dwcv", &dwcv}, {"tcv", &tcv}, {"ucv", &ucv}, {"ccv", &ccv},
                {"yhcv", &yhcv}, {"E", &E}};
    }
};

TEST_F(RandomEntryPoints, BouclenSameBytesAndHostCallsAsLiteral)
{
    std::vector<Shape> shapes = {
        {0, 2, 1, 0},   {-1, 2, 1, 0},  {1, 1, 1, 0},   {1, 3, 2, 0},   {2, 1, 1, 0},
        {2, 2, 2, 0},   {3, 3, 0, 0},   {4, 0, 2, 0},   {5, -1, 1, 0},  {6, 2, 3, 0},
        {7, 1, 2, 0},   {9, 4, 2, 0},   {17, 5, 3, 0},  {33, 8, 2, 0},  {64, 3, 1, 0},
        {255, 2, 1, 0}, {256, 2, 2, 0}, {257, 3, 1, 0}, {12, 255, 2, 0}, {8, 256, 1, 0},
        {6, 257, 2, 0}, {5, 511, 1, 0}, {4, 513, 2, 0}, {3, 9, 5, 0}};
    Rng g(0x5eed0004);
    for (int k = 0; k < 8; ++k)
        shapes.push_back({uniform_int(g, 0, 60), uniform_int(g, 0, 20), uniform_int(g, 1, 4), 0});
    CaseLog log;
    const std::int64_t nan_before = nan_payload_differences();
    std::uint64_t seed = 0;
    // The extra factor n in the work estimate stands for the fit per row: n 17, p 5, q 3 give 17 *
    // 17 * 8 = 2312 and include NaN data; n 33, p 8, q 2 give 10890 and do not.
    for (const Shape& s : shapes)
        for (Kind kind : kinds_for(extent(s.n) * work_per_pass(s))) {
            ++seed;
            Rng cg(0x5eed0004 + 1000 * seed);
            const Data d = make_data(cg, s, kind);
            const Index n = extent(s.n), p = extent(s.p), q = extent(s.q);
            // A fit that leaves one row out has n - 1 rows, the length given to tcv and ucv. One
            // row, or none, gives empty arrays that still have their margins.
            const Index m = n > 1 ? n - 1 : 0;
            const Vec wp = draws(cg, p, Kind::spread), mq = draws(cg, m, Kind::spread),
                      cq = draws(cg, q, Kind::spread), e = draws(cg, n * q, Kind::spread);
            auto make = [&] {
                return BouclenArgs{s.n, s.p, s.q, Fenced(d.X), Fenced(d.Y), Fenced(wp),
                                   Fenced(wp), Fenced(wp), Fenced(mq), Fenced(mq), Fenced(cq),
                                   Fenced(cq), Fenced(e)};
            };
            BouclenArgs ref = make(), lib = make();
            const HostCounts hr = counted([&] { ref.call(&literal::bouclen); });
            const HostCounts hl = counted([&] { lib.call(&bouclen); });
            Outcome o;
            const auto a = ref.arrays(), b = lib.arrays();
            for (std::size_t i = 0; i < a.size(); ++i)
                o.check(identical(*a[i].second, *b[i].second, a[i].first));
            o.check(same_host_calls(hr, hl));
            log.check(o.result, label("bouclen", s, kind, seed));
        }
    EXPECT_EQ(log.failures(), 0);
    note_nan_payload_differences(nan_before);
}

// ---- boucle --------------------------------------------------------------

struct BoucleArgs {
    int n, p, q, ncomp;
    Fenced X, Y, wold, dw, wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv, E, RSS, C, PRESS, Q2, P, W,
        T, U;
    using Fn = int (*)(double*, double*, const int*, const int*, const int*, const int*,
                       double*, const void*, double*, double*, double*, double*, double*,
                       double*, double*, double*, double*, double*, double*, double*, double*,
                       double*, double*, double*, double*);
    int call(Fn f)
    {
        // The const void* argument is null in both runs, so nothing behind it takes part in the
        // comparison.
        return f(X.data(), Y.data(), &n, &p, &q, &ncomp, wold.data(), nullptr, dw.data(),
                 wcv.data(), woldcv.data(), dwcv.data(), tcv.data(), ucv.data(), ccv.data(),
                 yhcv.data(), E.data(), RSS.data(), C.data(), PRESS.data(), Q2.data(), P.data(),
                 W.data(), T.data(), U.data());
    }
    std::vector<std::pair<const char*, const Fenced*>> arrays() const
    {
        return {{"X", &X},         {"Y", &Y},       {"wold", &wold},   {"dw", &dw},
                {"wcv", &wcv},     {"woldcv", &woldcv}, {"dwcv", &dwcv}, {"tcv", &tcv},
                {"ucv", &ucv},     {"ccv", &ccv},   {"yhcv", &yhcv},   {"E", &E},
                {"RSS", &RSS},     {"C", &C},       {"PRESS", &PRESS}, {"Q2", &Q2},
                {"P", &P},         {"W", &W},       {"T", &T},         {"U", &U}};
    }
};

TEST_F(RandomEntryPoints, BoucleSameBytesAndHostCallsAsLiteral)
{
    // The table includes ncomp 0 and -1, and cases that ask for more components than there are
    // predictors, such as ncomp 4 with p 3.
    std::vector<Shape> shapes = {
        {0, 2, 1, 1},   {1, 2, 1, 2},   {2, 1, 1, 1},   {3, 2, 2, 0},   {3, 2, 2, -1},
        {4, 3, 0, 2},   {5, 0, 2, 2},   {6, 3, 2, 3},   {9, 4, 3, 2},   {20, 3, 3, 3},
        {33, 5, 2, 2},  {64, 4, 1, 2},  {255, 2, 1, 1}, {256, 3, 2, 1}, {257, 2, 1, 1},
        {10, 257, 2, 2}, {7, 513, 1, 2}, {16, 5, 6, 4}, {5, 3, 2, 4},   {12, 1, 3, 2}};
    Rng g(0x5eed0005);
    for (int k = 0; k < 6; ++k)
        shapes.push_back({uniform_int(g, 0, 40), uniform_int(g, 0, 20), uniform_int(g, 1, 4),
                          uniform_int(g, 1, 3)});
    CaseLog log;
    const std::int64_t nan_before = nan_payload_differences();
    std::uint64_t seed = 0;
    // The estimate also counts components: n 9, p 4, q 3, ncomp 2 give 9 * 9 * 7 * 2 = 1134 and
    // get every kind. With ncomp 0 or below it is 0.
    for (const Shape& s : shapes)
        for (Kind kind : kinds_for(extent(s.n) * work_per_pass(s) * extent(s.ncomp))) {
            ++seed;
            Rng cg(0x5eed0005 + 1000 * seed);
            const Data d = make_data(cg, s, kind);
            const Index n = extent(s.n), p = extent(s.p), q = extent(s.q);
            const Index m = n > 1 ? n - 1 : 0, nc = extent(s.ncomp);
            // RSS column 0 as callers fill it (column sums of squares), with
            // a zero entry now and then; the other columns are garbage.
            Vec rss = draws(cg, extent(q, nc + 1), Kind::spread);
            // RSS has nc + 1 columns of q entries, so column 0 exists even when ncomp is 0 or
            // negative; this loop overwrites that column alone.
            for (Index l = 0; l < q && l < static_cast<Index>(rss.size()); ++l) {
                double ss = 0.0;
                for (Index i = 0; i < n; ++i) ss = ss + d.Y[i + l * n] * d.Y[i + l * n];
                rss[l] = cg() % 5 == 0 ? 0.0 : ss;
            }
            auto junk = [&](Index count) { return Fenced(draws(cg, count, Kind::spread)); };
            // The arguments follow the member order of BoucleArgs, and braces evaluate them from
            // left to right, so a seed gives the same junk every time. The five leading junk(p)
            // are wold, dw, wcv, woldcv and dwcv.
            BoucleArgs ref{s.n, s.p, s.q, s.ncomp, Fenced(d.X), Fenced(d.Y),
                           junk(p), junk(p), junk(p), junk(p), junk(p), junk(m), junk(m),
                           junk(q), junk(q), junk(n * q), Fenced(rss), junk(extent(q, nc)),
                           junk(extent(q, nc)), junk(extent(q, nc)), junk(extent(p, nc)),
                           junk(extent(p, nc)), junk(extent(n, nc)), junk(extent(n, nc))};
            // This copy must be made before ref is called, which overwrites its arrays. Building
            // lib with junk again would give other values, as cg has moved on.
            BoucleArgs lib = ref;
            int want = 0, got = 0;
            const HostCounts hr = counted([&] { want = ref.call(&literal::boucle); });
            const HostCounts hl = counted([&] { got = lib.call(&boucle); });
            Outcome o;
            const auto a = ref.arrays(), b = lib.arrays();
            for (std::size_t i = 0; i < a.size(); ++i)
                o.check(identical(*a[i].second, *b[i].second, a[i].first));
            if (want != got)
                o.check(::testing::AssertionFailure()
                        << "returned " << got << ", expected " << want);
            o.check(same_host_calls(hr, hl));
            log.check(o.result, label("boucle", s, kind, seed));
        }
    EXPECT_EQ(log.failures(), 0);
    note_nan_payload_differences(nan_before);
}

}  // namespace
}  // namespace quorvex::testing
