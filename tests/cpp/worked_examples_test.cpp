// Fits whose answers are known without running the iteration: exact rank-one
// data, and a two-row problem worked out by hand.
#include "boucle_arrays.h"
#include "host_fixture.h"
#include "quorvex.h"
#include "test_support.h"

#include <cmath>

namespace quorvex::testing {
namespace {

using WorkedExample = CountedHost;

TEST_F(WorkedExample, RankOneDataIsRecoveredByTheFirstComponent)
{
    // X = t0 a', Y = t0 b': one component explains everything, with
    // w = +-a/|a|, and every left-out row is predicted exactly.
    const Vec t0 = {1.5, -2.0, 0.5, 3.0, -1.0, 0.25, 2.5};
    const Vec av = {1.0, -2.0, 0.5, 3.0};
    const Vec bv = {2.0, -1.0, 0.75};
    const int n = 7, p = 4, q = 3;
    Fixture f{n, p, q, Vec(n * p), Vec(n * q)};
    for (Index i = 0; i < n; ++i) {
        for (Index j = 0; j < p; ++j) f.X[i + j * n] = t0[i] * av[j];
        for (Index l = 0; l < q; ++l) f.Y[i + l * n] = t0[i] * bv[l];
    }
    double a_norm = 0.0;
    for (double x : av) a_norm += x * x;
    a_norm = std::sqrt(a_norm);
    Vec rss0(q, 0.0);
    for (Index l = 0; l < q; ++l)
        for (Index i = 0; i < n; ++i) rss0[l] += f.Y[i + l * n] * f.Y[i + l * n];

    BoucleArrays a(f, 1, rss0);
    ASSERT_EQ(a.call(), 1);
    const double sign = a.W[0] > 0 ? 1.0 : -1.0;
    for (Index j = 0; j < p; ++j) {
        EXPECT_NEAR(a.W[j], sign * av[j] / a_norm, 1e-14) << "w " << j;
        EXPECT_NEAR(a.P[j], sign * av[j] / a_norm, 1e-14) << "p " << j;
    }
    for (Index i = 0; i < n; ++i) EXPECT_NEAR(a.T[i], sign * a_norm * t0[i], 1e-13) << "t " << i;
    for (Index l = 0; l < q; ++l) {
        EXPECT_NEAR(a.C[l], sign * bv[l] / a_norm, 1e-14) << "c " << l;
        EXPECT_LT(a.RSS[q + l], 1e-24 * rss0[l]) << "RSS after, response " << l;
        EXPECT_LT(a.PRESS[l], 1e-24 * rss0[l]) << "PRESS, response " << l;
        EXPECT_NEAR(a.Q2[l], 1.0, 1e-12);
    }
    EXPECT_LT(max_abs(a.X.values()), 1e-14 * max_abs(f.X)) << "X residual vanishes";
    EXPECT_LT(max_abs(a.Y.values()), 1e-14 * max_abs(f.Y)) << "Y residual vanishes";
}

TEST_F(WorkedExample, TwoRowsOnePredictorByHand)
{
    // X = (1, 2)', Y = (3, 4)'.  Fit: w = sign(X'Y) = 1 at once (one pass);
    // t = (1, 2), t't = 5, c = (3 + 8) / 5 = 2.2, u = Y / c, p = X't / t't = 1,
    // RSS after = 0.8^2 + 0.4^2 = 0.8.  Without row 0: x = 2, y = 4, c = 2,
    // prediction 1 * 2 = 2, error 1.  Without row 1: x = 1, y = 3, c = 3,
    // prediction 2 * 3 = 6, error 4.  PRESS = 5, Q2 = 1 - 5/25 = 0.8.
    const Fixture f{2, 1, 1, {1.0, 2.0}, {3.0, 4.0}};
    BoucleArrays a(f, 1, {25.0});
    ASSERT_EQ(a.call(), 1);
    const double eps = 1e-15;
    EXPECT_EQ(a.W[0], 1.0);
    EXPECT_EQ(a.T[0], 1.0);
    EXPECT_EQ(a.T[1], 2.0);
    EXPECT_NEAR(a.C[0], 2.2, 4 * eps);
    EXPECT_NEAR(a.U[0], 3.0 / 2.2, 4 * eps);
    EXPECT_NEAR(a.U[1], 4.0 / 2.2, 4 * eps);
    EXPECT_NEAR(a.P[0], 1.0, 4 * eps);
    EXPECT_NEAR(a.RSS[1], 0.8, 16 * eps);
    EXPECT_NEAR(a.E[0], 1.0, 16 * eps);
    EXPECT_NEAR(a.E[1], 4.0, 16 * eps);
    EXPECT_NEAR(a.PRESS[0], 5.0, 16 * eps);
    EXPECT_NEAR(a.Q2[0], 0.8, 16 * eps);
    EXPECT_NEAR(a.X[0], 0.0, 4 * eps);
    EXPECT_NEAR(a.X[1], 0.0, 4 * eps);
    EXPECT_NEAR(a.Y[0], 0.8, 16 * eps);
    EXPECT_NEAR(a.Y[1], -0.4, 16 * eps);
    EXPECT_NEAR(a.yhcv[0], 6.0, 16 * eps) << "prediction of the last row";
    EXPECT_TRUE(a.guards_intact());
    // Three one-pass fits (no interrupt inside any), one end check.
    EXPECT_EQ(host_counts().pow_calls, 3);
    EXPECT_EQ(host_counts().interrupt_calls, 1);
}

}  // namespace
}  // namespace quorvex::testing
