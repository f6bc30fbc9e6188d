// bouclecv and bouclef: every left-out fit against the same fit on a copy of
// the data with its segment's rows removed (centred and scaled in the test
// when the fits are), bouclef against boucle where they must agree, and the
// fits that cannot be made: no signal left in X, response columns deflated
// to zero.
#include "boucle_arrays.h"
#include "host_fixture.h"
#include "quorvex.h"
#include "reference_driver.h"
#include "segment_support.h"
#include "test_support.h"

#include <cmath>
#include <limits>
#include <string>

namespace quorvex::testing {
namespace {

using Segments = CountedHost;

std::string shape(int n, int p, int q)
{
    return "n=" + std::to_string(n) + " p=" + std::to_string(p) + " q=" + std::to_string(q);
}

// Leave-one-out, no centring, no scaling, every first response column
// non-zero: bouclef is boucle, to the bit, on any number of threads, and
// reports the passes a plain count gives.
TEST_F(Segments, LeaveOneOutIsBoucle)
{
    struct Case {
        int n, p, q, ncomp;
        std::uint64_t seed;
    };
    const Case cases[] = {
        {5, 3, 2, 2, 201},    // fewer rows than lanes
        {2, 2, 2, 1, 202},    // left-out fits of one row
        {8, 3, 2, 2, 203},    // one set of lanes exactly
        {13, 4, 3, 3, 204},   // not a multiple of the lanes
        {37, 6, 2, 3, 205},
        {11, 1, 2, 1, 206},   // one predictor
        {20, 5, 1, 2, 207},   // one response
        {9, 120, 3, 2, 208},  // wide
        {300, 4, 2, 2, 209},  // tall
    };
    CaseLog log;
    for (const Case& c : cases) {
        const Fixture f = make_fixture(c.n, c.p, c.q, c.seed);
        const Vec rss0 = column_sums_of_squares(f.Y, f.n, f.q);
        BoucleArrays want(f, c.ncomp, rss0);
        ASSERT_EQ(want.call(), c.ncomp);
        const ReferenceRun ref = reference_run(f, c.ncomp, rss0);
        const SegmentList loo = leave_one_out_segments(c.n);
        for (int threads : {1, 3, 16}) {
            const std::string label =
                shape(c.n, c.p, c.q) + " threads=" + std::to_string(threads);
            BouclefArrays got(f, c.ncomp, rss0, loo);
            got.call(Folds{}, true, threads);
            const std::pair<const char*, const Guarded*> pairs[] = {
                {"X", &want.X},     {"Y", &want.Y}, {"RSS", &want.RSS}, {"C", &want.C},
                {"PRESS", &want.PRESS}, {"Q2", &want.Q2}, {"P", &want.P}, {"W", &want.W},
                {"T", &want.T},     {"U", &want.U}};
            const auto mine = got.doubles();
            for (std::size_t k = 0; k < mine.size(); ++k) {
                log.check(same_bits(pairs[k].second->values(), mine[k].second->values()),
                          label + ": " + mine[k].first);
                log.check(mine[k].second->guards_intact(), label + ": guards of " + mine[k].first);
            }
            std::vector<int> fitpasses, zeros(static_cast<std::size_t>(c.ncomp), 0);
            for (int h = 0; h < c.ncomp; ++h)
                fitpasses.push_back(static_cast<int>(ref.fit_interrupts[h]) + 1);
            log.check(same_ints(zeros, got.start.values()), label + ": start");
            log.check(same_ints(fitpasses, got.fitpasses.values()), label + ": fitpasses");
            log.check(same_ints(zeros, got.fitstatus.values()), label + ": fitstatus");
            for (int h = 0; h < c.ncomp; ++h) {
                // The left-out fits' passes: one check after each that goes on.
                const std::int64_t want_passes =
                    ref.interrupts[h] - ref.fit_interrupts[h] - 1 + c.n;
                std::int64_t passes = 0;
                for (int i = 0; i < c.n; ++i) {
                    passes += got.cvpasses[i + h * c.n];
                    log.check(got.cvstatus[i + h * c.n] == 0
                                  ? ::testing::AssertionSuccess()
                                  : ::testing::AssertionFailure()
                                        << "status " << got.cvstatus[i + h * c.n] << " row " << i,
                              label + ": cvstatus");
                }
                log.check(passes == want_passes ? ::testing::AssertionSuccess()
                                                : ::testing::AssertionFailure()
                                                      << passes << " passes, want " << want_passes,
                          label + ": cvpasses of component " + std::to_string(h));
            }
            for (const auto& [name, g] : got.ints())
                log.check(g->guards_intact(), label + ": guards of " + name);
        }
    }
    EXPECT_EQ(log.failures(), 0);
}

// The segment tables of the reduced-copy comparisons, on n = 23 rows.
std::vector<SegmentList> segment_tables()
{
    std::vector<SegmentList> t;
    t.push_back({"unequal contiguous", {{0, 1, 2, 3, 4}, {5}, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                        {16, 17, 18, 19, 20, 21, 22}}});
    t.push_back({"scattered", {{0, 3, 7, 19}, {1, 2, 22}, {4, 9, 10, 11, 12, 13},
                               {5, 6, 8, 14, 15, 16, 17, 18, 20, 21}}});
    t.push_back({"one row among wide ones", {{11}, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22},
                                             {1, 3, 5, 7, 9, 13, 15, 17, 19, 21}}});
    t.push_back(random_segments(23, 7, 301));
    t.push_back(random_segments(23, 19, 302));
    // Rows no segment leaves out are predicted by none.
    t.push_back({"rows left in", {{2, 3}, {7}, {8, 20}, {12, 13, 14}}});
    return t;
}

// No centring, no scaling: each left-out fit is the fit on the reduced copy
// to the bit, residuals, squares, passes and status alike, whatever the
// threads.
TEST_F(Segments, EverySegmentIsTheFitOnItsReducedCopy)
{
    struct Case {
        int n, p, q, start;
        std::uint64_t seed;
    };
    const Case cases[] = {{23, 5, 3, 0, 311}, {23, 9, 2, 1, 312}, {23, 30, 2, 0, 313},
                          {23, 1, 1, 0, 314}, {23, 0, 2, 0, 315}};
    CaseLog log;
    for (const Case& c : cases) {
        const Fixture f = make_fixture(c.n, c.p, c.q, c.seed);
        for (const SegmentList& segs : segment_tables()) {
            CvArrays want(c.n, c.q, segs.count());
            reduced_copy_cv(f.X, f.Y, c.n, c.p, c.q, c.start, segs, 0, segs.count(), Folds{},
                            want);
            for (int threads : {1, 4}) {
                const std::string label = shape(c.n, c.p, c.q) + " start=" +
                                          std::to_string(c.start) + " " + segs.name +
                                          " threads=" + std::to_string(threads);
                CvArrays got(c.n, c.q, segs.count());
                call_bouclecv(f.X, f.Y, c.n, c.p, c.q, c.start, segs, 0, segs.count(), Folds{},
                              threads, got);
                check_same_cv(want, got, label, log);
            }
        }
    }
    EXPECT_EQ(log.failures(), 0);
}

// Column factors per segment: well away from 1, and 0 for one column of one
// segment (a column constant without that segment).
Vec fold_factors(int p, int nseg, std::uint64_t seed)
{
    const Vec v = uniform_values(Index{p} * nseg, seed);
    Vec f(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) f[k] = std::exp2(1.5 * v[k]);
    if (p > 1 && nseg > 1) f[1 + Index{p}] = 0.0;
    return f;
}

// Centring (and scaling) inside each left-out fit: the residuals are those of
// the fit on the reduced copy centred on its own rows (and scaled) in the
// test, predicted as the remaining mean plus c times the prepared row's
// score, to rounding.
TEST_F(Segments, CentredAndScaledFitsMatchPreparedReducedCopies)
{
    struct Case {
        int n, p, q, start;
        std::uint64_t seed;
    };
    const Case cases[] = {{23, 5, 3, 0, 321}, {23, 9, 2, 1, 322}, {23, 30, 2, 0, 323},
                          {23, 1, 2, 0, 324}};
    CaseLog log;
    for (const Case& c : cases) {
        Fixture f = make_fixture(c.n, c.p, c.q, c.seed);
        // Means far from zero, as in raw data: centring has work to do.
        for (Index j = 0; j < c.p; ++j)
            for (Index i = 0; i < c.n; ++i) f.X[i + j * c.n] += 2.0 + j;
        for (Index i = 0; i < Index{c.n} * c.q; ++i) f.Y[i] += 5.0;
        std::vector<SegmentList> tables = segment_tables();
        tables.push_back(leave_one_out_segments(c.n));
        for (const SegmentList& segs : tables) {
            for (bool scaled : {false, true}) {
                const Folds folds{true, scaled,
                                  scaled ? fold_factors(c.p, segs.count(), c.seed + 7) : Vec{}};
                CvArrays want(c.n, c.q, segs.count());
                reduced_copy_cv(f.X, f.Y, c.n, c.p, c.q, c.start, segs, 0, segs.count(), folds,
                                want);
                for (int threads : {1, 4}) {
                    const std::string label = shape(c.n, c.p, c.q) + " " + segs.name +
                                              (scaled ? " centred, scaled" : " centred") +
                                              " threads=" + std::to_string(threads);
                    CvArrays got(c.n, c.q, segs.count());
                    call_bouclecv(f.X, f.Y, c.n, c.p, c.q, c.start, segs, 0, segs.count(), folds,
                                  threads, got);
                    log.check(residuals_near(want.R, got.R, c.n, c.q, 1e-10), label + ": R");
                    log.check(residuals_near(want.E, got.E, c.n, c.q, 1e-10), label + ": E");
                    log.check(same_ints(want.status.values(), got.status.values()),
                              label + ": status");
                    log.check(same_ints(want.passes.values(), got.passes.values()),
                              label + ": passes");
                }
            }
        }
    }
    EXPECT_EQ(log.failures(), 0);
}

// Properties that hold to the bit: factors of 1 change nothing; factors that
// are powers of two (exact multiplications) give the fit of a copy whose
// columns were multiplied by them, segment by segment; constants added to
// the columns leave centred residuals alone, to rounding.
TEST_F(Segments, ScalingAndCentringProperties)
{
    const int n = 23, p = 6, q = 2;
    const Fixture f = make_fixture(n, p, q, 331);
    const SegmentList segs = random_segments(n, 5, 332);
    const int nseg = segs.count();
    for (bool center : {false, true}) {
        SCOPED_TRACE(center ? "centred" : "not centred");
        CvArrays plain(n, q, nseg), ones(n, q, nseg);
        call_bouclecv(f.X, f.Y, n, p, q, 0, segs, 0, nseg, Folds{center, false, {}}, 2, plain);
        call_bouclecv(f.X, f.Y, n, p, q, 0, segs, 0, nseg,
                      Folds{center, true, Vec(static_cast<std::size_t>(p) * nseg, 1.0)}, 2, ones);
        EXPECT_TRUE(same_bits(plain.R.values(), ones.R.values())) << "factors of 1";
        EXPECT_TRUE(same_ints(plain.passes.values(), ones.passes.values()));

        Vec xfac(static_cast<std::size_t>(p) * nseg);
        for (Index s = 0; s < nseg; ++s)
            for (Index j = 0; j < p; ++j) xfac[j + s * p] = std::ldexp(1.0, int((3 * s + j) % 7) - 3);
        CvArrays scaled(n, q, nseg);
        call_bouclecv(f.X, f.Y, n, p, q, 0, segs, 0, nseg, Folds{center, true, xfac}, 3, scaled);
        for (int s = 0; s < nseg; ++s) {
            Vec X = f.X;
            for (Index j = 0; j < p; ++j)
                for (Index i = 0; i < n; ++i) X[i + j * n] *= xfac[j + s * p];
            CvArrays copy(n, q, nseg);
            call_bouclecv(X, f.Y, n, p, q, 0, segs, s, s + 1, Folds{center, false, {}}, 1, copy);
            for (int i : segs.rows[static_cast<std::size_t>(s)])
                for (Index l = 0; l < q; ++l)
                    EXPECT_TRUE(same_bits_scalar(copy.R[i + l * n], scaled.R[i + l * n]))
                        << "segment " << s << " row " << i << " column " << l;
            EXPECT_EQ(copy.passes[s], scaled.passes[s]) << "segment " << s;
        }
    }

    Fixture shifted = f;
    for (Index j = 0; j < p; ++j)
        for (Index i = 0; i < n; ++i) shifted.X[i + j * n] += 3.0 - j;
    for (Index i = 0; i < Index{n} * q; ++i) shifted.Y[i] -= 2.0;
    CvArrays a(n, q, nseg), b(n, q, nseg);
    call_bouclecv(f.X, f.Y, n, p, q, 0, segs, 0, nseg, Folds{true, false, {}}, 1, a);
    call_bouclecv(shifted.X, shifted.Y, n, p, q, 0, segs, 0, nseg, Folds{true, false, {}}, 1, b);
    EXPECT_TRUE(residuals_near(a.R, b.R, n, q, 1e-11)) << "centred residuals ignore shifts";
}

// Responses that are exact lines in one predictor: a centred left-out fit
// finds the line of its remaining rows, intercept included, and predicts
// the rows it left out on it, whatever the column factor.
TEST_F(Segments, CentredFitsPredictExactLines)
{
    const int n = 23, q = 2;
    Fixture f = make_fixture(n, 1, q, 361);
    for (Index i = 0; i < n; ++i) {
        f.X[i] = 4.0 + f.X[i];
        f.Y[i] = 10.0 - 2.5 * f.X[i];
        f.Y[i + n] = -3.0 + 0.5 * f.X[i];
    }
    for (const SegmentList& segs : {random_segments(n, 6, 362), leave_one_out_segments(n)}) {
        const int nseg = segs.count();
        for (bool scaled : {false, true}) {
            SCOPED_TRACE(segs.name + (scaled ? ", scaled" : ""));
            CvArrays got(n, q, nseg);
            call_bouclecv(f.X, f.Y, n, 1, q, 0, segs, 0, nseg,
                          Folds{true, scaled, fold_factors(1, nseg, 363)}, 4, got);
            for (Index i = 0; i < Index{n} * q; ++i) EXPECT_NEAR(got.R[i], 0.0, 1e-12) << i;
            for (int s = 0; s < nseg; ++s) EXPECT_EQ(got.status[s], 0);
        }
    }
}

// Without validation bouclef writes the whole-data fits alone, with the
// same bits as with it; the cross-validation's outputs are not touched.
TEST_F(Segments, WithoutValidationOnlyTheFitsAreWritten)
{
    const Fixture f = make_fixture(19, 4, 3, 371);
    const Vec rss0 = column_sums_of_squares(f.Y, f.n, f.q);
    const SegmentList segs = random_segments(19, 4, 372);
    for (int threads : {1, 4}) {
        BouclefArrays with(f, 3, rss0, segs), without(f, 3, rss0, segs);
        with.call(Folds{true, false, {}}, true, threads);
        without.call(Folds{true, false, {}}, false, threads);
        const auto a = with.doubles(), b = without.doubles();
        for (std::size_t k = 0; k < a.size(); ++k) {
            const std::string name = a[k].first;
            if (name == "PRESS" || name == "Q2") {
                EXPECT_TRUE(b[k].second->sentinel_from(0)) << name;
            } else {
                EXPECT_TRUE(same_bits(a[k].second->values(), b[k].second->values())) << name;
            }
        }
        EXPECT_TRUE(same_ints(with.start.values(), without.start.values()));
        EXPECT_TRUE(same_ints(with.fitpasses.values(), without.fitpasses.values()));
        EXPECT_TRUE(same_ints(with.fitstatus.values(), without.fitstatus.values()));
        EXPECT_TRUE(without.cvpasses.sentinel_outside(0, 0));
        EXPECT_TRUE(without.cvstatus.sentinel_outside(0, 0));
    }
}

// A left-out fit whose X carries no signal (X'u = 0: the weights are 0/0)
// predicts its rows with the component adding nothing, the remaining mean
// when centred and 0 when not, and says so in bit 2 of its status; the
// legacy fit keeps the NaN.
TEST_F(Segments, FitWithoutSignalPredictsTheMeanAndSaysSo)
{
    const int n = 7, q = 2;
    // Only rows 2 and 5 of the single predictor are non-zero.
    Fixture f = make_fixture(n, 1, q, 341);
    for (int i = 0; i < n; ++i) f.X[i] = i == 2 ? 1.5 : (i == 5 ? -0.75 : 0.0);
    struct Case {
        SegmentList segs;
        int empty;  // the segment whose fit has no signal left
    };
    const Case cases[] = {{{"pair carrying X", {{0, 1}, {2, 5}, {3, 4, 6}}}, 1},
                          {{"rows", {{0}, {1}, {2}, {3}, {4}, {5}, {6}}}, -1}};
    Fixture one = f;
    one.X[5] = 0.0;  // leave-one-out: row 2 alone carries X
    for (const Case& c : cases) {
        const Fixture& data = c.empty < 0 ? one : f;
        const int empty = c.empty < 0 ? 2 : c.empty;
        for (bool center : {false, true}) {
            SCOPED_TRACE(c.segs.name + (center ? ", centred" : ""));
            const int nseg = c.segs.count();
            CvArrays want(n, q, nseg), got(n, q, nseg);
            reduced_copy_cv(data.X, data.Y, n, 1, q, 0, c.segs, 0, nseg, Folds{center, false, {}},
                            want);
            call_bouclecv(data.X, data.Y, n, 1, q, 0, c.segs, 0, nseg, Folds{center, false, {}}, 1,
                          got);
            EXPECT_TRUE(residuals_near(want.R, got.R, n, q, 1e-12));
            EXPECT_TRUE(same_ints(want.status.values(), got.status.values()));
            EXPECT_TRUE(got.status[empty] & 2) << "status " << got.status[empty];
            for (int s = 0; s < nseg; ++s) {
                if (s != empty) {
                    EXPECT_EQ(got.status[s] & 2, 0) << "segment " << s;
                }
            }
            // The prediction is the mean of the remaining rows, or 0.
            for (int i : c.segs.rows[static_cast<std::size_t>(empty)])
                for (Index l = 0; l < q; ++l) {
                    double sum = 0.0;
                    int m = 0;
                    for (int k = 0; k < n; ++k) {
                        bool out = false;
                        for (int r : c.segs.rows[static_cast<std::size_t>(empty)]) out = out || r == k;
                        if (!out) sum += data.Y[k + l * n], ++m;
                    }
                    const double yhat = center ? sum / m : 0.0;
                    EXPECT_NEAR(got.R[i + l * n], data.Y[i + l * n] - yhat, 1e-12)
                        << "row " << i << " column " << l;
                }
        }
    }

    // The whole fit: PRESS stays finite where boucle's turns NaN.
    const Vec rss0 = column_sums_of_squares(one.Y, n, q);
    BoucleArrays legacy(one, 1, rss0);
    legacy.call();
    BouclefArrays mended(one, 1, rss0, leave_one_out_segments(n));
    mended.call(Folds{}, true, 1);
    for (Index l = 0; l < q; ++l) {
        EXPECT_TRUE(std::isnan(legacy.E[2 + l * n])) << "boucle keeps the NaN, column " << l;
        EXPECT_TRUE(std::isnan(legacy.PRESS[l]));
        EXPECT_TRUE(std::isfinite(mended.PRESS[l])) << "bouclef mends it, column " << l;
    }
    EXPECT_TRUE(mended.cvstatus[2] & 2);
    EXPECT_TRUE(same_bits(legacy.W.values(), mended.W.values())) << "the whole-data fit is alike";
}

// Data whose first response column is explained exactly by the first
// component (every step exact in binary): rows 0..3 carry the first
// predictor and the first response, rows 4..7 the second ones.
Fixture block_fixture(bool second_response_explained)
{
    const int n = 8, p = 2, q = 2;
    Fixture f{n, p, q, Vec(static_cast<std::size_t>(n) * p, 0.0),
              Vec(static_cast<std::size_t>(n) * q, 0.0)};
    const double x2[] = {0.5, -1.25, 2.0, 0.75}, y2[] = {1.0, -2.0, 3.5, 0.25};
    for (int i = 0; i < 4; ++i) {
        f.X[i] = 1.0;
        f.Y[i] = 2.0;  // u'u = 16: the weights' norm is a power of two
        f.X[4 + i + n] = second_response_explained ? 0.0 : x2[i];
        f.Y[4 + i + n] = second_response_explained ? 0.0 : y2[i];
    }
    return f;
}

// Response columns that deflation leaves all zero are passed over: each
// component starts from the first column not all zero and says which in
// start[h]; with none left, start[h] = -1 and nothing of components h on is
// written.
TEST_F(Segments, ComponentsStartFromTheFirstColumnLeft)
{
    const int ncomp = 3;
    const SegmentList loo = leave_one_out_segments(8);
    {
        SCOPED_TRACE("first column explained by component 0");
        const Fixture f = block_fixture(false);
        const Vec rss0 = column_sums_of_squares(f.Y, f.n, f.q);
        BouclefArrays a(f, 2, rss0, loo);
        a.call(Folds{}, true, 1);
        EXPECT_TRUE(same_ints({0, 1}, a.start.values()));
        // Component 1 is the fit of the data component 0 left, from column 1.
        BouclefArrays one(f, 1, rss0, loo);
        one.call(Folds{}, true, 1);
        const Vec X1 = one.X.values(), Y1 = one.Y.values();
        for (int i = 0; i < 8; ++i) EXPECT_EQ(Y1[i], 0.0) << "fixture: column 0 explained";
        Vec u(Y1.begin() + 8, Y1.end()), wold(2, 1.0), w(2), dw(2), c(2), t(8);
        int n = 8, p = 2, q = 2;
        boucler(X1.data(), Y1.data(), u.data(), wold.data(), &n, &p, &q, w.data(), dw.data(),
                c.data(), t.data());
        EXPECT_TRUE(same_bits(w, BoucleArrays::column_of(a.W, 2, 1))) << "W of component 1";
        EXPECT_TRUE(same_bits(c, BoucleArrays::column_of(a.C, 2, 1))) << "C of component 1";
        EXPECT_TRUE(same_bits(u, BoucleArrays::column_of(a.U, 8, 1))) << "U of component 1";
        // Its cross-validation starts there too.
        CvArrays cv(8, 2, 8);
        call_bouclecv(X1, Y1, 8, 2, 2, 1, loo, 0, 8, Folds{}, 1, cv);
        Vec press(2, 0.0);
        for (Index l = 0; l < 2; ++l)
            for (Index i = 0; i < 8; ++i) press[l] = press[l] + cv.E[i + l * 8];
        EXPECT_TRUE(same_bits(press, BoucleArrays::column_of(a.PRESS, 2, 1))) << "PRESS";
        EXPECT_TRUE(same_ints(cv.passes.values(),
                              std::vector<int>(a.cvpasses.data() + 8, a.cvpasses.data() + 16)));
    }
    {
        SCOPED_TRACE("first column zero from the start");
        Fixture f = make_fixture(9, 3, 3, 351);
        for (int i = 0; i < 9; ++i) f.Y[i] = 0.0;
        const Vec rss0 = column_sums_of_squares(f.Y, f.n, f.q);
        BouclefArrays a(f, 1, rss0, leave_one_out_segments(9));
        a.call(Folds{true, false, {}}, true, 3);
        EXPECT_EQ(a.start[0], 1);
        Vec u(f.Y.begin() + 9, f.Y.begin() + 18), wold(3, 1.0), w(3), dw(3), c(3), t(9);
        int n = 9, p = 3, q = 3;
        boucler(f.X.data(), f.Y.data(), u.data(), wold.data(), &n, &p, &q, w.data(), dw.data(),
                c.data(), t.data());
        EXPECT_TRUE(same_bits(w, a.W.values()));
        EXPECT_EQ(a.cvstatus[0], 0) << "the left-out fits start from column 1 as well";
    }
    {
        SCOPED_TRACE("every column explained by component 0");
        const Fixture f = block_fixture(true);
        const Vec rss0 = column_sums_of_squares(f.Y, f.n, f.q);
        BouclefArrays a(f, ncomp, rss0, loo);
        a.call(Folds{}, true, 2);
        EXPECT_TRUE(same_ints({0, -1, -1}, a.start.values()));
        for (const Guarded* g : {&a.C, &a.PRESS, &a.Q2}) EXPECT_TRUE(g->sentinel_from(2));
        for (const Guarded* g : {&a.P, &a.W}) EXPECT_TRUE(g->sentinel_from(2));
        for (const Guarded* g : {&a.T, &a.U}) EXPECT_TRUE(g->sentinel_from(8));
        EXPECT_TRUE(a.RSS.sentinel_from(4));
        EXPECT_TRUE(a.fitpasses.sentinel_outside(0, 1));
        EXPECT_TRUE(a.fitstatus.sentinel_outside(0, 1));
        EXPECT_TRUE(a.cvpasses.sentinel_outside(0, 8));
        EXPECT_TRUE(a.cvstatus.sentinel_outside(0, 8));
        for (Index i = 0; i < 16; ++i) EXPECT_EQ(a.Y[i], 0.0);
    }
}

}  // namespace
}  // namespace quorvex::testing
