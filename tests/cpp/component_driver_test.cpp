// boucle: the whole component loop against a test-side replay of its steps,
// the properties every fitted component has, and the sizes at the edges.
#include "boucle_arrays.h"
#include "host_fixture.h"
#include "literal_kernels.h"
#include "quorvex.h"
#include "reference_driver.h"
#include "test_support.h"

#include <climits>
#include <cmath>

namespace quorvex::testing {
namespace {

using Boucle = CountedHost;

double norm2(const Vec& v)
{
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

// Checks in two stages: first every output against a replay of the same steps, bit for bit, then
// each component's defining equations, recomputed with the literal kernels from the data as it
// stood before that component.
TEST_F(Boucle, EveryComponentMatchesItsStepsOnTheDeflatedData)
{
    const int ncomp = 3;
    const Fixture f = make_fixture(12, 5, 3, 101);
    // Both sides start from the same RSS column 0, the sums of squares of the undeflated Y.
    const Vec rss0 = column_sums_of_squares(f.Y, f.n, f.q);
    const ReferenceRun ref = reference_run(f, ncomp, rss0);

    BoucleArrays a(f, ncomp, rss0);
    EXPECT_EQ(a.call(), ncomp);
    EXPECT_TRUE(a.guards_intact());

    EXPECT_TRUE(same_bits(ref.W, a.W.values())) << "W";
    EXPECT_TRUE(same_bits(ref.T, a.T.values())) << "T";
    EXPECT_TRUE(same_bits(ref.C, a.C.values())) << "C";
    EXPECT_TRUE(same_bits(ref.U, a.U.values())) << "U";
    EXPECT_TRUE(same_bits(ref.P, a.P.values())) << "P";
    EXPECT_TRUE(same_bits(ref.RSS, a.RSS.values())) << "RSS (column 0 unchanged)";
    EXPECT_TRUE(same_bits(ref.PRESS, a.PRESS.values())) << "PRESS";
    EXPECT_TRUE(same_bits(ref.Q2, a.Q2.values())) << "Q2";
    EXPECT_TRUE(same_bits(ref.E, a.E.values())) << "E holds the last component's errors";
    // X_before and Y_before hold one state more than there are components; entry ncomp is the data
    // left after the last one.
    EXPECT_TRUE(same_bits(ref.X_before[ncomp], a.X.values())) << "X deflated by all";
    EXPECT_TRUE(same_bits(ref.Y_before[ncomp], a.Y.values())) << "Y deflated by all";

    std::int64_t interrupts = 0;
    // The replay keeps its interrupt checks as a list of counts, while the host keeps one running
    // total, so they are summed first.
    for (std::int64_t i : ref.interrupts) interrupts += i;
    EXPECT_EQ(host_counts().interrupt_calls, interrupts);
    EXPECT_EQ(host_counts().pow_calls, ref.pow_calls);

    // Properties of each component, from boucle's own outputs.
    const int n = f.n, p = f.p, q = f.q;
    for (int h = 0; h < ncomp; ++h) {
        SCOPED_TRACE(::testing::Message() << "component " << h);
        const Vec w = BoucleArrays::column_of(a.W, p, h);
        const Vec t = BoucleArrays::column_of(a.T, n, h);
        const Vec c = BoucleArrays::column_of(a.C, q, h);
        const Vec pl = BoucleArrays::column_of(a.P, p, h);
        const Vec& X_h = ref.X_before[h];
        const Vec& Y_h = ref.Y_before[h];

        EXPECT_NEAR(norm2(w), 1.0, 1e-14) << "unit-length weights";
        Vec Xw(n);
        // The returned value serves as t't, the divisor for both the loadings and the response
        // weights below.
        const double tt = literal::multmat(X_h.data(), w.data(), n, p, -1, Xw.data());
        EXPECT_TRUE(same_bits(Xw, t)) << "T column = X before the component times W column";
        Vec loadings(p), weights(q), rss(q);
        literal::multpps(X_h.data(), t.data(), tt, n, p, loadings.data());
        EXPECT_TRUE(same_bits(loadings, pl)) << "P = X't / t't";
        literal::multpps(Y_h.data(), t.data(), tt, n, q, weights.data());
        EXPECT_TRUE(same_bits(weights, c)) << "C = Y't / t't";
        // RSS has one column more than the other outputs, because column 0 is input; component h
        // therefore fills column h + 1.
        literal::multsom(Y_h.data(), t.data(), c.data(), n, q, rss.data());
        EXPECT_TRUE(same_bits(rss, BoucleArrays::column_of(a.RSS, q, h + 1)))
            << "RSS column h + 1 after the component";

        // X after deflation is orthogonal to t; Y after it is Y - t c'.
        const Vec& X_next = ref.X_before[h + 1];
        // This holds only up to rounding, which grows with the size of the data, so the bound is
        // scaled by the lengths of X and t.
        for (Index j = 0; j < p; ++j) {
            double s = 0.0;
            for (Index i = 0; i < n; ++i) s += X_next[i + j * n] * t[i];
            EXPECT_LT(std::fabs(s), 1e-13 * norm2(X_h) * norm2(t)) << "X' t, column " << j;
        }
        for (Index l = 0; l < q; ++l)
            for (Index i = 0; i < n; ++i)
                EXPECT_TRUE(same_bits_scalar(Y_h[i + l * n] - t[i] * c[l],
                                             ref.Y_before[h + 1][i + l * n]));

        // Q2 of component h is measured against the RSS before it (column h).
        for (Index r = 0; r < q; ++r) {
            // Responses run fastest: with q = 3, response 1 of component 2 is entry 7.
            const Index at = r + h * q;
            if (h > 0) {
                // If column h equalled column 0, a Q2 wrongly divided by column 0 would pass
                // unnoticed. For h = 0 the two entries are the same one, hence the condition
                // above.
                ASSERT_NE(a.RSS[at], a.RSS[r]) << "fixture must tell the columns apart";
            }
            EXPECT_TRUE(same_bits_scalar(1.0 - a.PRESS[at] / a.RSS[at], a.Q2[at]))
                << "Q2 response " << r;
        }
    }
}

TEST_F(Boucle, NoComponentsReadsAndWritesNothing)
{
    const Fixture f = make_fixture(6, 3, 2, 111);
    for (int ncomp : {0, -1, INT_MIN}) {
        SCOPED_TRACE(::testing::Message() << "ncomp = " << ncomp);
        // The host's counters run on from call to call, so each ncomp starts them afresh.
        reset_host();
        // Every pointer but ncomp null: reading any of them would crash.
        EXPECT_EQ(boucle(nullptr, nullptr, nullptr, nullptr, nullptr, &ncomp, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr),
                  0);

        // Real arrays: every one, X and Y included, must come back as it was.
        BoucleArrays a(f, ncomp, {7.0, 8.0});
        // With ncomp = 0, RSS has its one column, holding 7 and 8; with a negative ncomp it is
        // empty and those values are never copied in.
        const Vec rss_before = a.RSS.values();
        EXPECT_EQ(a.call(), 0);
        EXPECT_TRUE(same_bits(f.X, a.X.values()));
        EXPECT_TRUE(same_bits(f.Y, a.Y.values()));
        EXPECT_TRUE(same_bits(rss_before, a.RSS.values()));
        // These work arrays have room even without components, so an untouched fill shows that no
        // step ran.
        for (const Guarded* g : {&a.wold, &a.dw, &a.wcv, &a.woldcv, &a.dwcv, &a.tcv, &a.ucv,
                                 &a.ccv, &a.yhcv, &a.E})
            EXPECT_TRUE(g->sentinel_from(0));
        EXPECT_TRUE(a.guards_intact());
        EXPECT_EQ(host_counts().pow_calls, 0);
        EXPECT_EQ(host_counts().interrupt_calls, 0);
    }
}

TEST_F(Boucle, NoResponseColumnsWritesNothing)
{
    const Fixture f = make_fixture(6, 3, 1, 113);
    for (int q : {0, -1}) {
        SCOPED_TRACE(::testing::Message() << "q = " << q);
        reset_host();
        Fixture g = f;
        // Only the copy loses its responses; f keeps the original X for the comparison after the
        // call.
        g.q = q;
        g.Y.clear();
        // The empty vector is never read, since the constructor's loop does not run for q of 0 or
        // less.
        BoucleArrays a(g, 2, {});
        // Y null: the first response column may not be read when there is none.
        int n = a.n, p = a.p, ncomp = a.ncomp;
        // Spelled out instead of using call(), which would pass the Y array's own pointer where
        // null is wanted.
        const int fitted = boucle(a.X.data(), nullptr, &n, &p, &q, &ncomp, a.wold.data(),
                                  nullptr, a.dw.data(), a.wcv.data(), a.woldcv.data(),
                                  a.dwcv.data(), a.tcv.data(), a.ucv.data(), a.ccv.data(),
                                  a.yhcv.data(), a.E.data(), a.RSS.data(), a.C.data(),
                                  a.PRESS.data(), a.Q2.data(), a.P.data(), a.W.data(),
                                  a.T.data(), a.U.data());
        // Two components were asked for, but none counts as fitted when there is no response.
        EXPECT_EQ(fitted, 0);
        EXPECT_TRUE(same_bits(f.X, a.X.values()));
        // W, T, U and P are sized for two components here, so a stray write would land on real
        // entries and show.
        for (const Guarded* g2 : {&a.wold, &a.dw, &a.wcv, &a.woldcv, &a.dwcv, &a.tcv, &a.ucv,
                                  &a.W, &a.T, &a.U, &a.P})
            EXPECT_TRUE(g2->sentinel_from(0));
        EXPECT_TRUE(a.guards_intact());
        EXPECT_EQ(host_counts().pow_calls, 0);
        EXPECT_EQ(host_counts().interrupt_calls, 0);
    }
}

TEST_F(Boucle, SingleRowFitsComponentButCannotCrossValidate)
{
    const Fixture f = make_fixture(1, 3, 2, 121);
    const Vec rss0 = column_sums_of_squares(f.Y, f.n, f.q);
    // The expected fit starts from the single row's first response value and a vector of ones.
    const ReferenceComponent fit =
        reference_component(f.X, f.Y, 1, 3, 2, {f.Y[0]}, Vec(3, 1.0));
    // The fit itself has to settle before the limit; only the left-out fit, which has no rows, is
    // expected to run all the way.
    ASSERT_LT(fit.passes, kMaxPasses);

    BoucleArrays a(f, 1, rss0);
    EXPECT_EQ(a.call(), 1);
    EXPECT_TRUE(same_bits(fit.w, a.W.values()));
    EXPECT_NEAR(norm2(a.W.values()), 1.0, 1e-14);
    EXPECT_TRUE(same_bits(fit.t, a.T.values()));
    EXPECT_TRUE(same_bits(fit.c, a.C.values()));
    // With q = 2, entries 2 and 3 of RSS are the column after the component. They stay finite
    // because the fit does have its row; only the cross-validated figures are lost.
    for (Index r = 0; r < 2; ++r) {
        EXPECT_TRUE(std::isnan(a.PRESS[r])) << "PRESS " << r;
        EXPECT_TRUE(std::isnan(a.Q2[r])) << "Q2 " << r;
        EXPECT_TRUE(std::isfinite(a.RSS[2 + r])) << "RSS after " << r;
    }
    EXPECT_TRUE(a.tcv.sentinel_from(0) && a.ucv.sentinel_from(0));
    EXPECT_TRUE(a.guards_intact());
    // The fit's own passes, then 3001 on the empty left-out fit, then the
    // end-of-component check.
    EXPECT_EQ(host_counts().interrupt_calls, interrupts_for(fit.passes) + 3000 + 1);
    // There is one pow call per pass. A fit that runs to the limit makes 3001 of them but only
    // 3000 interrupt checks.
    EXPECT_EQ(host_counts().pow_calls, fit.passes + 3001);
}

TEST_F(Boucle, NoRowsGivesTheDefinedEmptyResults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Fixture f{0, 3, 2, {}, {}};
    // One nonzero and one zero starting RSS value bring out both kinds of division in Q2.
    BoucleArrays a(f, 2, {2.0, 0.0});
    EXPECT_EQ(a.call(), 2);
    const Vec zeros_p(6, 0.0), zeros_q(4, 0.0);
    EXPECT_TRUE(same_bits(zeros_p, a.P.values())) << "P";
    EXPECT_TRUE(same_bits(zeros_q, a.C.values())) << "C";
    // Column 0 comes back as given; the two columns after it are sums over no rows.
    EXPECT_TRUE(same_bits({2.0, 0.0, 0.0, 0.0, 0.0, 0.0}, a.RSS.values())) << "RSS";
    EXPECT_TRUE(same_bits(zeros_q, a.PRESS.values())) << "PRESS";
    // Component 0: 1 - 0/2 and 1 - 0/0; component 1 divides by RSS column 1 = 0.
    EXPECT_TRUE(same_bits({1.0, nan, nan, nan}, a.Q2.values())) << "Q2";
    // Unlike P and C, which are zero, the weights come out as NaN in all 3 * 2 entries.
    for (Index j = 0; j < 6; ++j) EXPECT_TRUE(std::isnan(a.W[j])) << "W " << j;
    EXPECT_TRUE(a.guards_intact());
    for (const Guarded* g : {&a.T, &a.U, &a.E, &a.tcv, &a.ucv}) EXPECT_TRUE(g->sentinel_from(0));
    // Two fits of 3001 passes, no left-out fits, two end checks.
    EXPECT_EQ(host_counts().pow_calls, 2 * 3001);
    // Both totals are 6002 but are made up differently: 3001 pow calls for each fit here, against
    // 3000 checks inside each fit and one after each component.
    EXPECT_EQ(host_counts().interrupt_calls, 2 * (3000 + 1));
}

TEST_F(Boucle, ZeroFirstResponseColumnRunsEveryFitToThePassLimit)
{
    Fixture f = make_fixture(4, 3, 2, 131);
    // Y is stored by columns, so its first n entries are the whole first response column; the
    // second keeps its values.
    for (Index i = 0; i < f.n; ++i) f.Y[i] = 0.0;
    BoucleArrays a(f, 1, column_sums_of_squares(f.Y, f.n, f.q));
    EXPECT_EQ(a.call(), 1);
    // X and Y belong in this list too, since deflating by a NaN component turns every entry of
    // them into NaN. RSS is checked apart because its first column is input.
    for (const auto& [name, g] : {std::pair{"W", &a.W}, {"T", &a.T}, {"C", &a.C}, {"U", &a.U},
                                  {"P", &a.P}, {"PRESS", &a.PRESS}, {"Q2", &a.Q2}, {"X", &a.X},
                                  {"Y", &a.Y}, {"E", &a.E}})
        for (Index i = 0; i < g->size(); ++i)
            EXPECT_TRUE(std::isnan((*g)[i])) << name << "[" << i << "]";
    EXPECT_TRUE(std::isnan(a.RSS[2]) && std::isnan(a.RSS[3]));
    // One fit and four left-out fits of 3001 passes each, one end check.
    EXPECT_EQ(host_counts().pow_calls, 5 * 3001);
    // Leaving out each of the 4 rows in turn adds 4 fits to the main one, so 5 * 3000 + 1 = 15001
    // checks go with 15005 pow calls.
    EXPECT_EQ(host_counts().interrupt_calls, 5 * 3000 + 1);
}

}  // namespace
}  // namespace quorvex::testing
