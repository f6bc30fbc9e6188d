// The per-component cross-validation by segments: the whole fit (bouclef's
// "fold" and "once", in turn or pipelined on the worker team) and one
// component's fits in pieces (bouclecv), every left-out fit prepared on its
// own remaining rows when asked, with pass counts and work space from the
// heap, once per call.
#include "host/strict_fp.h"
#include "host/export.h"
#include "host/interrupt_guard.h"
#include "kernels/kernels.h"
#include "pls/runner/call_blocks.h"
#include "pls/runner/carve.h"
#include "pls/components/component_loop.h"
#include "pls/engine.h"
#include "pls/models/whole_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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
    explicit CallBlock(Index count) : doubles(blocks.take<double>(count)) {}
    CallBlocks blocks;
    double* doubles;
};

// The doubles a room's plan takes, counted on a Carve over nothing.
template <typename Space>
Index planned(Space (*plan)(Carve&, Index, Index, Index), Index rows, Index cols, Index q)
{
    Carve count;
    plan(count, rows, cols, q);
    return count.doubles();
}

void free_call(void* data)
{
    CallBlock& c = *static_cast<CallBlock*>(data);
    c.blocks.free_all();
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
CvProblem shape_of(const Problem& pb)
{
    CvProblem P{};
    P.problem = &pb;
    return P;
}

// One component's cross-validation of `pb` as it stands, from response
// column `start`; the column sums (with centring) go to xsum and ysum.
CvProblem problem_of(const Problem& pb, int start, double* xsum, double* ysum, double* R,
                     double* E, int* passes, int* status)
{
    CvProblem P = shape_of(pb);
    const Index n = pb.n, cols = pb.cols(), q = pb.q;
    P.start_column = start;
    if (pb.prep.center) {
        column_sums_all(pb.X, n, cols, xsum);
        column_sums_all(pb.Y, n, q, ysum);
        P.xsum = xsum;
        P.ysum = ysum;
    }
    P.x_finite = kernels::all_finite(pb.X, n * cols);
    P.y_finite = kernels::all_finite(pb.Y, n * q);
    P.mend_degenerate = true;
    P.E = E;
    P.R = R;
    P.passes = passes;
    P.status = status;
    return P;
}

// One component's fit on all rows, with what it needs and leaves.
struct FullFit {
    const Problem& pb;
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
    f.tt = nipals_passes(f.pb.X, f.pb.Y, f.pb.n, f.pb.p, f.pb.q, -1, f.u, f.b, f.wold, f.w, f.dw,
                         f.c, f.t,
                         check ? check : f.own_check, f.passes, &f.unsettled);
}

// Component h's fit on all rows, from response column `first`.
FullFit full_fit_of(const Problem& pb, int first, int h, const FitOutputs& o, double* wold,
                    double* dw, const PassCheck* check)
{
    const Index rows = pb.n, cols = pb.cols();
    double* u = column(o.U, pb.n, h);
    for (Index i = 0; i < rows; ++i) u[i] = pb.Y[i + first * rows];
    for (Index j = 0; j < cols; ++j) wold[j] = 1.0;
    double b = 0.0;
    for (Index i = 0; i < rows; ++i) b = b + u[i] * u[i];
    return FullFit{pb,       u, b, wold, column(o.W, pb.p, h), dw, column(o.C, pb.q, h),
                   column(o.T, pb.n, h), check, &o.fitpasses[h], false, 0.0};
}

// After component h's fit on all rows: its loadings and the residual sums
// of squares it leaves.
void after_full_fit(const FullFit& full, int h, const FitOutputs& o)
{
    namespace k = quorvex::kernels;
    const Problem& pb = full.pb;
    o.fitstatus[h] = full.unsettled ? kHitPassLimit : 0;
    k::transposed_product(pb.X, full.t, full.tt, pb.n, pb.p, -1, column(o.P, pb.p, h));
    k::residual_sums_of_squares(pb.Y, full.t, full.c, pb.n, pb.q, column(o.RSS, pb.q, h + 1));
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
void deflate(const InPlaceProblem& pb, int h, const FitOutputs& o)
{
    namespace k = quorvex::kernels;
    const int n = pb.n, p = pb.p, q = pb.q;
    k::subtract_outer_product(pb.X, column(o.T, n, h), column(o.P, p, h), n, p);
    k::subtract_outer_product(pb.Y, column(o.T, n, h), column(o.C, q, h), n, q);
}

// Component h's fit on all rows, cross-validated (on the calling thread or
// on workers) before the next starts.
struct InTurn {
    const InPlaceProblem& problem;
    const Problem& view;  // the same, read only
    bool validate;
    const FitOutputs& o;
    int threads;
    const CallCleanUp& caller;
    const PassCheck& check;
    double *wold, *dw, *E, *xsum, *ysum;
    FitTally* tally;

    StepEnd fit(int h)
    {
        const Index rows = view.n, q = view.q;
        const int nseg = view.segments.count;
        const int first = first_nonzero_column(view.Y, rows, q);
        o.start[h] = first;
        if (first < 0) return StepEnd::exhausted;
        // The fit on all rows reads X and Y and writes only its own outputs,
        // as the left-out fits do theirs: it runs while they do.
        FullFit full = full_fit_of(view, first, h, o, wold, dw, &check);
        const CallerJob job{run_full_fit, &full};
        bool fitted = true;
        if (validate) {
            for (Index i = 0; i < rows * q; ++i) E[i] = 0.0;
            const CvProblem cv =
                problem_of(view, first, xsum, ysum, nullptr, E, column(o.cvpasses, nseg, h),
                           column(o.cvstatus, nseg, h));
            fitted = cross_validate_segments(cv, 0, nseg, threads, &caller, &job, tally);
        } else {
            run_full_fit(&full, nullptr);
        }
        if (!fitted) {
            o.fitstatus[h] = full.unsettled ? kHitPassLimit : 0;
            o.start[h] = kNoMemory;
            return StepEnd::failed;
        }
        after_full_fit(full, h, o);
        if (validate) press_of(E, view.n, view.q, h, o);
        deflate(problem, h, o);
        return StepEnd::fitted;
    }

    void finish(int fitted)
    {
        for (int rest = fitted + 1; rest < view.ncomp; ++rest) o.start[rest] = -1;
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
int fit_in_turn(const InPlaceProblem& problem, bool validate, const FitOutputs& o, int threads,
                FitTally* tally)
{
    const Index rows = problem.n, cols = problem.cols(), q = problem.q;
    CallBlock call(planned(turn_space, rows, cols, q));
    if (!call.doubles) {
        o.start[0] = kNoMemory;
        return 0;
    }
    const CallCleanUp caller{free_call, &call};
    const PassCheck check{guarded_check, &call};
    Carve at(call.doubles);
    const TurnSpace t = turn_space(at, rows, cols, q);
    const Problem view = problem;
    InTurn step{problem, view, validate, o,      threads, caller, check,
                t.wold,  t.dw, t.E,      t.xsum, t.ysum,  tally};
    const int h =
        run_components(problem.ncomp, step, LoopHooks{guarded_check, free_call, &call, tally});
    free_call(&call);
    return h;
}

// The components on a team that takes the next component's left-out fits
// while the last ones of the component before still run: component h's
// data are in one of two slots (the caller's X and Y, and a copy),
// component h + 1's go to the other once the fits of h - 1 have all ended.
struct Pipelined {
    const InPlaceProblem& problem;  // the caller's X and Y
    const FitOutputs& o;
    FitTally* tally;
    Team* team = nullptr;  // while the components run
    int fitted = 0;
    // Component h's data in slot h % 2: the caller's X and Y, and a copy
    // carved out of the call's block.
    InPlaceProblem slots[2];
    Problem views[2];  // the same, read only
    double* wold = nullptr;
    double* dw = nullptr;
    double* E[2] = {};
    double* xsum[2] = {};
    double* ysum[2] = {};
    CvProblem problems[2] = {};

    StepEnd fit(int h)
    {
        const Index rows = problem.n, cols = problem.cols(), q = problem.q;
        const int nseg = problem.segments.count;
        const int cur = h % 2, other = 1 - cur;
        const Problem& now = views[cur];
        const int first = first_nonzero_column(now.Y, rows, q);
        o.start[h] = first;
        if (first < 0) return StepEnd::exhausted;
        for (Index i = 0; i < rows * q; ++i) E[cur][i] = 0.0;
        problems[cur] = problem_of(now, first, xsum[cur], ysum[cur], nullptr, E[cur],
                                   column(o.cvpasses, nseg, h), column(o.cvstatus, nseg, h));
        post_stage(team, cur, problems[cur], 0, nseg);
        FullFit full = full_fit_of(now, first, h, o, wold, dw, nullptr);
        run_beside(team, CallerJob{run_full_fit, &full});
        after_full_fit(full, h, o);
        if (h > 0) {
            wait_stage(team, other);
            press_of(E[other], problem.n, problem.q, h - 1, o);
        }
        std::copy(now.X, now.X + rows * cols, slots[other].X);
        std::copy(now.Y, now.Y + rows * q, slots[other].Y);
        deflate(slots[other], h, o);
        return StepEnd::fitted;
    }

    void finish(int h)
    {
        const Index rows = problem.n, cols = problem.cols(), q = problem.q;
        if (h > 0) {
            wait_stage(team, (h - 1) % 2);
            press_of(E[(h - 1) % 2], problem.n, problem.q, h - 1, o);
        }
        // X and Y as fit_in_turn leaves them: less every component fitted.
        if (h % 2 == 1) {
            std::copy(slots[1].X, slots[1].X + rows * cols, problem.X);
            std::copy(slots[1].Y, slots[1].Y + rows * q, problem.Y);
        }
        for (int rest = h + 1; rest < problem.ncomp; ++rest) o.start[rest] = -1;
    }
};

// Between components the team's check; should the host leave there or from
// a report, the team stops first, then the call's block is freed.
void check_pipelined(void* data) { check_beside(static_cast<Pipelined*>(data)->team); }

void stop_pipelined(void* data) { stop_team(static_cast<Pipelined*>(data)->team); }

// The component loop, beside the team's workers.
void run_pipelined(void* data, Team& team)
{
    Pipelined& step = *static_cast<Pipelined*>(data);
    step.team = &team;
    step.fitted = run_components(step.problem.ncomp, step,
                                 LoopHooks{check_pipelined, stop_pipelined, &step, step.tally});
    step.team = nullptr;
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
int fit_pipelined(const InPlaceProblem& problem, const FitOutputs& o, int threads,
                  FitTally* tally)
{
    const Index rows = problem.n, cols = problem.cols(), q = problem.q;
    CallBlock call(planned(pipeline_space, rows, cols, q));
    if (!call.doubles) return -1;
    const CallCleanUp caller{free_call, &call};
    const Problem view = problem;
    Pipelined step{problem, o, tally, nullptr, 0, {problem, problem}, {view, view}};
    Carve at(call.doubles);
    const PipelineSpace t = pipeline_space(at, rows, cols, q);
    step.wold = t.wold;
    step.dw = t.dw;
    for (int s = 0; s < 2; ++s) {
        step.E[s] = t.E[s];
        step.xsum[s] = t.xsum[s];
        step.ysum[s] = t.ysum[s];
    }
    step.slots[1].X = t.X1;
    step.slots[1].Y = t.Y1;
    step.views[1] = step.slots[1];
    const bool ran = run_team(shape_of(view), problem.segments.count, threads, &caller, tally,
                              TeamWork{run_pipelined, &step});
    free_call(&call);
    return ran ? step.fitted : -1;
}

// Above this many entries of X, the copy that fit_pipelined needs is not
// taken, and the components are fitted in turn.
constexpr Index kPipelineMost = Index{1} << 26;

}  // namespace

void cross_validate_pieces(const Problem& problem, int start, int first, int last,
                           const PieceOutputs& out, int threads)
{
    const int n = problem.n, q = problem.q;
    if (n <= 0 || q < 1 || start < 0 || start >= q) return;
    if (first < 0) first = 0;
    if (last > problem.segments.count) last = problem.segments.count;
    if (first >= last) return;
    const Index cols = problem.cols();
    CallBlock call(cols + q);
    if (!call.doubles) {
        out.status[first] = kNoMemory;
        return;
    }
    const CallCleanUp caller{free_call, &call};
    const CvProblem P = problem_of(problem, start, call.doubles, call.doubles + cols, out.R,
                                   out.E, out.passes, out.status);
    if (!cross_validate_segments(P, first, last, threads, &caller))
        out.status[first] = kNoMemory;
    free_call(&call);
}

int fit_segments(const InPlaceProblem& problem, bool validate, const FitOutputs& out,
                 int threads, const FitProgress* progress)
{
    const int n = problem.n, q = problem.q, ncomp = problem.ncomp;
    if (ncomp <= 0 || n <= 0 || q < 1) return 0;
    FitTally counted(progress);
    FitTally* tally = progress ? &counted : nullptr;
    if (validate && threads > 1 && ncomp > 1 && Index{n} * problem.cols() <= kPipelineMost) {
        const int h = fit_pipelined(problem, out, threads, tally);
        if (h >= 0) return h;
    }
    return fit_in_turn(problem, validate, out, threads, tally);
}

}  // namespace quorvex::pls
