// boucler: one component by NIPALS, checked against a pass-by-pass
// reference, against the properties a converged component has, and for the
// number of passes (seen through the host's R_pow and interrupt calls).
#include "host_fixture.h"
#include "literal_kernels.h"
#include "quorvex.h"
#include "reference_nipals.h"
#include "test_support.h"

#include <cmath>
#include <limits>

namespace quorvex::testing {
namespace {

struct Fit {
    Guarded u, wold, w, dw, c, t;
    double tt = 0.0;
};

// boucler on X (n x p) and Y (n x q) from the score u and comparison
// weights wold, every output array fenced.
Fit run_boucler(const double* X, const double* Y, int n, int p, int q, const Vec& u,
                const Vec& wold)
{
    Fit f{Guarded(u), Guarded(wold), Guarded(p), Guarded(p), Guarded(q), Guarded(n), 0.0};
    f.tt = boucler(X, Y, f.u.data(), f.wold.data(), &n, &p, &q, f.w.data(), f.dw.data(),
                   f.c.data(), f.t.data());
    return f;
}

Vec first_column(const Fixture& f) { return Vec(f.Y.begin(), f.Y.begin() + f.n); }

using Boucler = CountedHost;

TEST_F(Boucler, MatchesReferenceIterationAndRunsItsPasses)
{
    struct Case {
        int n, p, q;
        std::uint64_t seed;
    };
    for (const Case& c : {Case{7, 4, 3, 11}, Case{12, 5, 2, 12}, Case{9, 3, 1, 13},
                          Case{4, 7, 2, 14}, Case{30, 9, 4, 15}, Case{6, 2, 5, 16}}) {
        SCOPED_TRACE(::testing::Message() << "n=" << c.n << " p=" << c.p << " q=" << c.q);
        const Fixture f = make_fixture(c.n, c.p, c.q, c.seed);
        const ReferenceComponent ref =
            reference_component(f.X, f.Y, f.n, f.p, f.q, first_column(f), Vec(f.p, 1.0));
        ASSERT_LT(ref.passes, kMaxPasses) << "fixture should converge";
        EXPECT_GE(ref.passes, 2) << "a unit-length w never equals weights of 1.0";

        reset_host();
        const Fit fit = run_boucler(f.X.data(), f.Y.data(), f.n, f.p, f.q, first_column(f),
                                    Vec(f.p, 1.0));
        EXPECT_TRUE(same_bits_scalar(ref.tt, fit.tt)) << "returned t't";
        EXPECT_TRUE(same_bits(ref.w, fit.w.values())) << "w";
        EXPECT_TRUE(same_bits(ref.t, fit.t.values())) << "t";
        EXPECT_TRUE(same_bits(ref.c, fit.c.values())) << "c";
        EXPECT_TRUE(same_bits(ref.u, fit.u.values())) << "u";
        EXPECT_TRUE(same_bits(ref.wold, fit.wold.values())) << "wold";
        EXPECT_TRUE(same_bits(ref.dw, fit.dw.values())) << "dw";
        for (const Guarded* g : {&fit.u, &fit.wold, &fit.w, &fit.dw, &fit.c, &fit.t})
            EXPECT_TRUE(g->guards_intact());

        const Fixture untouched = make_fixture(c.n, c.p, c.q, c.seed);
        EXPECT_TRUE(same_bits(untouched.X, f.X) && same_bits(untouched.Y, f.Y)) << "X, Y read only";

        const HostCounts counts = host_counts();
        EXPECT_EQ(counts.pow_calls, ref.passes) << "one root per pass";
        EXPECT_EQ(counts.interrupt_calls, interrupts_for(ref.passes));
    }
}

// Plain-double helpers for the properties below.
double dot(const double* a, const double* b, Index m)
{
    double s = 0.0;
    for (Index i = 0; i < m; ++i) s += a[i] * b[i];
    return s;
}

// M w with M = X'Y Y'X (p x p), without forming M.
Vec cross_covariance_times(const Fixture& f, const Vec& w)
{
    Vec xw(f.n, 0.0), ytxw(f.q, 0.0), out(f.p, 0.0);
    for (Index j = 0; j < f.p; ++j)
        for (Index i = 0; i < f.n; ++i) xw[i] += f.X[i + j * f.n] * w[j];
    for (Index l = 0; l < f.q; ++l) ytxw[l] = dot(&f.Y[l * f.n], xw.data(), f.n);
    Vec yy(f.n, 0.0);
    for (Index l = 0; l < f.q; ++l)
        for (Index i = 0; i < f.n; ++i) yy[i] += f.Y[i + l * f.n] * ytxw[l];
    for (Index j = 0; j < f.p; ++j) out[j] = dot(&f.X[j * f.n], yy.data(), f.n);
    return out;
}

TEST_F(Boucler, FittedComponentHasItsDefiningProperties)
{
    const Fixture f = make_fixture(15, 6, 3, 41);
    const Fit fit = run_boucler(f.X.data(), f.Y.data(), f.n, f.p, f.q, first_column(f),
                                Vec(f.p, 1.0));
    const Vec w = fit.w.values(), t = fit.t.values(), c = fit.c.values();

    EXPECT_NEAR(dot(w.data(), w.data(), f.p), 1.0, 1e-14) << "unit-length weights";
    EXPECT_TRUE(same_bits(w, fit.wold.values())) << "wold ends equal to w";
    EXPECT_LT(dot(fit.dw.data(), fit.dw.data(), f.p), 1e-12) << "last change below tolerance";

    // t = X w, c = Y't / t't, u = Y c / c'c, all from the returned vectors.
    Vec expected_t(f.n), expected_c(f.q), expected_u(f.n);
    const double tt = literal::multmat(f.X.data(), w.data(), f.n, f.p, -1, expected_t.data());
    EXPECT_TRUE(same_bits(expected_t, t)) << "t = X w";
    EXPECT_TRUE(same_bits_scalar(tt, fit.tt)) << "returns t't";
    const double cc = literal::multpps(f.Y.data(), t.data(), tt, f.n, f.q, expected_c.data());
    EXPECT_TRUE(same_bits(expected_c, c)) << "c = Y't / t't";
    literal::multmat2(f.Y.data(), c.data(), cc, f.n, f.q, -1, expected_u.data());
    EXPECT_TRUE(same_bits(expected_u, fit.u.values())) << "u = Y c / c'c";

    // The first PLS weight is the dominant eigenvector of X'YY'X: compare
    // with a long power iteration from another start.
    const Vec Mw = cross_covariance_times(f, w);
    const double lambda = dot(w.data(), Mw.data(), f.p);
    double off = 0.0;
    for (Index j = 0; j < f.p; ++j) off += (Mw[j] - lambda * w[j]) * (Mw[j] - lambda * w[j]);
    EXPECT_LT(std::sqrt(off), 1e-5 * lambda) << "w is an eigenvector of X'YY'X";
    Vec v(f.p);
    for (Index j = 0; j < f.p; ++j) v[j] = (j % 2) ? -1.0 : 0.5 + j;
    double power_lambda = 0.0;
    for (int it = 0; it < 2000; ++it) {
        Vec Mv = cross_covariance_times(f, v);
        power_lambda = std::sqrt(dot(Mv.data(), Mv.data(), f.p));
        for (Index j = 0; j < f.p; ++j) v[j] = Mv[j] / power_lambda;
    }
    EXPECT_NEAR(lambda, power_lambda, 1e-9 * power_lambda) << "the largest eigenvalue";
}

TEST_F(Boucler, NonConvergingFitStopsAfter3001Passes)
{
    struct Case {
        const char* what;
        void (*spoil)(Fixture&, Vec& u);
    };
    const Case cases[] = {
        {"zero starting score", [](Fixture&, Vec& u) { u.assign(u.size(), 0.0); }},
        {"NaN in X", [](Fixture& f, Vec&) { f.X[5] = std::numeric_limits<double>::quiet_NaN(); }},
        {"infinity in X",
         [](Fixture& f, Vec&) { f.X[3] = std::numeric_limits<double>::infinity(); }},
        {"NaN in a later response column",
         [](Fixture& f, Vec&) { f.Y[f.n + 2] = std::numeric_limits<double>::quiet_NaN(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f = make_fixture(6, 3, 2, 51);
        Vec u = first_column(f);
        c.spoil(f, u);
        reset_host();
        const Fit fit = run_boucler(f.X.data(), f.Y.data(), f.n, f.p, f.q, u, Vec(f.p, 1.0));
        const HostCounts counts = host_counts();
        EXPECT_EQ(counts.pow_calls, 3001);
        EXPECT_EQ(counts.interrupt_calls, 3000) << "no check on the pass that hits the limit";
        for (Index j = 0; j < f.p; ++j) EXPECT_TRUE(std::isnan(fit.w[j])) << "w[" << j << "]";
        EXPECT_TRUE(std::isnan(fit.tt));
    }
}

TEST_F(Boucler, SinglePredictorWeightIsPlusOrMinusOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One predictor, one response, u = Y.  w after the first pass is the sign
    // of X'u: +1 equals wold = 1 and stops at once; -1 differs from it, and
    // the second pass gives -1 again; X'u = 0 gives 0/0 for ever.
    struct Case {
        const char* what;
        Vec x;
        double w;
        int passes;
    };
    const Vec y = {1.0, 1.0, 2.0, 3.0};
    for (const Case& c : {Case{"X'u > 0", {1.0, 2.0, 3.0, 4.0}, 1.0, 1},
                          Case{"X'u < 0", {-1.0, -2.0, -3.0, -4.0}, -1.0, 2},
                          Case{"X'u = 0", {1.0, 1.0, -1.0, 0.0}, nan, 3001}}) {
        SCOPED_TRACE(c.what);
        reset_host();
        const Fit fit = run_boucler(c.x.data(), y.data(), 4, 1, 1, y, {1.0});
        EXPECT_TRUE(same_bits_scalar(c.w, fit.w[0]));
        if (!std::isnan(c.w)) {
            EXPECT_TRUE(same_bits_scalar(0.0, fit.dw[0]));
        }
        const HostCounts counts = host_counts();
        EXPECT_EQ(counts.pow_calls, c.passes);
        EXPECT_EQ(counts.interrupt_calls, c.passes - 1);
        const ReferenceComponent ref = reference_component(c.x, y, 4, 1, 1, y, {1.0});
        EXPECT_EQ(ref.passes, c.passes) << "reference agrees with the worked count";
    }
}

TEST_F(Boucler, NoPredictorColumnsLeavesWeightsAlone)
{
    const Vec Y = {1.0, 2.0, 3.0, 4.0, 5.0};
    const int n = 5, q = 1;
    for (int p : {0, -2}) {
        SCOPED_TRACE(::testing::Message() << "p = " << p);
        reset_host();
        Guarded u{Y}, wold(3), w(3), dw(3), c(q), t(n);
        // X has no entries at all, and w, wold, dw none in use: the three
        // weight arrays must keep every sentinel.
        const double tt =
            boucler(nullptr, Y.data(), u.data(), wold.data(), &n, &p, &q, w.data(), dw.data(),
                    c.data(), t.data());
        EXPECT_TRUE(same_bits_scalar(0.0, tt));
        for (Index i = 0; i < n; ++i) EXPECT_TRUE(same_bits_scalar(0.0, t[i])) << "t[" << i << "]";
        EXPECT_TRUE(w.sentinel_from(0));
        EXPECT_TRUE(wold.sentinel_from(0));
        EXPECT_TRUE(dw.sentinel_from(0));
        EXPECT_TRUE(t.guards_intact());
        EXPECT_EQ(host_counts().pow_calls, 1) << "one pass";
        EXPECT_EQ(host_counts().interrupt_calls, 0);
    }
}

TEST_F(Boucler, NoResponseColumnsNeverReadsY)
{
    const Fixture f = make_fixture(5, 3, 1, 61);
    for (int q : {0, -1}) {
        SCOPED_TRACE(::testing::Message() << "q = " << q);
        reset_host();
        // Y is a null pointer: any read of it fails loudly.
        Guarded u(first_column(f)), wold(Vec(3, 1.0)), w(3), dw(3), c(0), t(f.n);
        int n = f.n, p = f.p;
        boucler(f.X.data(), nullptr, u.data(), wold.data(), &n, &p, &q, w.data(), dw.data(),
                c.data(), t.data());
        EXPECT_TRUE(c.sentinel_from(0)) << "c has no entries";
        for (Index i = 0; i < n; ++i) EXPECT_TRUE(same_bits_scalar(0.0, u[i])) << "u[" << i << "]";
        // With u zero the weights turn NaN and the iteration runs out.
        EXPECT_EQ(host_counts().pow_calls, 3001);
        EXPECT_EQ(host_counts().interrupt_calls, 3000);
    }
}

}  // namespace
}  // namespace quorvex::testing
