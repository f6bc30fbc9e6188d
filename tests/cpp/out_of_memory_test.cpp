// Memory that runs out: the k-th work-space allocation of a call fails, for
// every k the call makes.  The call either finishes with the bits of an
// undisturbed call (it made do with fewer workers) or says where it stopped
// (-2 in the start column of that component, or in the first status entry),
// with every component before it complete; it never hands back a component
// it could not fit as if it had.  Runs in the program whose allocator is
// replaced (counting_allocator.cpp).
#include "counting_allocator.h"
#include "quorvex.h"
#include "reference_nipals.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEX_OOM_REPLACED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEX_OOM_REPLACED 0
#endif
#endif
#ifndef QUORVEX_OOM_REPLACED
#define QUORVEX_OOM_REPLACED 1
#endif

namespace quorvex::testing {
namespace {

constexpr int kMostFailures = 200;

struct FitArrays {
    FitArrays(const Fixture& f, int ncomp)
        : X(f.X), Y(f.Y), RSS(Index{f.q} * (ncomp + 1), 0.0), C(Index{f.q} * ncomp),
          PRESS(Index{f.q} * ncomp), Q2(Index{f.q} * ncomp), P(Index{f.p} * ncomp),
          W(Index{f.p} * ncomp), T(Index{f.n} * ncomp), U(Index{f.n} * ncomp), start(ncomp),
          fitpasses(ncomp), fitstatus(ncomp), cvpasses(Index{f.n} * ncomp),
          cvstatus(Index{f.n} * ncomp)
    {
        for (int r = 0; r < f.q; ++r)
            for (int i = 0; i < f.n; ++i) RSS[r] += f.Y[i + Index{r} * f.n] * f.Y[i + Index{r} * f.n];
    }
    Vec X, Y, RSS, C, PRESS, Q2, P, W, T, U;
    std::vector<int> start, fitpasses, fitstatus, cvpasses, cvstatus;
};

void call_bouclef(const Fixture& f, int ncomp, int threads, FitArrays& a)
{
    std::vector<int> segstart(f.n + 1), segrows(f.n);
    std::iota(segstart.begin(), segstart.end(), 0);
    std::iota(segrows.begin(), segrows.end(), 0);
    const int center = 1, scaled = 0, validate = 1, nseg = f.n;
    bouclef(a.X.data(), a.Y.data(), &f.n, &f.p, &f.q, &ncomp, &nseg, segstart.data(),
            segrows.data(), &center, &scaled, nullptr, &validate, a.RSS.data(), a.C.data(),
            a.PRESS.data(), a.Q2.data(), a.P.data(), a.W.data(), a.T.data(), a.U.data(),
            a.start.data(), a.fitpasses.data(), a.fitstatus.data(), a.cvpasses.data(),
            a.cvstatus.data(), &threads);
}

// Columns [0, h) of a per-component matrix with `rows` rows.
Vec first_columns(const Vec& m, Index rows, int h) { return Vec(m.begin(), m.begin() + rows * h); }

TEST(OutOfMemory, BouclefStopsAtTheComponentItCannotFitOrGivesTheFullBits)
{
    if (!QUORVEX_OOM_REPLACED) GTEST_SKIP() << "the sanitizer owns the allocator";
    const Fixture f = make_fixture(30, 5, 2, 401);
    const int ncomp = 3;
    for (int threads : {1, 3}) {
        FitArrays want(f, ncomp);
        call_bouclef(f, ncomp, threads, want);
        ASSERT_EQ(want.start[ncomp - 1] >= 0, true);
        int stops = 0, later_stops = 0;
        for (int k = 1; k <= kMostFailures; ++k) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", allocation " + std::to_string(k));
            FitArrays got(f, ncomp);
            fail_nothrow_allocation(k);
            call_bouclef(f, ncomp, threads, got);
            const bool failed = nothrow_failure_happened();
            fail_nothrow_allocation(0);
            if (!failed) break;  // the call makes fewer than k allocations
            int h = 0;
            while (h < ncomp && got.start[h] != QUORVEX_NO_MEMORY) ++h;
            if (h == ncomp) {
                // Made do with fewer workers: the same bits.
                EXPECT_TRUE(same_bits(want.PRESS, got.PRESS));
                EXPECT_TRUE(same_bits(want.W, got.W));
                continue;
            }
            ++stops;
            if (h > 0) ++later_stops;
            EXPECT_TRUE(same_bits(first_columns(want.W, f.p, h), first_columns(got.W, f.p, h)));
            EXPECT_TRUE(same_bits(first_columns(want.PRESS, f.q, h), first_columns(got.PRESS, f.q, h)));
            EXPECT_TRUE(same_bits(first_columns(want.P, f.p, h), first_columns(got.P, f.p, h)));
        }
        // On one thread there is no smaller way to fall back on, so some
        // failure stops the fit, and one at a later component than the first.
        // On several, every single failure may be made up for by fewer workers.
        if (threads == 1) {
            EXPECT_GT(stops, 0) << "no allocation failure stopped the fit";
            EXPECT_GT(later_stops, 0) << "no failure after the first component";
        }
    }
}

TEST(OutOfMemory, BouclewSaysSoOrGivesTheFullBits)
{
    if (!QUORVEX_OOM_REPLACED) GTEST_SKIP() << "the sanitizer owns the allocator";
    const Fixture f = make_fixture(25, 6, 2, 402);
    const int ncomp = 2, nseg = f.n, first = 0, last = f.n, center = 1, scaled = 0;
    std::vector<int> segstart(f.n + 1), segrows(f.n);
    std::iota(segstart.begin(), segstart.end(), 0);
    std::iota(segrows.begin(), segrows.end(), 0);
    auto call = [&](int threads, Vec& pred, std::vector<int>& status) {
        Vec xres(Index{f.n} * (ncomp + 1));
        std::vector<int> passes(Index{nseg} * ncomp);
        Vec tcv(Index{f.n} * ncomp), tss(Index{nseg} * ncomp), one(1);
        const int keep = 0;
        bouclew(f.X.data(), f.Y.data(), &f.n, &f.p, &f.q, &ncomp, &nseg, segstart.data(),
                segrows.data(), &first, &last, &center, &scaled, nullptr, pred.data(),
                xres.data(), passes.data(), status.data(), &threads, tcv.data(), tss.data(),
                &keep, one.data(), one.data(), one.data(), one.data(), one.data());
    };
    for (int threads : {1, 4}) {
        Vec want(Index{f.n} * f.q * (ncomp + 1));
        std::vector<int> want_status(Index{nseg} * ncomp);
        call(threads, want, want_status);
        int stops = 0;
        for (int k = 1; k <= kMostFailures; ++k) {
            Vec pred(want.size(), -1.0);
            std::vector<int> status(want_status.size(), 0);
            fail_nothrow_allocation(k);
            call(threads, pred, status);
            const bool failed = nothrow_failure_happened();
            fail_nothrow_allocation(0);
            if (!failed) break;
            if (status[0] == QUORVEX_NO_MEMORY) {
                ++stops;
                continue;
            }
            EXPECT_TRUE(same_bits(want, pred)) << "threads " << threads << ", allocation " << k;
        }
        if (threads == 1) {
            EXPECT_GT(stops, 0);
        }
    }
}

// Fixture f with every seventh cell of X missing (and every eleventh of Y).
Fixture holed_fixture(const Fixture& f)
{
    Fixture h = f;
    for (Index e = 3; e < static_cast<Index>(h.X.size()); e += 7)
        h.X[e] = std::numeric_limits<double>::quiet_NaN();
    for (Index e = 5; e < static_cast<Index>(h.Y.size()); e += 11)
        h.Y[e] = std::numeric_limits<double>::quiet_NaN();
    return h;
}

// bouclem: the full bits (its vector form's copies of X given up, or fewer
// workers), or the signal with nothing else written, never a part of the
// models.
TEST(OutOfMemory, BouclemSaysSoOrGivesTheFullBits)
{
    if (!QUORVEX_OOM_REPLACED) GTEST_SKIP() << "the sanitizer owns the allocator";
    const Fixture f = holed_fixture(make_fixture(27, 11, 2, 403));
    const int ncomp = 3, nseg = f.n, first = 0, last = f.n, center = 1, scaled = 0;
    std::vector<int> segstart(f.n + 1), segrows(f.n);
    std::iota(segstart.begin(), segstart.end(), 0);
    std::iota(segrows.begin(), segrows.end(), 0);
    struct Out {
        Vec pred, xres;
        std::vector<int> passes, status;
        Vec tcv, wseg;
    };
    auto call = [&](int threads) {
        Out o{Vec(Index{f.n} * f.q * (ncomp + 1), -1.0), Vec(Index{f.n} * (ncomp + 1), -1.0),
              std::vector<int>(Index{nseg} * ncomp, -7), std::vector<int>(Index{nseg} * ncomp, -7),
              Vec(Index{f.n} * ncomp, -1.0), Vec(Index{f.p} * ncomp * nseg, -1.0)};
        Vec tss(Index{nseg} * ncomp), pseg(o.wseg.size()), cseg(Index{f.q} * ncomp * nseg),
            xcen(Index{f.p} * nseg), ycen(Index{f.q} * nseg);
        const int keep = 1;
        bouclem(f.X.data(), f.Y.data(), &f.n, &f.p, &f.q, &ncomp, &nseg, segstart.data(),
                segrows.data(), &first, &last, &center, &scaled, nullptr, o.pred.data(),
                o.xres.data(), o.passes.data(), o.status.data(), &threads, o.tcv.data(),
                tss.data(), &keep, o.wseg.data(), pseg.data(), cseg.data(), xcen.data(),
                ycen.data());
        return o;
    };
    for (int threads : {1, 4}) {
        const Out want = call(threads);
        int stops = 0, whole = 0;
        for (int k = 1; k <= kMostFailures; ++k) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", allocation " + std::to_string(k));
            fail_nothrow_allocation(k);
            const Out got = call(threads);
            const bool failed = nothrow_failure_happened();
            fail_nothrow_allocation(0);
            if (!failed) break;
            if (got.status[0] == QUORVEX_NO_MEMORY) {
                ++stops;
                EXPECT_TRUE(same_bits(Vec(got.pred.size(), -1.0), got.pred));
                EXPECT_TRUE(same_bits(Vec(got.xres.size(), -1.0), got.xres));
                EXPECT_TRUE(same_bits(Vec(got.tcv.size(), -1.0), got.tcv));
                EXPECT_TRUE(same_bits(Vec(got.wseg.size(), -1.0), got.wseg));
                for (std::size_t e = 1; e < got.status.size(); ++e) EXPECT_EQ(got.status[e], -7);
                for (int v : got.passes) EXPECT_EQ(v, -7);
                continue;
            }
            ++whole;
            EXPECT_TRUE(same_bits(want.pred, got.pred));
            EXPECT_TRUE(same_bits(want.xres, got.xres));
            EXPECT_TRUE(same_bits(want.tcv, got.tcv));
            EXPECT_TRUE(same_bits(want.wseg, got.wseg));
            EXPECT_EQ(want.passes, got.passes);
            EXPECT_EQ(want.status, got.status);
        }
        // Alone, the call's own block is the last it can do without; the
        // copies of X before it are not.
        if (threads == 1) {
            EXPECT_GT(stops, 0);
            EXPECT_GT(whole, 0);
        }
    }
}

// bouclemf: every component, or start[0] = the signal and nothing else.
TEST(OutOfMemory, BouclemfSaysSoOrGivesTheFullBits)
{
    if (!QUORVEX_OOM_REPLACED) GTEST_SKIP() << "the sanitizer owns the allocator";
    const Fixture f = holed_fixture(make_fixture(21, 6, 2, 404));
    const int ncomp = 3;
    struct Out {
        Vec X, Y, RSS, C, P, W, T, U;
        std::vector<int> start, passes, status;
    };
    auto call = [&] {
        Out o{f.X, f.Y, Vec(Index{f.q} * (ncomp + 1), -1.0), Vec(Index{f.q} * ncomp, -1.0),
              Vec(Index{f.p} * ncomp, -1.0), Vec(Index{f.p} * ncomp, -1.0),
              Vec(Index{f.n} * ncomp, -1.0), Vec(Index{f.n} * ncomp, -1.0),
              std::vector<int>(ncomp, -7), std::vector<int>(ncomp, -7), std::vector<int>(ncomp, -7)};
        bouclemf(o.X.data(), o.Y.data(), &f.n, &f.p, &f.q, &ncomp, o.RSS.data(), o.C.data(),
                 o.P.data(), o.W.data(), o.T.data(), o.U.data(), o.start.data(), o.passes.data(),
                 o.status.data());
        return o;
    };
    const Out want = call();
    ASSERT_GE(want.start[ncomp - 1], 0);
    int stops = 0;
    for (int k = 1; k <= kMostFailures; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        fail_nothrow_allocation(k);
        const Out got = call();
        const bool failed = nothrow_failure_happened();
        fail_nothrow_allocation(0);
        if (!failed) break;
        ASSERT_EQ(got.start[0], QUORVEX_NO_MEMORY);
        ++stops;
        EXPECT_TRUE(same_bits(f.X, got.X));
        EXPECT_TRUE(same_bits(f.Y, got.Y));
        for (const Vec* v : {&got.RSS, &got.C, &got.P, &got.W, &got.T, &got.U})
            EXPECT_TRUE(same_bits(Vec(v->size(), -1.0), *v));
        for (int h = 1; h < ncomp; ++h) EXPECT_EQ(got.start[h], -7);
        EXPECT_EQ(got.passes, std::vector<int>(ncomp, -7));
    }
    EXPECT_GT(stops, 0);
}

}  // namespace
}  // namespace quorvex::testing
