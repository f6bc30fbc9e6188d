/*
 * Holds the support code for testing cross-validation by segments. A SegmentList is flattened to
 * offsets and row numbers for bouclecv and bouclef, while reduced_copy_cv gets its results by
 * copying out the kept rows of each segment and fitting them with boucler. Both routes fill
 * CvArrays, which check_same_cv compares bit for bit; residuals_near allows a tolerance instead.
 * BouclefArrays keeps the buffers of a bouclef call together, and the fixtures at the end are
 * shaped to make chosen fits converge slowly.
 */
#include "segment_support.h"

#include "counting_host.h"
#include "quorvex.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace quorvex::testing {

// A negative size counts as empty and leaves just the two guards. The payload starts out as
// sentinels too, which is how sentinel_outside can tell an untouched entry. buffer_ is sized from
// size_, so size_ must be declared first in the class.
GuardedInts::GuardedInts(Index size)
    : size_(size > 0 ? size : 0), buffer_(static_cast<std::size_t>(size_ + 2 * kGuard), kSentinel)
{
}

std::vector<int> GuardedInts::values() const { return std::vector<int>(data(), data() + size_); }

::testing::AssertionResult GuardedInts::sentinel_outside(Index first, Index last) const
{
    for (Index b = 0; b < static_cast<Index>(buffer_.size()); ++b) {
        const Index i = b - kGuard;
        // The written range is excused only where it lies inside the array. For an array of 4 and
        // a range of [0, 10), entries from 4 on are guards and are still checked.
        if (i >= first && i < last && i >= 0 && i < size_) continue;
        if (buffer_[static_cast<std::size_t>(b)] != kSentinel)
            return ::testing::AssertionFailure()
                   << "entry " << i << " (array of " << size_ << ", written range [" << first
                   << ", " << last << ")) was written: " << buffer_[static_cast<std::size_t>(b)];
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_ints(const std::vector<int>& expected,
                                     const std::vector<int>& actual)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
               << "sizes differ: " << expected.size() << " vs " << actual.size();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i])
            return ::testing::AssertionFailure()
                   << "entry " << i << ": expected " << expected[i] << ", got " << actual[i];
    return ::testing::AssertionSuccess();
}

// Gives one offset more than there are segments: {3}, {0, 2}, {1} becomes 0, 1, 3, 4, so segment s
// occupies flat() from starts[s] up to starts[s + 1]. An empty list gives a single 0.
std::vector<int> SegmentList::starts() const
{
    std::vector<int> s(1, 0);
    for (const auto& r : rows) s.push_back(s.back() + static_cast<int>(r.size()));
    return s;
}

std::vector<int> SegmentList::flat() const
{
    std::vector<int> f;
    for (const auto& r : rows) f.insert(f.end(), r.begin(), r.end());
    return f;
}

SegmentList leave_one_out_segments(int n)
{
    SegmentList s{"leave-one-out", {}};
    for (int i = 0; i < n; ++i) s.rows.push_back({i});
    return s;
}

// Deals the shuffled row numbers out to nseg segments, so each row lands in exactly one. nseg must
// be positive when there are rows. The standard leaves the details of std::shuffle open, so a seed
// may give different segments with another standard library.
SegmentList random_segments(int n, int nseg, std::uint64_t seed)
{
    std::mt19937_64 g(seed);
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), g);
    SegmentList s{std::to_string(nseg) + " random segments", std::vector<std::vector<int>>(
                                                                 static_cast<std::size_t>(nseg))};
    for (int k = 0; k < n; ++k) {
        // The first nseg rows go one to each segment, so none stays empty as long as n >= nseg.
        // With n = 5 and nseg = 2, two rows are placed this way and three are drawn.
        const int seg = k < nseg ? k : static_cast<int>(g() % static_cast<std::uint64_t>(nseg));
        s.rows[static_cast<std::size_t>(seg)].push_back(order[static_cast<std::size_t>(k)]);
    }
    // reduced_copy_fit walks through the rows once from low to high and needs them ascending.
    for (auto& r : s.rows) std::sort(r.begin(), r.end());
    return s;
}

CvArrays::CvArrays(int n, int q, int nseg)
    : R(Index{n} * q), E(Index{n} * q), passes(nseg), status(nseg)
{
}

// Whole arrays are compared, including entries neither side wrote. The passes and status of a
// segment outside the requested range still hold the sentinel in want, so a stray write in got
// shows up as a difference.
void check_same_cv(const CvArrays& want, const CvArrays& got, const std::string& label,
                   CaseLog& log)
{
    log.check(same_bits(want.R.values(), got.R.values()), label + ": R");
    log.check(same_bits(want.E.values(), got.E.values()), label + ": E");
    log.check(same_ints(want.passes.values(), got.passes.values()), label + ": passes");
    log.check(same_ints(want.status.values(), got.status.values()), label + ": status");
    log.check(got.R.guards_intact(), label + ": guards of R");
    log.check(got.E.guards_intact(), label + ": guards of E");
    log.check(got.passes.guards_intact(), label + ": guards of passes");
    log.check(got.status.guards_intact(), label + ": guards of status");
}

void call_bouclecv(const Vec& X, const Vec& Y, int n, int p, int q, int start,
                   const SegmentList& segments, int first, int last, const Folds& folds,
                   int threads, CvArrays& out)
{
    // These vectors need names because the call takes pointers into them, which must stay valid
    // until it returns.
    const std::vector<int> segstart = segments.starts(), segrows = segments.flat();
    const int nseg = segments.count();
    const int center = folds.center, scaled = folds.scaled;
    bouclecv(X.data(), Y.data(), &n, &p, &q, &start, &nseg, segstart.data(), segrows.data(),
             &first, &last, &center, &scaled, folds.scaled ? folds.xfac.data() : nullptr,
             out.R.data(), out.E.data(), out.passes.data(), out.status.data(), &threads);
}

// Fits one component to a real copy of the data without the given rows, then writes the residuals
// of those rows into R at their original positions; other entries of R are left alone. xfac holds
// one factor per column of X, or is null for no scaling.
ReducedFit reduced_copy_fit(const Vec& X, const Vec& Y, int n, int p, int q, int start,
                            const std::vector<int>& rows, bool center, const double* xfac,
                            double* R)
{
    std::vector<int> kept;
    // The rows must be ascending and distinct, since next advances only on a match. Given {3, 1},
    // the loop would drop row 3 and keep row 1.
    for (int i = 0, next = 0; i < n; ++i) {
        if (next < static_cast<int>(rows.size()) && rows[static_cast<std::size_t>(next)] == i) {
            ++next;
            continue;
        }
        kept.push_back(i);
    }
    int m = static_cast<int>(kept.size());
    // The remaining rows' means, then the reduced copy centred and scaled.
    auto means = [&](const Vec& A, int cols) {
        Vec mean(static_cast<std::size_t>(cols), 0.0);
        // The zeros returned here are never used in arithmetic, because the code below tests
        // center before subtracting a mean.
        if (!center) return mean;
        for (Index j = 0; j < cols; ++j) {
            double s = 0.0;
            for (int i : kept) s = s + A[i + j * n];
            mean[j] = s / m;
        }
        return mean;
    };
    const Vec mx = means(X, p), my = means(Y, q);
    // Kept and left-out rows go through the same preparation, so a left-out row is centred with
    // means it did not contribute to. Centring comes before scaling, which also fixes the
    // rounding.
    auto prepared_x = [&](int i, Index j) {
        const double x = center ? X[i + j * n] - mx[j] : X[i + j * n];
        return xfac ? x * xfac[j] : x;
    };
    Vec Xr(static_cast<std::size_t>(m) * p), Yr(static_cast<std::size_t>(m) * q);
    for (Index k = 0; k < m; ++k) {
        for (Index j = 0; j < p; ++j) Xr[k + j * m] = prepared_x(kept[k], j);
        for (Index l = 0; l < q; ++l) {
            const double y = Y[kept[k] + l * n];
            Yr[k + l * m] = center ? y - my[l] : y;
        }
    }

    ReducedFit fit;
    fit.w.assign(static_cast<std::size_t>(p), 0.0);
    fit.c.assign(static_cast<std::size_t>(q), 0.0);
    // The iteration starts from a copy of response column start, counted from 0: with m = 4 and
    // start = 1 these are entries 4 to 7 of Yr.
    Vec u(Yr.begin() + Index{start} * m, Yr.begin() + Index{start + 1} * m);
    Vec wold(static_cast<std::size_t>(p), 1.0), dw(static_cast<std::size_t>(p)), t(kept.size());
    // The pass count is the growth of the host's running counter plus one, so 6 checks mean 7
    // passes. No other code may raise the counter between the two readings.
    const std::int64_t checks = host_counts().interrupt_calls;
    boucler(Xr.data(), Yr.data(), u.data(), wold.data(), &m, &p, &q, fit.w.data(), dw.data(),
            fit.c.data(), t.data());
    // One check after every pass that goes on.
    fit.passes = static_cast<int>(host_counts().interrupt_calls - checks) + 1;
    double delta = 0.0;
    for (double e : dw) delta = delta + e * e;
    // Reaching the limit is not enough for this status, as a fit may converge in its very last
    // pass; the final weight change in dw decides. The negated comparison makes a NaN delta count
    // as not converged.
    if (fit.passes == kMaxPasses && p > 0 && !(delta < 1e-12)) fit.status |= 1;

    for (int i : rows) {
        double th = 0.0;
        for (Index j = 0; j < p; ++j) th = th + prepared_x(i, j) * fit.w[j];
        bool finite = true;
        // The whole row is tested before any residual is written, because one non-finite
        // prediction discards the predictions for all responses of that row. Its residuals are
        // then Y minus the mean, or plain Y without centring: y = 5 with mean 3 leaves 2.
        for (Index l = 0; l < q; ++l) finite = finite && std::isfinite(fit.c[l] * th);
        if (!finite) fit.status |= 2;
        for (Index l = 0; l < q; ++l) {
            const double part = finite ? fit.c[l] * th : 0.0;
            const double yhat = center ? my[l] + part : part;
            R[i + l * n] = Y[i + l * n] - yhat;
        }
    }
    // The library stops a fit as soon as its iteration is no longer finite,
    // so a degenerate fit never counts as stopped at the pass limit.
    if (fit.status & 2) fit.status = 2;
    return fit;
}

// Works through segments first to last - 1 and leaves the entries of the others in out as they
// were. Each segment has its own p scale factors, so those of segment s begin at s * p.
void reduced_copy_cv(const Vec& X, const Vec& Y, int n, int p, int q, int start,
                     const SegmentList& segments, int first, int last, const Folds& folds,
                     CvArrays& out)
{
    for (int s = first; s < last; ++s) {
        const std::vector<int>& rows = segments.rows[static_cast<std::size_t>(s)];
        const ReducedFit fit = reduced_copy_fit(
            X, Y, n, p, q, start, rows, folds.center,
            folds.scaled ? folds.xfac.data() + Index{s} * p : nullptr, out.R.data());
        // R now holds this segment's residuals, so its squared errors can be read back from there.
        for (int i : rows)
            for (Index l = 0; l < q; ++l) {
                const double e = out.R[i + l * n];
                out.E.data()[i + l * n] = e * e;
            }
        out.passes.data()[s] = fit.passes;
        out.status.data()[s] = fit.status;
    }
}

::testing::AssertionResult residuals_near(const Guarded& want, const Guarded& got, int n, int q,
                                          double rel)
{
    if (auto r = got.guards_intact(); !r) return r;
    for (Index l = 0; l < q; ++l) {
        // The scale is the largest absolute value wanted in the column. Sentinel entries are left
        // out, since they stand for rows that were not computed and would distort the tolerance.
        double scale = 0.0;
        for (Index i = 0; i < n; ++i)
            if (!same_bits(Guarded::kSentinel, want[i + l * n]))
                scale = std::fmax(scale, std::fabs(want[i + l * n]));
        for (Index i = 0; i < n; ++i) {
            const double a = want[i + l * n], b = got[i + l * n];
            // A sentinel in want means the row was not computed, so got must still hold the
            // sentinel there as well.
            if (same_bits(Guarded::kSentinel, a)) {
                if (!same_bits(a, b))
                    return ::testing::AssertionFailure()
                           << "row " << i << " column " << l << " written: " << hex_bits(b);
                continue;
            }
            // With rel = 0.01, a = 2 and a column scale of 8, a difference up to 0.1 passes. The
            // scale keeps small entries from being held to a tolerance near zero, and the negated
            // test turns a NaN on either side into a failure.
            if (!(std::fabs(a - b) <= rel * (std::fabs(a) + scale)))
                return ::testing::AssertionFailure()
                       << "row " << i << " column " << l << ": want " << hex_bits(a) << ", got "
                       << hex_bits(b);
        }
    }
    return ::testing::AssertionSuccess();
}

namespace {

// Testing both factors matters when both are negative: -2 and -3 give 0 here, not 6.
Index count(Index a, Index b) { return a > 0 && b > 0 ? a * b : 0; }

}  // namespace

// Array sizes are clamped through count, but n, p, q and ncomp keep their raw values, so bouclef
// can be called with empty or negative sizes. The initialisers read n, p, q and nseg, which must
// therefore be declared ahead of the arrays.
BouclefArrays::BouclefArrays(const Fixture& f, int ncomp_, const Vec& rss0,
                             const SegmentList& segments)
    : n(f.n), p(f.p), q(f.q), ncomp(ncomp_), nseg(segments.count()),
      segstart(segments.starts()), segrows(segments.flat()), X(f.X), Y(f.Y),
      RSS(count(q, Index{ncomp_} + 1)), C(count(q, ncomp_)), PRESS(count(q, ncomp_)),
      Q2(count(q, ncomp_)), P(count(p, ncomp_)), W(count(p, ncomp_)), T(count(n, ncomp_)),
      U(count(n, ncomp_)), start(ncomp_), fitpasses(ncomp_), fitstatus(ncomp_),
      cvpasses(count(nseg, ncomp_)), cvstatus(count(nseg, ncomp_))
{
    // Just the first column of RSS is filled, the one before any component. With ncomp = 0 it is
    // the entire array; with ncomp = -1 RSS is empty and the size test stops the loop.
    for (Index l = 0; l < q && l < RSS.size(); ++l) RSS.data()[l] = rss0[l];
}

// Nothing is reset here, so a second call on the same object starts from whatever the first one
// left in the buffers.
void BouclefArrays::call(const Folds& folds, bool validate, int threads)
{
    const int center = folds.center, scaled = folds.scaled, check = validate;
    bouclef(X.data(), Y.data(), &n, &p, &q, &ncomp, &nseg, segstart.data(), segrows.data(),
            &center, &scaled, folds.scaled ? folds.xfac.data() : nullptr, &check, RSS.data(),
            C.data(), PRESS.data(), Q2.data(), P.data(), W.data(), T.data(), U.data(),
            start.data(), fitpasses.data(), fitstatus.data(), cvpasses.data(), cvstatus.data(),
            &threads);
}

// The pointers refer to members of this object and are valid only while it lives; the names serve
// to label the arrays.
std::vector<std::pair<const char*, const Guarded*>> BouclefArrays::doubles() const
{
    return {{"X", &X},         {"Y", &Y}, {"RSS", &RSS}, {"C", &C}, {"PRESS", &PRESS},
            {"Q2", &Q2},       {"P", &P}, {"W", &W},     {"T", &T}, {"U", &U}};
}

std::vector<std::pair<const char*, const GuardedInts*>> BouclefArrays::ints() const
{
    return {{"start", &start},
            {"fitpasses", &fitpasses},
            {"fitstatus", &fitstatus},
            {"cvpasses", &cvpasses},
            {"cvstatus", &cvstatus}};
}

namespace {

// Rows with one non-zero entry each, so that X'X is diagonal to the bit;
// Y = (x1 + x2, x1 - x2) turns X'Y's singular vectors away from the first
// response column, so that the iteration has a way to go.
void fill_rows(Fixture& f, const std::vector<std::pair<double, double>>& x)
{
    // The row count comes from x, whatever f.n was before. Two columns of X and of Y are written,
    // so p and q must be at least 2.
    f.n = static_cast<int>(x.size());
    f.X.assign(static_cast<std::size_t>(f.n) * f.p, 0.0);
    f.Y.assign(static_cast<std::size_t>(f.n) * f.q, 0.0);
    for (Index i = 0; i < f.n; ++i) {
        const auto [a, b] = x[static_cast<std::size_t>(i)];
        f.X[i] = a;
        f.X[i + f.n] = b;
        // A row (0.8, 0) gets responses (0.8, 0.8), and a row (0, 0.6) gets (0.6, -0.6).
        f.Y[i] = a + b;
        f.Y[i + f.n] = a - b;
    }
}

}  // namespace

// Makes a data set on which the fit without slow_row needs many passes and the fits that keep it
// need far fewer. The iteration behaves like a power method, which slows down as the two columns'
// sums of squares approach each other.
Fixture near_tie_fixture(int n, double gap, int slow_row, std::uint64_t seed)
{
    const Vec v = uniform_values(n, seed);
    // The other rows alternate between the two columns; the second column's
    // entries are scaled so that, without the slow row, its sum of squares
    // is 1 - gap times the first's.
    std::vector<std::pair<double, double>> x(static_cast<std::size_t>(n));
    double a2 = 0.0, b2 = 0.0;
    for (int i = 0; i < n; ++i) {
        // The slow row stays at zero and out of both sums until the scaling is done, so the near
        // tie holds exactly for the data without it.
        if (i == slow_row) continue;
        const double e = 0.5 + 0.5 * std::fabs(v[static_cast<std::size_t>(i)]);
        x[static_cast<std::size_t>(i)] = i % 2 ? std::make_pair(0.0, e) : std::make_pair(e, 0.0);
        (i % 2 ? b2 : a2) += e * e;
    }
    // With a2 = 4, b2 = 1 and gap = 0.19 the scale is 1.8, which brings the second sum to 3.24, or
    // 0.81 times the first. b2 must not be zero, so an odd row other than slow_row has to exist.
    const double scale = std::sqrt(a2 * (1.0 - gap) / b2);
    for (auto& r : x) r.second *= scale;
    // The slow row alone widens the gap of every fit that keeps it.
    x[static_cast<std::size_t>(slow_row)] = {std::sqrt(0.5 * a2), 0.0};
    Fixture f{n, 2, 2, {}, {}};
    fill_rows(f, x);
    return f;
}

// Each pair of rows contributes e * e to the first column's sum of squares and 1 - gap times that
// to the second's. Taking out a whole pair therefore keeps the ratio, apart from rounding, and
// such a fit stays slow whichever pair is left out.
Fixture slow_pairs_fixture(int pairs, int p, double gap, std::uint64_t seed)
{
    const Vec v = uniform_values(pairs, seed);
    std::vector<std::pair<double, double>> x;
    // For gap = 0.19 the ratio is 0.9, so e = 0.5 adds 0.25 to one sum and 0.2025 to the other.
    const double ratio = std::sqrt(1.0 - gap);
    for (int k = 0; k < pairs; ++k) {
        const double e = 0.5 + 0.5 * std::fabs(v[static_cast<std::size_t>(k)]);
        x.push_back({e, 0.0});
        x.push_back({0.0, e * ratio});
    }
    Fixture two{0, 2, 2, {}, {}};
    fill_rows(two, x);
    Fixture f{two.n, p, 2, Vec(static_cast<std::size_t>(two.n) * p, 0.0), two.Y};
    // The two filled columns come first in column-major order and the remaining p - 2 stay zero; p
    // must be at least 2 for the copy to fit.
    std::copy(two.X.begin(), two.X.end(), f.X.begin());
    return f;
}

// Follows the row order of slow_pairs_fixture, so that leaving out a segment removes both rows of
// a pair: 3 pairs give {0, 1}, {2, 3}, {4, 5}.
SegmentList pair_segments(int pairs)
{
    SegmentList s{"pairs", {}};
    for (int k = 0; k < pairs; ++k) s.rows.push_back({2 * k, 2 * k + 1});
    return s;
}

}  // namespace quorvex::testing
