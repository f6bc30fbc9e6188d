// The per-component cross-validation by segments: the whole fit (bouclef's
// "fold" and "once", in turn or pipelined on the worker team) and one
// component's fits in pieces (bouclecv), every left-out fit prepared on its
// own remaining rows when asked, with pass counts and work space from the
// heap, once per call.
#include "host/strict_fp.h"
#include "host/export.h"
#include "host/interrupt_guard.h"
#include "kernels/kernels.h"
#include "pls/runner/carve.h"
#include "pls/components/component_loop.h"
#include "pls/engine.h"
#include "pls/models/whole_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace quorvex::pls {

// The engine's numbers are the ones the header promises its callers.
static_assert(kPassLimit + 1 == QUORVEX_PASS_LIMIT, "pass limit");
static_assert(kHitPassLimit == QUORVEX_HIT_PASS_LIMIT && kDegenerate == QUORVEX_DEGENERATE &&
                  kExhausted == QUORVEX_EXHAUSTED,
              "status bits");
static_assert(kNoMemory == QUORVEX_NO_MEMORY, "out-of-memory signal");

namespace {

using Index = std::ptrdiff_t;

template <typename T>
T* column(T* base, int rows, int h)
{
    return base + Index{h} * (rows > 0 ? rows : 0);
}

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
    for (Index r = 0; r < q; ++r)
        for (Index i = 0; i < n; ++i)
            if (Y[i + r * n] != 0.0) return static_cast<int>(r);
    return -1;
}

// What a team's work space depends on: the sizes, segments and preparation.
CvProblem shape_of(int n, int p, int q, const Segments& segments, const Preparation& prep)
{
    CvProblem P{};
    P.n = n;
    P.p = p;
    P.q = q;
    P.segments = segments;
    P.prep = prep;
    return P;
}

CvProblem problem_of(const double* X, const double* Y, int n, int p, int q, int start,
                     const Segments& segments, const Preparation& prep, double* xsum,
                     double* ysum, double* R, double* E, int* passes, int* status)
{
    CvProblem P = shape_of(n, p, q, segments, prep);
    P.X = X;
    P.Y = Y;
    P.start_column = start;
    if (prep.center) {
        column_sums_all(X, n, p > 0 ? p : 0, xsum);
        column_sums_all(Y, n, q, ysum);
        P.xsum = xsum;
        P.ysum = ysum;
    }
    P.x_finite = kernels::all_finite(X, Index{n} * (p > 0 ? p : 0));
    P.y_finite = kernels::all_finite(Y, Index{n} * q);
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
    bool unsettled;
    double tt;
};

void run_full_fit(void* data, const PassCheck* check)
{
    FullFit& f = *static_cast<FullFit*>(data);
    f.tt = nipals_passes(f.X, f.Y, f.n, f.p, f.q, -1, f.u, f.b, f.wold, f.w, f.dw, f.c, f.t,
                         check ? check : f.own_check, f.passes, &f.unsettled);
}

// Component h's fit on all rows, from response column `first`.
FullFit full_fit_of(const double* X, const double* Y, int n, int p, int q, int first, int h,
                    const FitOutputs& o, double* wold, double* dw, const PassCheck* check)
{
    const Index rows = n, cols = p > 0 ? p : 0;
    double* u = column(o.U, n, h);
    for (Index i = 0; i < rows; ++i) u[i] = Y[i + first * rows];
    for (Index j = 0; j < cols; ++j) wold[j] = 1.0;
    double b = 0.0;
    for (Index i = 0; i < rows; ++i) b = b + u[i] * u[i];
    return FullFit{X, Y, n, p, q, u, b, wold, column(o.W, p, h), dw, column(o.C, q, h),
                   column(o.T, n, h), check, &o.fitpasses[h], false, 0.0};
}

// After component h's fit on all rows: its loadings and the residual sums
// of squares it leaves.
void after_full_fit(const double* X, const double* Y, int n, int p, int q, int h,
                    const FullFit& full, const FitOutputs& o)
{
    namespace k = quorvex::kernels;
    o.fitstatus[h] = full.unsettled ? kHitPassLimit : 0;
    k::transposed_product(X, full.t, full.tt, n, p, -1, column(o.P, p, h));
    k::residual_sums_of_squares(Y, full.t, full.c, n, q, column(o.RSS, q, h + 1));
}

// PRESS and Q2 of component h from its squared errors.
void press_of(const double* E, int n, int q, int h, const FitOutputs& o)
{
    double* press = column(o.PRESS, q, h);
    const double* rss_before = column(o.RSS, q, h);
    quorvex::kernels::column_sums(E, n, q, press);
    double* q2 = column(o.Q2, q, h);
    for (Index r = 0; r < q; ++r) q2[r] = 1.0 - press[r] / rss_before[r];
}

// X and Y less component h.
void deflate(double* X, double* Y, int n, int p, int q, int h, const FitOutputs& o)
{
    namespace k = quorvex::kernels;
    k::subtract_outer_product(X, column(o.T, n, h), column(o.P, p, h), n, p);
    k::subtract_outer_product(Y, column(o.T, n, h), column(o.C, q, h), n, q);
}

// Component h's fit on all rows, cross-validated (on the calling thread or
// on workers) before the next starts.
struct InTurn {
    double *X, *Y;
    int n, p, q;
    const Segments& segments;
    const Preparation& prep;
    bool validate;
    const FitOutputs& o;
    int threads;
    const CallCleanUp& caller;
    const PassCheck& check;
    double *wold, *dw, *E, *xsum, *ysum;
    FitTally* tally;
    int ncomp;

    StepEnd fit(int h)
    {
        const Index rows = n;
        const int first = first_nonzero_column(Y, rows, q);
        o.start[h] = first;
        if (first < 0) return StepEnd::exhausted;
        // The fit on all rows reads X and Y and writes only its own outputs,
        // as the left-out fits do theirs: it runs while they do.
        FullFit full = full_fit_of(X, Y, n, p, q, first, h, o, wold, dw, &check);
        const CallerJob job{run_full_fit, &full};
        bool fitted = true;
        if (validate) {
            for (Index i = 0; i < rows * q; ++i) E[i] = 0.0;
            const CvProblem cv =
                problem_of(X, Y, n, p, q, first, segments, prep, xsum, ysum, nullptr, E,
                           column(o.cvpasses, segments.count, h),
                           column(o.cvstatus, segments.count, h));
            fitted = cross_validate_segments(cv, 0, segments.count, threads, &caller, &job,
                                             tally);
        } else {
            run_full_fit(&full, nullptr);
        }
        if (!fitted) {
            o.fitstatus[h] = full.unsettled ? kHitPassLimit : 0;
            o.start[h] = kNoMemory;
            return StepEnd::failed;
        }
        after_full_fit(X, Y, n, p, q, h, full, o);
        if (validate) press_of(E, n, q, h, o);
        deflate(X, Y, n, p, q, h, o);
        return StepEnd::fitted;
    }

    void finish(int fitted)
    {
        for (int rest = fitted + 1; rest < ncomp; ++rest) o.start[rest] = -1;
    }
};

// The call's own room when the components take turns: wold, dw over the
// columns; E over the data; the column sums.
struct TurnSpace {
    double *wold, *dw, *E, *xsum, *ysum;
};

TurnSpace turn_space(Carve& at, Index rows, Index cols, Index q)
{
    TurnSpace t{};
    t.wold = at.take(cols);
    t.dw = at.take(cols);
    t.E = at.take(rows * q);
    t.xsum = at.take(cols);
    t.ysum = at.take(q);
    return t;
}

// The components one after another, each cross-validated before the next
// starts.
int fit_in_turn(double* X, double* Y, int n, int p, int q, int ncomp, const Segments& segments,
                const Preparation& prep, bool validate, const FitOutputs& o, int threads,
                FitTally* tally)
{
    const Index rows = n, cols = p > 0 ? p : 0;
    Carve count;
    turn_space(count, rows, cols, q);
    CallBlock call{new (std::nothrow) double[static_cast<std::size_t>(count.doubles())]};
    if (!call.doubles) {
        o.start[0] = kNoMemory;
        return 0;
    }
    const CallCleanUp caller{free_call, &call};
    const PassCheck check{guarded_check, &call};
    Carve at(call.doubles);
    const TurnSpace t = turn_space(at, rows, cols, q);
    InTurn step{X,      Y,     n,      p,    q,      segments, prep,   validate, o,     threads,
                caller, check, t.wold, t.dw, t.E,    t.xsum,   t.ysum, tally,    ncomp};
    const int h = run_components(ncomp, step, LoopHooks{guarded_check, free_call, &call, tally});
    free_call(&call);
    return h;
}

// The components on a team that takes the next component's left-out fits
// while the last ones of the component before still run: component h's
// data are in one of two slots (the caller's X and Y, and a copy),
// component h + 1's go to the other once the fits of h - 1 have all ended.
struct Pipelined {
    int n, p, q, ncomp;
    const Segments& segments;
    const Preparation& prep;
    const FitOutputs& o;
    Team* team;  // null once it has ended
    CallBlock& call;
    double *X, *Y;  // the caller's
    // Carved out of the call's block.
    double* wold = nullptr;
    double* dw = nullptr;
    double* E[2] = {};
    double* xsum[2] = {};
    double* ysum[2] = {};
    double* Xs[2] = {};
    double* Ys[2] = {};
    CvProblem problems[2] = {};

    StepEnd fit(int h)
    {
        const Index rows = n, cols = p > 0 ? p : 0;
        const int cur = h % 2, other = 1 - cur;
        const double* Xh = Xs[cur];
        const double* Yh = Ys[cur];
        const int first = first_nonzero_column(Yh, rows, q);
        o.start[h] = first;
        if (first < 0) return StepEnd::exhausted;
        for (Index i = 0; i < rows * q; ++i) E[cur][i] = 0.0;
        problems[cur] = problem_of(Xh, Yh, n, p, q, first, segments, prep, xsum[cur], ysum[cur],
                                   nullptr, E[cur], column(o.cvpasses, segments.count, h),
                                   column(o.cvstatus, segments.count, h));
        post_stage(team, cur, problems[cur], 0, segments.count);
        FullFit full = full_fit_of(Xh, Yh, n, p, q, first, h, o, wold, dw, nullptr);
        run_beside(team, CallerJob{run_full_fit, &full});
        after_full_fit(Xh, Yh, n, p, q, h, full, o);
        if (h > 0) {
            wait_stage(team, other);
            press_of(E[other], n, q, h - 1, o);
        }
        std::copy(Xh, Xh + rows * cols, Xs[other]);
        std::copy(Yh, Yh + rows * q, Ys[other]);
        deflate(Xs[other], Ys[other], n, p, q, h, o);
        return StepEnd::fitted;
    }

    void finish(int h)
    {
        const Index rows = n, cols = p > 0 ? p : 0;
        if (h > 0) {
            wait_stage(team, (h - 1) % 2);
            press_of(E[(h - 1) % 2], n, q, h - 1, o);
        }
        end_team(team);
        team = nullptr;
        // X and Y as fit_in_turn leaves them: less every component fitted.
        if (h % 2 == 1) {
            std::copy(Xs[1], Xs[1] + rows * cols, X);
            std::copy(Ys[1], Ys[1] + rows * q, Y);
        }
        for (int rest = h + 1; rest < ncomp; ++rest) o.start[rest] = -1;
    }
};

// Between components the team's check; should the host leave there or from
// a report, the team stops first, or the call's block alone is freed once
// the team has ended.
void check_pipelined(void* data) { check_beside(static_cast<Pipelined*>(data)->team); }

void stop_pipelined(void* data)
{
    Pipelined& s = *static_cast<Pipelined*>(data);
    if (s.team)
        stop_team(s.team);
    else
        free_call(&s.call);
}

// The call's own room when the components overlap: wold, dw over the
// columns; per slot E over the data and the column sums; the second slot's
// X and Y.
struct PipelineSpace {
    double *wold, *dw, *E[2], *xsum[2], *ysum[2], *X1, *Y1;
};

PipelineSpace pipeline_space(Carve& at, Index rows, Index cols, Index q)
{
    PipelineSpace t{};
    t.wold = at.take(cols);
    t.dw = at.take(cols);
    for (int s = 0; s < 2; ++s) {
        t.E[s] = at.take(rows * q);
        t.xsum[s] = at.take(cols);
        t.ysum[s] = at.take(q);
    }
    t.X1 = at.take(rows * cols);
    t.Y1 = at.take(rows * q);
    return t;
}

// The same bits as fit_in_turn.  -1, with nothing written, when no team or
// memory could be had.
int fit_pipelined(double* X, double* Y, int n, int p, int q, int ncomp, const Segments& segments,
                  const Preparation& prep, const FitOutputs& o, int threads, FitTally* tally)
{
    const Index rows = n, cols = p > 0 ? p : 0;
    Carve count;
    pipeline_space(count, rows, cols, q);
    CallBlock call{new (std::nothrow) double[static_cast<std::size_t>(count.doubles())]};
    if (!call.doubles) return -1;
    const CallCleanUp caller{free_call, &call};
    Team* team = start_team(shape_of(n, p, q, segments, prep), segments.count, threads, &caller,
                            tally);
    if (!team) {
        free_call(&call);
        return -1;
    }
    Pipelined step{n, p, q, ncomp, segments, prep, o, team, call, X, Y};
    Carve at(call.doubles);
    const PipelineSpace t = pipeline_space(at, rows, cols, q);
    step.wold = t.wold;
    step.dw = t.dw;
    for (int s = 0; s < 2; ++s) {
        step.E[s] = t.E[s];
        step.xsum[s] = t.xsum[s];
        step.ysum[s] = t.ysum[s];
    }
    step.Xs[0] = X;
    step.Xs[1] = t.X1;
    step.Ys[0] = Y;
    step.Ys[1] = t.Y1;
    const int h =
        run_components(ncomp, step, LoopHooks{check_pipelined, stop_pipelined, &step, tally});
    free_call(&call);
    return h;
}

// Above this many entries of X, the copy that fit_pipelined needs is not
// taken, and the components are fitted in turn.
constexpr Index kPipelineMost = Index{1} << 26;

}  // namespace

void cross_validate_pieces(const Problem& problem, int start, int first, int last,
                           const PieceOutputs& out, int threads)
{
    const double* X = problem.X;
    const double* Y = problem.Y;
    const int n = problem.n, p = problem.p, q = problem.q;
    if (n <= 0 || q < 1 || start < 0 || start >= q) return;
    if (first < 0) first = 0;
    if (last > problem.nseg) last = problem.nseg;
    if (first >= last) return;
    const Index cols = p > 0 ? p : 0;
    CallBlock call{new (std::nothrow) double[static_cast<std::size_t>(cols + q)]};
    if (!call.doubles) {
        out.status[first] = kNoMemory;
        return;
    }
    const CallCleanUp caller{free_call, &call};
    const Segments segments = segments_from(problem.nseg, problem.segstart, problem.segrows);
    const CvProblem P = problem_of(X, Y, n, p, q, start, segments, problem.prep, call.doubles,
                                   call.doubles + cols, out.R, out.E, out.passes, out.status);
    if (!cross_validate_segments(P, first, last, threads, &caller))
        out.status[first] = kNoMemory;
    free_call(&call);
}

int fit_segments(const InPlaceProblem& problem, bool validate, const FitOutputs& out,
                 int threads, const FitProgress* progress)
{
    double* X = problem.X;
    double* Y = problem.Y;
    const int n = problem.n, p = problem.p, q = problem.q, ncomp = problem.ncomp;
    if (ncomp <= 0 || n <= 0 || q < 1) return 0;
    FitTally counted(progress);
    FitTally* tally = progress ? &counted : nullptr;
    const Segments segments = segments_from(problem.nseg, problem.segstart, problem.segrows);
    const Preparation& prep = problem.prep;
    if (validate && threads > 1 && ncomp > 1 && Index{n} * (p > 0 ? p : 0) <= kPipelineMost) {
        const int h = fit_pipelined(X, Y, n, p, q, ncomp, segments, prep, out, threads, tally);
        if (h >= 0) return h;
    }
    return fit_in_turn(X, Y, n, p, q, ncomp, segments, prep, validate, out, threads, tally);
}

}  // namespace quorvex::pls
