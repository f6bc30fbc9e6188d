// bouclen: every left-out row against the same fit on a copy of the data
// with that row really removed, to the bit, and its host calls counted.
#include "host_fixture.h"
#include "leave_one_out_arrays.h"
#include "quorvex.h"
#include "reference_nipals.h"
#include "test_support.h"

#include <cmath>

namespace quorvex::testing {
namespace {

using Bouclen = CountedHost;

TEST_F(Bouclen, EveryRowMatchesFitOnReducedCopy)
{
    struct Case {
        int n, p, q;
        std::uint64_t seed;
    };
    for (const Case& c : {Case{7, 4, 3, 21}, Case{5, 2, 1, 22}, Case{6, 1, 2, 23},
                          Case{9, 5, 4, 24}, Case{4, 6, 2, 25}}) {
        SCOPED_TRACE(::testing::Message() << "n=" << c.n << " p=" << c.p << " q=" << c.q);
        const Fixture f = make_fixture(c.n, c.p, c.q, c.seed);

        // Row i: the library's own single-component fit on the reduced copy,
        // started from its first response column with weights 1.0, then the
        // prediction of row i.
        Vec expected_E(static_cast<std::size_t>(f.n) * f.q);
        std::int64_t interrupts = 0, passes = 0;
        Vec w, wold, dw, t, u, cw, yhat(f.q);
        for (int i = 0; i < f.n; ++i) {
            const Fixture r = without_row(f, i);
            u.assign(r.Y.begin(), r.Y.begin() + r.n);
            wold.assign(f.p, 1.0);
            w.assign(f.p, 0.0);
            dw.assign(f.p, 0.0);
            cw.assign(f.q, 0.0);
            t.assign(r.n, 0.0);
            reset_host();
            int rn = r.n, rp = r.p, rq = r.q;
            boucler(r.X.data(), r.Y.data(), u.data(), wold.data(), &rn, &rp, &rq, w.data(),
                    dw.data(), cw.data(), t.data());
            interrupts += host_counts().interrupt_calls;
            passes += host_counts().pow_calls;
            double th = 0.0;
            for (Index j = 0; j < f.p; ++j) th = th + f.X[i + j * f.n] * w[j];
            for (Index l = 0; l < f.q; ++l) {
                yhat[l] = cw[l] * th;
                const double e = f.Y[i + l * f.n] - yhat[l];
                expected_E[i + l * f.n] = e * e;
            }
        }

        reset_host();
        LeaveOneOutArrays loo(f.n, f.p, f.q);
        loo.call(f.X.data(), f.Y.data());
        for (Index i = 0; i < f.n; ++i)
            for (Index l = 0; l < f.q; ++l)
                EXPECT_TRUE(same_bits_scalar(expected_E[i + l * f.n], loo.E[i + l * f.n]))
                    << "E row " << i << ", response " << l;
        EXPECT_EQ(host_counts().interrupt_calls, interrupts);
        EXPECT_EQ(host_counts().pow_calls, passes);

        // The work arrays end with the fit that left out the last row.
        EXPECT_TRUE(same_bits(w, loo.wcv.values())) << "wcv";
        EXPECT_TRUE(same_bits(wold, loo.woldcv.values())) << "woldcv";
        EXPECT_TRUE(same_bits(dw, loo.dwcv.values())) << "dwcv";
        EXPECT_TRUE(same_bits(t, loo.tcv.values())) << "tcv";
        EXPECT_TRUE(same_bits(u, loo.ucv.values())) << "ucv";
        EXPECT_TRUE(same_bits(cw, loo.ccv.values())) << "ccv";
        EXPECT_TRUE(same_bits(yhat, loo.yhcv.values())) << "yhcv";
        for (const auto& a : loo.named()) EXPECT_TRUE(a.second->guards_intact()) << a.first;
    }
}

TEST_F(Bouclen, SinglePredictorRowsEndAfterOnePass)
{
    // x follows the first response column closely, so x'y stays positive
    // whichever row is left out: every weight is +1 after the first pass,
    // which equals the reset weight 1.0.
    Fixture f = make_fixture(6, 1, 2, 31);
    for (Index i = 0; i < f.n; ++i) f.X[i] = 2.0 * f.Y[i] + 0.01 * (i % 3);
    for (int i = 0; i < f.n; ++i) {
        double xy = 0.0;
        for (Index k = 0; k < f.n; ++k)
            if (k != i) xy += f.X[k] * f.Y[k];
        ASSERT_GT(xy, 0.0) << "fixture: row " << i;
    }
    LeaveOneOutArrays loo(f.n, f.p, f.q);
    loo.call(f.X.data(), f.Y.data());
    EXPECT_EQ(host_counts().pow_calls, f.n) << "one pass per row";
    EXPECT_EQ(host_counts().interrupt_calls, 0);
    EXPECT_TRUE(same_bits_scalar(1.0, loo.wcv[0]));
}

TEST_F(Bouclen, SingleRowHasNothingToFitOn)
{
    const Fixture f = make_fixture(1, 3, 2, 33);
    LeaveOneOutArrays loo(1, 3, 2);
    loo.call(f.X.data(), f.Y.data());
    EXPECT_TRUE(std::isnan(loo.E[0]));
    EXPECT_TRUE(std::isnan(loo.E[1]));
    EXPECT_TRUE(std::isnan(loo.yhcv[0]));
    EXPECT_TRUE(std::isnan(loo.wcv[0]));
    EXPECT_TRUE(loo.tcv.sentinel_from(0)) << "no remaining rows to score";
    EXPECT_TRUE(loo.ucv.sentinel_from(0));
    EXPECT_EQ(host_counts().pow_calls, 3001);
    EXPECT_EQ(host_counts().interrupt_calls, 3000);
    for (const auto& a : loo.named()) EXPECT_TRUE(a.second->guards_intact()) << a.first;
}

TEST_F(Bouclen, ReturnsAtOnceWithoutRowsOrResponses)
{
    struct Case {
        int n, p, q;
    };
    for (const Case& c : {Case{0, 3, 2}, Case{-1, 3, 2}, Case{5, 3, 0}, Case{5, 3, -3}}) {
        SCOPED_TRACE(::testing::Message() << "n=" << c.n << " q=" << c.q);
        reset_host();
        // Null X and Y (null Y alone when there are rows): nothing may be read.
        const Fixture f = make_fixture(c.n > 0 ? c.n : 1, c.p, 1, 35);
        const double* X = c.n > 0 ? f.X.data() : nullptr;
        LeaveOneOutArrays loo(c.n, c.p, c.q);
        loo.call(X, nullptr);
        for (const auto& a : loo.named()) EXPECT_TRUE(a.second->sentinel_from(0)) << a.first;
        EXPECT_EQ(host_counts().pow_calls, 0);
        EXPECT_EQ(host_counts().interrupt_calls, 0);
    }
}

}  // namespace
}  // namespace quorvex::testing
