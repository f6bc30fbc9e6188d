// The entry points that cross-validate by segments, prepare every left-out
// fit on its own remaining rows when asked, report pass counts, and take
// their work space from the heap, once per call.
#include "host/strict_fp.h"
#include "host/export.h"
#include "host/interrupt_guard.h"
#include "kernels/kernels.h"
#include "pls/engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace quorvex::pls {
namespace {

using Index = std::ptrdiff_t;

// Start of column h in a column-major array. Index{h} widens before the multiplication, so a large
// offset doesn't overflow int. With rows 5 and h 3 the result is base + 15; rows of zero or less
// put every column at base.
template <typename T>
T* column(T* base, int rows, int h)
{
    return base + Index{h} * (rows > 0 ? rows : 0);
}

// segstart must hold nseg + 1 entries, since each width is the difference of two neighbours: 0, 3,
// 7 gives widths 3 and 4, so widest is 4. The result keeps the caller's pointers, and widest
// covers all segments even when only a range of them is fitted.
Segments segments_from(int nseg, const int* segstart, const int* segrows)
{
    int widest = 0;
    for (int s = 0; s < nseg; ++s) widest = std::max(widest, segstart[s + 1] - segstart[s]);
    return Segments{segstart, segrows, nseg, widest};
}

void column_sums_all(const double* A, Index rows, Index cols, double* out)
{
    for (Index j = 0; j < cols; ++j) {
        double s = 0.0;
        for (Index i = 0; i < rows; ++i) s = s + A[i + j * rows];
        out[j] = s;
    }
}

// The call's own block, freed by whichever comes first: the end of the call
// or the host leaving an interrupt check.
struct CallBlock {
    double* doubles;
};

// Takes void* to serve as the host's clean-up callback. Nulling the pointer makes a second run
// harmless, because delete[] on null does nothing.
void free_call(void* data)
{
    CallBlock& c = *static_cast<CallBlock*>(data);
    delete[] c.doubles;
    c.doubles = nullptr;
}

void guarded_check(void* data) { host::check_interrupt_guarded(free_call, data); }

// The first response column that is not all zero, or -1.
int first_nonzero_column(const double* Y, Index n, Index q)
{
    // Columns are searched in order, so the lowest index wins. A NaN compares unequal to zero and
    // therefore selects its column, while -0.0 counts as zero.
    for (Index r = 0; r < q; ++r)
        for (Index i = 0; i < n; ++i)
            if (Y[i + r * n] != 0.0) return static_cast<int>(r);
    return -1;
}

struct Preparation {
    bool center;
    bool scaled;
    const double* xfac;
};

// The problem holds only pointers, so the arrays, xsum and ysum must outlive it. With centring it
// also fills xsum and ysum over all rows, from X and Y as they stand now; a problem built before X
// or Y changes would carry stale sums.
CvProblem problem_of(const double* X, const double* Y, int n, int p, int q, int start,
                     const Segments& segments, const Preparation& prep, double* xsum,
                     double* ysum, double* R, double* E, int* passes, int* status)
{
    CvProblem P{};
    P.X = X;
    P.Y = Y;
    P.n = n;
    P.p = p;
    P.q = q;
    P.start_column = start;
    P.segments = segments;
    P.center = prep.center;
    if (prep.center) {
        column_sums_all(X, n, p > 0 ? p : 0, xsum);
        column_sums_all(Y, n, q, ysum);
        P.xsum = xsum;
        P.ysum = ysum;
    }
    P.scaled = prep.scaled;
    P.xfac = prep.xfac;
    P.mend_degenerate = true;
    P.E = E;
    P.R = R;
    P.passes = passes;
    P.status = status;
    return P;
}

// One component's fit on all rows, with what it needs and leaves.
struct FullFit {
    const double* X;
    const double* Y;
    int n, p, q;
    double* u;
    double b;
    double *wold, *w, *dw, *c, *t;
    const PassCheck* own_check;  // between passes when no worker runs
    int* passes;
    // Set by nipals_passes and turned into kHitPassLimit in fitstatus.
    bool unsettled;
    double tt;
};

// Has the shape a CallerJob needs, so the same function runs beside the left-out fits or directly.
// A null check falls back to own_check, which keeps the host's interrupt check alive between
// passes.
void run_full_fit(void* data, const PassCheck* check)
{
    FullFit& f = *static_cast<FullFit*>(data);
    f.tt = nipals_passes(f.X, f.Y, f.n, f.p, f.q, -1, f.u, f.b, f.wold, f.w, f.dw, f.c, f.t,
                         check ? check : f.own_check, f.passes, &f.unsettled);
}

}  // namespace

// Handles a single component over segments [first, last), after clamping that range to [0, nseg).
// An empty range or an out-of-range start returns with nothing written; lack of memory is reported
// in status[first] alone.
void cross_validate_pieces(const double* X, const double* Y, int n, int p, int q, int start,
                           int nseg, const int* segstart, const int* segrows, int first,
                           int last, bool center, bool scaled, const double* xfac, double* R,
                           double* E, int* passes, int* status, int threads)
{
    if (n <= 0 || q < 1 || start < 0 || start >= q) return;
    if (first < 0) first = 0;
    if (last > nseg) last = nseg;
    if (first >= last) return;
    const Index cols = p > 0 ? p : 0;
    // Column sums of X come first, then those of Y: with p 10 and q 2 this is 12 doubles, and ysum
    // begins at offset 10.
    CallBlock call{new (std::nothrow) double[static_cast<std::size_t>(cols + q)]};
    if (!call.doubles) {
        status[first] = kNoMemory;
        return;
    }
    const CallCleanUp caller{free_call, &call};
    const Segments segments = segments_from(nseg, segstart, segrows);
    const CvProblem P = problem_of(X, Y, n, p, q, start, segments, {center, scaled, xfac},
                                   call.doubles, call.doubles + cols, R, E, passes, status);
    if (!cross_validate_segments(P, first, last, threads, &caller)) status[first] = kNoMemory;
    free_call(&call);
}

// Extracts components one after another, overwriting X and Y with their residuals, and returns how
// many were completed. RSS needs ncomp + 1 columns; column 0 is never written here, yet validation
// reads it for the first Q2, so the caller must fill it.
int fit_segments(double* X, double* Y, int n, int p, int q, int ncomp, int nseg,
                 const int* segstart, const int* segrows, bool center, bool scaled,
                 const double* xfac, bool validate, double* RSS, double* C, double* PRESS,
                 double* Q2, double* P, double* W, double* T, double* U, int* start,
                 int* fitpasses, int* fitstatus, int* cvpasses, int* cvstatus, int threads)
{
    namespace k = quorvex::kernels;
    if (ncomp <= 0 || n <= 0 || q < 1) return 0;
    const Index rows = n, cols = p > 0 ? p : 0;
    // wold, dw over the columns; E over the data; the column sums.
    CallBlock call{
        new (std::nothrow) double[static_cast<std::size_t>(2 * cols + rows * q + cols + q)]};
    if (!call.doubles) {
        start[0] = kNoMemory;
        return 0;
    }
    const CallCleanUp caller{free_call, &call};
    const PassCheck check{guarded_check, &call};
    // With n 20, p 10 and q 2 the block has 72 doubles: wold at 0, dw at 10, E at 20, xsum at 60
    // and ysum at 70.
    double* wold = call.doubles;
    double* dw = wold + cols;
    double* E = dw + cols;
    double* xsum = E + rows * q;
    double* ysum = xsum + cols;
    const Segments segments = segments_from(nseg, segstart, segrows);

    int h = 0;
    for (; h < ncomp; ++h) {
        // Y already lacks the earlier components, so the starting column can differ from one
        // component to the next, and -1 means nothing is left to explain.
        const int first = first_nonzero_column(Y, rows, q);
        start[h] = first;
        if (first < 0) break;
        double* u = column(U, n, h);
        double* w = column(W, p, h);
        double* c = column(C, q, h);
        double* t = column(T, n, h);
        double* loadings = column(P, p, h);

        for (Index i = 0; i < rows; ++i) u[i] = Y[i + first * rows];
        for (Index j = 0; j < cols; ++j) wold[j] = 1.0;
        double b = 0.0;
        // b is the squared length of the starting u: (1, 2, 2) gives 9.
        for (Index i = 0; i < rows; ++i) b = b + u[i] * u[i];
        // The fit on all rows reads X and Y and writes only its own outputs,
        // as the left-out fits do theirs: it runs while they do.
        FullFit full{X, Y, n, p, q, u, b, wold, w, dw, c, t, &check, &fitpasses[h], false, 0.0};
        const CallerJob job{run_full_fit, &full};
        bool fitted = true;
        if (validate) {
            // E still holds the previous component's values; any entry the left-out fits don't
            // write must add zero to PRESS.
            for (Index i = 0; i < rows * q; ++i) E[i] = 0.0;
            const CvProblem cv = problem_of(X, Y, n, p, q, first, segments,
                                            {center, scaled, xfac}, xsum, ysum, nullptr, E,
                                            column(cvpasses, nseg, h),
                                            column(cvstatus, nseg, h));
            // The full fit travels along as the caller's job, and its t, c and tt are used below
            // once this returns true.
            fitted = cross_validate_segments(cv, 0, nseg, threads, &caller, &job);
        } else {
            run_full_fit(&full, nullptr);
        }
        fitstatus[h] = full.unsettled ? kHitPassLimit : 0;
        if (!fitted) {
            // The h components before this one stay complete and X and Y remain reduced by them.
            // Later entries of start are left untouched.
            start[h] = kNoMemory;
            free_call(&call);
            return h;
        }

        // Loadings and RSS must be formed before the subtractions below, since both work from this
        // component's incoming X and Y. RSS goes to column h + 1, so column h is the residual with
        // h components.
        k::transposed_product(X, t, full.tt, n, p, -1, loadings);
        k::residual_sums_of_squares(Y, t, c, n, q, column(RSS, q, h + 1));
        if (validate) {
            double* press = column(PRESS, q, h);
            const double* rss_before = column(RSS, q, h);
            k::column_sums(E, n, q, press);
            double* q2 = column(Q2, q, h);
            // Compares the left-out error with the residual before this component: press 30
            // against 40 gives 0.25, and 50 against 40 gives -0.25. A zero divisor yields minus
            // infinity or NaN.
            for (Index r = 0; r < q; ++r) q2[r] = 1.0 - press[r] / rss_before[r];
        }
        // The next component starts from these residuals.
        k::subtract_outer_product(X, t, loadings, n, p);
        k::subtract_outer_product(Y, t, c, n, q);
        host::check_interrupt_guarded(free_call, &call);
    }
    // After an early break start[h] already holds -1, so filling begins one later: stopping at h 2
    // of 5 fills entries 3 and 4. After a full run the loop does nothing.
    for (int rest = h + 1; rest < ncomp; ++rest) start[rest] = -1;
    free_call(&call);
    return h;
}

}  // namespace quorvex::pls

// C linkage with every scalar passed by pointer; each is dereferenced, so none may be null. Any
// nonzero center or scaled counts as true.
extern "C" QUORVEX_API void bouclecv(const double* X, const double* Y, const int* n,
                                     const int* p, const int* q, const int* start,
                                     const int* nseg, const int* segstart, const int* segrows,
                                     const int* first, const int* last, const int* center,
                                     const int* scaled, const double* xfac, double* R,
                                     double* E, int* passes, int* status, const int* threads)
{
    quorvex::pls::cross_validate_pieces(X, Y, *n, *p, *q, *start, *nseg, segstart,
                                        segrows, *first, *last, *center != 0, *scaled != 0,
                                        xfac, R, E, passes, status, *threads);
}

// Drops the component count that fit_segments returns; callers read the outcome from start, which
// holds a column index, -1 or kNoMemory.
extern "C" QUORVEX_API void bouclef(double* X, double* Y, const int* n, const int* p,
                                    const int* q, const int* ncomp, const int* nseg,
                                    const int* segstart, const int* segrows, const int* center,
                                    const int* scaled, const double* xfac,
                                    const int* validate, double* RSS, double* C,
                                    double* PRESS, double* Q2, double* P, double* W,
                                    double* T, double* U, int* start, int* fitpasses,
                                    int* fitstatus, int* cvpasses, int* cvstatus,
                                    const int* threads)
{
    quorvex::pls::fit_segments(X, Y, *n, *p, *q, *ncomp, *nseg, segstart, segrows,
                               *center != 0, *scaled != 0, xfac, *validate != 0, RSS, C,
                               PRESS, Q2, P, W, T, U, start, fitpasses, fitstatus, cvpasses,
                               cvstatus, *threads);
}
