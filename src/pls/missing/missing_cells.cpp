// NIPALS with missing cells (NaN) as the whole-model cross-validation
// (bouclem; the fit on all rows is missing_fit.cpp); the arithmetic is set
// out with bouclem in quorvex.h.  Plain scalar loops on explicit copies: the lanes of
// model_lanes.h share one X whose every cell is present, and a missing
// cell changes every divisor of its row and column, so sharing would buy
// little and cost a second set of rules.  Rows and columns with every cell
// present take exactly the divisors of the complete-data fit.
//
// Threads take segments from a shared counter; a segment's model reads only
// the caller's data and its own copy and writes only its own rows and its
// own entries of passes and status, so the results are the same whatever
// the threads and however the segments are split among calls.
#include "host/strict_fp.h"
#include "host/export.h"
#include "host/host_services.h"
#include "host/interrupt_guard.h"
#include "pls/runner/carve.h"
#include "pls/engine.h"
#include "pls/models/whole_model.h"
#include "pls/missing/missing_rules.h"
#include "pls/missing/missing_vector_entry.h"
#include "pls/models/segment_models.h"
#include "pls/runner/thread_limits.h"
#include "pls/runner/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

namespace quorvex::pls {
namespace {

using Clock = std::chrono::steady_clock;

// The segments [first, last) of a problem.
struct MissingCv {
    const Problem& problem;
    int first, last;
    ModelOutputs out;
};

// A worker's space for the widest segment and the most remaining rows.
struct Space {
    double *X, *Y, *x0, *yhat, *model, *u, *w, *t, *c, *pl, *th, *od, *mx, *my;
    char* flags;
};

// Counted on a Carve over nothing, carved on one over the worker's room.
Space plan(Carve& at, const MissingCv& cv, Index widest)
{
    const Index n = cv.problem.n, p = cv.problem.cols(), q = cv.problem.q;
    Space s{};
    s.X = at.take(n * p);
    s.Y = at.take(n * q);
    s.x0 = at.take(widest * p);
    s.yhat = at.take(widest * q);
    s.model = at.take(model_doubles(n, p, q));
    s.u = at.take(n);
    s.t = at.take(n);
    s.w = at.take(p);
    s.pl = at.take(p);
    s.c = at.take(q);
    s.th = at.take(widest);
    s.od = at.take(widest);
    s.mx = at.take(p);
    s.my = at.take(q);
    return s;
}

Index space_doubles(const MissingCv& cv, Index widest)
{
    Carve count;
    plan(count, cv, widest);
    return count.doubles();
}

Space carve(const MissingCv& cv, Index widest, double* d, char* flags)
{
    Carve at(d);
    Space s = plan(at, cv, widest);
    s.flags = flags;
    return s;
}

// Copies the remaining rows of column `src` (n rows) to `dst` (m rows),
// prepared as `prep` has it on their present cells, a column of X scaled
// by *f (f null: a column of Y); the left-out rows, so prepared, go to
// `out` (widest rows).  Returns the centre.
double prepare_column(const double* src, Index n, const int* rows, Index nout,
                      const Preparation& prep, const double* f, double* dst, double* out)
{
    double sum = 0.0;
    Index count = 0;
    Index o = 0;
    for (Index i = 0; i < n; ++i) {
        if (o < nout && rows[o] == i) {
            ++o;
            continue;
        }
        if (!absent(src[i])) {
            sum = sum + src[i];
            ++count;
        }
    }
    const double mean = prep.centre(sum, count);
    Index k = 0;
    o = 0;
    for (Index i = 0; i < n; ++i) {
        double v = src[i];
        if (f)
            prep.prepare(v, mean, *f);
        else
            prep.prepare_response(v, mean);
        if (o < nout && rows[o] == i)
            out[o++] = v;
        else
            dst[k++] = v;
    }
    return mean;
}

// Segment s's model, its left-out rows predicted after every component.
void fit_segment(const MissingCv& cv, int s, const Space& sp, const PassCheck* check)
{
    const Index n = cv.problem.n, p = cv.problem.cols(), q = cv.problem.q;
    const Index nseg = cv.problem.segments.count;
    const int* rows = cv.problem.segments.rows + cv.problem.segments.start[s];
    const Index out = cv.problem.segments.start[s + 1] - cv.problem.segments.start[s], m = n - out;
    const Preparation& prep = cv.problem.prep;
    for (Index j = 0; j < p; ++j) {
        const double f = prep.factor(s, j, p);
        sp.mx[j] = prepare_column(cv.problem.X + j * n, n, rows, out, prep, &f, sp.X + j * m,
                                  sp.x0 + j * out);
    }
    for (Index r = 0; r < q; ++r) {
        sp.my[r] = prepare_column(cv.problem.Y + r * n, n, rows, out, prep, nullptr,
                                  sp.Y + r * m, sp.yhat + r * out);
        for (Index o = 0; o < out; ++o) sp.yhat[o + r * out] = sp.my[r];
    }
    const Model M = model_on(sp.X, sp.Y, m, p, q, sp.flags, sp.model);
    // The left-out rows' own completeness (flags after the model's).
    char* ofull = sp.flags + 2 * n;
    mark_full(sp.x0, out, p, ofull);

    auto write_slab = [&](int a) {
        write_left_out(rows, out, n, p, q, sp.x0, sp.yhat, a, cv.out.xres, cv.out.pred);
    };
    const ModelShape shape{n, p, q, cv.problem.ncomp, cv.problem.segments.count};
    keep_centres(cv.out.models, shape, s, sp.mx, sp.my, 1);
    write_slab(0);
    int ended = 0;
    for (int h = 0; h < cv.problem.ncomp; ++h) {
        int* status = cv.out.status + s + Index{h} * nseg;
        int* passes = cv.out.passes + s + Index{h} * nseg;
        *status = 0;
        *passes = 0;
        const int first = ended ? -1 : start_column(M);
        if (first < 0) {
            record_unfitted(cv.out.models, shape, s, h, rows, out, status, ended);
            write_slab(h + 1);
            continue;
        }
        start_scores(M, first, sp.u);
        bool unsettled = false, broken = false;
        const double scores =
            passes_of(M, sp.u, sp.w, sp.t, sp.c, check, passes, &unsettled, &broken);
        if (unsettled) *status |= kHitPassLimit;
        const double tt = column_products(M.X, m, p, sp.t, M.colw, sp.pl);
        const bool fitted = left_out_component(cv.out.models, shape, s, h, rows, out, tt, scores,
                                               sp.w, sp.pl, sp.c, ofull, sp.x0, sp.yhat, sp.od,
                                               sp.th, status, ended);
        if (fitted) {
            deflate(M.X, m, p, sp.t, sp.pl);
            deflate(M.Y, m, q, sp.t, sp.c);
        }
        write_slab(h + 1);
    }
}

struct Call {
    explicit Call(const MissingCv& cv_) : cv(&cv_), shared(cv_.problem, cv_.out) {}
    const MissingCv* cv;
    Index widest;
    Index room;
    Index flag_room;
    double* block;
    char* flags;
    // The vector form: X by columns and by rows, the rows' completeness, and
    // each worker's room past its plain one (none without the vector form).
    MissingShared shared;
    MissingSegmentFit vector_fit;
    double* layouts;
    long long* xfull;
    Index vector_room;
    std::atomic<long>* plain;
    WorkerPool pool;
    std::atomic<int> next;
    Clock::time_point last_check;
};

void free_work(Call& call)
{
    delete[] call.block;
    delete[] call.flags;
    call.block = nullptr;
    call.flags = nullptr;
}

void free_layouts(Call& call)
{
    delete[] call.layouts;
    delete[] call.xfull;
    call.layouts = nullptr;
    call.xfull = nullptr;
    call.vector_fit = nullptr;
    call.vector_room = 0;
}

void free_blocks(Call& call)
{
    free_work(call);
    free_layouts(call);
}

// The vector form's copies of X, when the processor has a copy of it and X
// suits it (no infinite cell: its deflated values could turn NaN where the
// two forms tell missing cells apart differently before any product shows
// it), and whether each model keeps its deflated X.  Without memory for
// them the plain rules fit every segment.
void set_up_vector(Call& call, const MissingCv& cv, const MissingForm& form, int workers)
{
    const MissingSegmentFit copy = form.copy;
    const Index n = cv.problem.n, p = cv.problem.cols();
    const MissingSegmentFit fit = copy ? copy : missing_segment_fit();
    if (!fit || p <= 0) return;
    for (Index e = 0; e < n * p; ++e)
        if (std::isinf(cv.problem.X[e])) return;
    const Index nn = (n + kMissingRound - 1) / kMissingRound * kMissingRound;
    const Index pp = (p + kMissingRound - 1) / kMissingRound * kMissingRound;
    call.layouts = new (std::nothrow) double[static_cast<std::size_t>(nn * p + n * pp)];
    call.xfull = new (std::nothrow) long long[static_cast<std::size_t>(2 * nn)];
    if (!call.layouts || !call.xfull) {
        free_layouts(call);
        return;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double* Xc = call.layouts;
    double* Xr = Xc + nn * p;
    long long* xany = call.xfull + nn;
    for (Index i = 0; i < nn; ++i) {
        call.xfull[i] = i < n ? -1 : 0;
        xany[i] = 0;
    }
    for (Index j = 0; j < p; ++j)
        for (Index i = 0; i < nn; ++i) {
            const double x = i < n ? cv.problem.X[i + j * n] : nan;
            Xc[i + j * nn] = x;
            if (i < n) {
                Xr[j + i * pp] = x;
                if (absent(x))
                    call.xfull[i] = 0;
                else
                    xany[i] = -1;
            }
        }
    for (Index i = 0; i < n; ++i)
        for (Index j = p; j < pp; ++j) Xr[j + i * pp] = nan;
    MissingShared& sh = call.shared;
    sh.widest = call.widest;
    sh.nn = nn;
    sh.pp = pp;
    sh.Xc = Xc;
    sh.Xr = Xr;
    sh.xfull = call.xfull;
    sh.xany = xany;
    sh.deflated =
        form.deflated_copies && workers * 2 * nn * pp * Index{sizeof(double)} <= kDeflatedCopyBytes;
    call.vector_fit = fit;
    call.vector_room = missing_vector_doubles(sh);
}

void stop_call(void* data)
{
    Call& call = *static_cast<Call*>(data);
    call.pool.stop.store(true, std::memory_order_relaxed);
    call.pool.join();
    free_blocks(call);
    call.~Call();
    ::operator delete(&call);
}

void alone_check(void* data)
{
    Call& call = *static_cast<Call*>(data);
    const Clock::time_point now = Clock::now();
    if (now - call.last_check < kCheckEvery) return;
    call.last_check = now;
    host::check_interrupt_guarded(stop_call, data);
}

void run_segments(Call* call, int w, const PassCheck* check)
{
    double* own = call->block + w * (call->room + call->vector_room);
    char* flags = call->flags + w * call->flag_room;
    const Space sp = carve(*call->cv, call->widest, own, flags);
    for (;;) {
        if (call->pool.stop.load(std::memory_order_relaxed)) return;
        const int s = call->next.fetch_add(1, std::memory_order_relaxed);
        if (s >= call->cv->last) return;
        if (!call->vector_fit ||
            !call->vector_fit(call->shared, s, own + call->room,
                              flags + 2 * call->cv->problem.n, check))
        {
            fit_segment(*call->cv, s, sp, check);
            if (call->plain) call->plain->fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void work(Call* call, int w)
{
    const PassCheck check{WorkerPool::check, &call->pool};
    try {
        run_segments(call, w, &check);
    } catch (const WorkerPool::Stopped&) {
    }
    call->pool.ended();
}

}  // namespace

bool cross_validate_missing(const Problem& problem, int first, int last,
                            const ModelOutputs& out, int threads, const MissingForm& form)
{
    const int n = problem.n, q = problem.q, ncomp = problem.ncomp, nseg = problem.segments.count;
    const int* segstart = problem.segments.start;
    if (n <= 0 || q < 1 || ncomp <= 0) return true;
    first = std::max(first, 0);
    last = std::min(last, nseg);
    if (first >= last) return true;
    MissingCv cv{problem, first, last, out};
    Index widest = 1;
    for (int s = first; s < last; ++s)
        widest = std::max<Index>(widest, segstart[s + 1] - segstart[s]);
    int workers = std::max(1, std::min({threads, last - first, kMostThreads}));

    void* place = ::operator new(sizeof(Call), std::nothrow);
    if (!place) return false;
    Call* call = ::new (place) Call(cv);
    call->cv = &cv;
    call->widest = widest;
    call->room = space_doubles(cv, widest);
    call->flag_room = 2 * Index{n} + widest;
    call->block = nullptr;
    call->flags = nullptr;
    call->layouts = nullptr;
    call->xfull = nullptr;
    call->vector_fit = nullptr;
    call->vector_room = 0;
    call->plain = form.plain;
    call->next.store(first, std::memory_order_relaxed);
    call->last_check = Clock::now();
    if (form.vector_form) set_up_vector(*call, cv, form, workers);
    const int most = workers;
    for (;;) {
        workers = WorkerPool::most_that_fit(most, [call](int count) {
            const Index room = call->room + call->vector_room;
            call->block = new (std::nothrow) double[static_cast<std::size_t>(room * count)];
            call->flags = new (std::nothrow) char[static_cast<std::size_t>(call->flag_room * count)];
            if (call->block && call->flags) return true;
            free_work(*call);
            return false;
        });
        if (call->block || !call->vector_fit) break;
        free_layouts(*call);
    }
    if (!call->block) {
        call->~Call();
        ::operator delete(call);
        return false;
    }
    if (call->pool.start(workers, work, call) == 0) {
        const PassCheck check{alone_check, call};
        run_segments(call, 0, &check);
    } else {
        call->pool.wait(kCheckEvery, [call] { host::check_interrupt_guarded(stop_call, call); });
    }
    free_blocks(*call);
    call->~Call();
    ::operator delete(call);
    return true;
}

}  // namespace quorvex::pls
