// Cross-validation by segments on the test side: segment tables, the
// arrays bouclecv and bouclef write (fenced by sentinels), and the fit of
// one segment done the plain way, on an explicitly reduced copy of the data
// (rows removed, centred and scaled in the test when asked), with the
// library's own boucler and the pass count the counting host sees.
#ifndef QUORVEX_TESTS_SEGMENT_SUPPORT_H
#define QUORVEX_TESTS_SEGMENT_SUPPORT_H

#include "reference_nipals.h"
#include "test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex::testing {

// An int array fenced like Guarded.
class GuardedInts {
public:
    static constexpr Index kGuard = 8;
    static constexpr int kSentinel = -777777;

    explicit GuardedInts(Index size);
    int* data() { return buffer_.data() + kGuard; }
    const int* data() const { return buffer_.data() + kGuard; }
    Index size() const { return size_; }
    int operator[](Index i) const { return data()[i]; }
    std::vector<int> values() const;
    // The guards and the entries outside [first, last) hold the sentinel.
    ::testing::AssertionResult sentinel_outside(Index first, Index last) const;
    ::testing::AssertionResult guards_intact() const { return sentinel_outside(0, size_); }

private:
    Index size_;
    std::vector<int> buffer_;
};

::testing::AssertionResult same_ints(const std::vector<int>& expected,
                                     const std::vector<int>& actual);

// Segment s leaves out rows[s] (increasing, disjoint).
struct SegmentList {
    std::string name;
    std::vector<std::vector<int>> rows;

    int count() const { return static_cast<int>(rows.size()); }
    std::vector<int> starts() const;  // count() + 1 entries
    std::vector<int> flat() const;
};
SegmentList leave_one_out_segments(int n);
// Rows 0..n-1 dealt at random into nseg segments (none empty when nseg <= n),
// so that sizes differ and a segment's rows are scattered.
SegmentList random_segments(int n, int nseg, std::uint64_t seed);

// How each left-out fit prepares its data.  xfac is p x nseg.
struct Folds {
    bool center = false;
    bool scaled = false;
    Vec xfac;
};

// The outputs of bouclecv.
struct CvArrays {
    CvArrays(int n, int q, int nseg);
    Guarded R, E;
    GuardedInts passes, status;
};

// got holds want's residuals, squares, passes and status to the bit, inside
// intact guards.
void check_same_cv(const CvArrays& want, const CvArrays& got, const std::string& label,
                   CaseLog& log);

// bouclecv on segments [first, last) into `out`.
void call_bouclecv(const Vec& X, const Vec& Y, int n, int p, int q, int start,
                   const SegmentList& segments, int first, int last, const Folds& folds,
                   int threads, CvArrays& out);

// One segment's fit on the reduced copy: the residuals of its rows (n x q,
// only those rows written), passes, status bits as bouclecv defines them.
struct ReducedFit {
    int passes = 0;
    int status = 0;
    Vec w, c;
};
ReducedFit reduced_copy_fit(const Vec& X, const Vec& Y, int n, int p, int q, int start,
                            const std::vector<int>& rows, bool center, const double* xfac,
                            double* R);

// Every segment of [first, last) so, into arrays laid out as bouclecv's.
void reduced_copy_cv(const Vec& X, const Vec& Y, int n, int p, int q, int start,
                     const SegmentList& segments, int first, int last, const Folds& folds,
                     CvArrays& out);

// Residuals within rel * (|want| + scale of the response column), guards
// and untouched entries (sentinel in want) the same bits.
::testing::AssertionResult residuals_near(const Guarded& want, const Guarded& got, int n, int q,
                                          double rel);

// The arrays of bouclef, fenced; X and Y start as the fixture's.
struct BouclefArrays {
    BouclefArrays(const Fixture& f, int ncomp, const Vec& rss0, const SegmentList& segments);

    int n, p, q, ncomp, nseg;
    std::vector<int> segstart, segrows;
    Guarded X, Y, RSS, C, PRESS, Q2, P, W, T, U;
    GuardedInts start, fitpasses, fitstatus, cvpasses, cvstatus;

    void call(const Folds& folds, bool validate, int threads);
    std::vector<std::pair<const char*, const Guarded*>> doubles() const;
    std::vector<std::pair<const char*, const GuardedInts*>> ints() const;
};

// p = 2, q = 2 data whose left-out fits need very different numbers of
// passes: X'Y has two nearly equal singular values once row `slow_row` is
// left out (so that fit runs into the pass limit), while the other rows
// keep the gap wide.
Fixture near_tie_fixture(int n, double gap, int slow_row, std::uint64_t seed);

// Data where every fit of segments `pairs` of two rows is slow: X'Y keeps
// singular values in the ratio 1 - gap whichever pair is left out.  2 * pairs
// rows, p = 2 (more columns of zeros when p > 2), q = 2.
Fixture slow_pairs_fixture(int pairs, int p, double gap, std::uint64_t seed);
SegmentList pair_segments(int pairs);

}  // namespace quorvex::testing

#endif
