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
#include "pls/runner/carve.h"
#include "pls/engine.h"
#include "pls/models/whole_model.h"
#include "pls/missing/missing_rules.h"
#include "pls/missing/missing_vector_entry.h"
#include "pls/models/segment_models.h"
#include "pls/runner/thread_limits.h"
#include "pls/runner/segment_runner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>

namespace quorvex::pls {
namespace {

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

// The models of segments [cv.first, cv.last) as the segment runner fits
// them.
struct MissingModels {
    MissingModels(const MissingCv& given, Index widest_, const MissingForm& form_)
        : cv(given), widest(widest_), form(form_), shared(cv.problem, cv.out)
    {
    }
    MissingCv cv;
    Index widest;
    MissingForm form;
    Index room = 0;
    Index flag_room = 0;
    double* block = nullptr;
    char* flags = nullptr;
    // The vector form: X by columns and by rows, the rows' completeness, and
    // each worker's room past its plain one (none without the vector form).
    MissingShared shared;
    MissingSegmentFit vector_fit = nullptr;
    double* layouts = nullptr;
    long long* xfull = nullptr;
    Index vector_room = 0;
    const std::atomic<bool>* stop = nullptr;
    std::atomic<std::ptrdiff_t>* finished = nullptr;
    std::atomic<int> next{0};

    void set_up(const SegmentCall& call)
    {
        stop = call.stop;
        finished = call.finished;
        room = space_doubles(cv, widest);
        flag_room = 2 * cv.problem.n + widest;
        next.store(cv.first, std::memory_order_relaxed);
        if (form.vector_form) set_up_vector(call.blocks, call.workers);
    }

    bool take_workers(CallBlocks& blocks, int count)
    {
        block = blocks.take<double>((room + vector_room) * count);
        flags = blocks.take<char>(flag_room * count);
        return block && flags;
    }

    // Without memory for the vector form's workers, the plain rules fit
    // every segment.
    bool fall_back(CallBlocks& blocks)
    {
        if (!vector_fit) return false;
        blocks.free(layouts);
        blocks.free(xfull);
        layouts = nullptr;
        xfull = nullptr;
        vector_fit = nullptr;
        vector_room = 0;
        return true;
    }

    void starting(int) {}
    void short_by(int) {}
    void worker_ended(bool) {}
    void stopping() {}

    void fit(const SegmentWorker& at)
    {
        double* own = block + at.w * (room + vector_room);
        char* own_flags = flags + at.w * flag_room;
        const Space sp = carve(cv, widest, own, own_flags);
        for (;;) {
            if (at.stop && at.stop->load(std::memory_order_relaxed)) return;
            const int s = next.fetch_add(1, std::memory_order_relaxed);
            if (s >= cv.last) return;
            if (!vector_fit ||
                !vector_fit(shared, s, own + room, own_flags + 2 * cv.problem.n, at.check))
            {
                fit_segment(cv, s, sp, at.check);
                if (form.plain) form.plain->fetch_add(1, std::memory_order_relaxed);
            }
            finished->fetch_add(1, std::memory_order_relaxed);
        }
    }

    // The vector form's copies of X, when the processor has a copy of it and
    // X suits it (no infinite cell: its deflated values could turn NaN where
    // the two forms tell missing cells apart differently before any product
    // shows it), and whether each model keeps its deflated X.  Without
    // memory for them the plain rules fit every segment.
    void set_up_vector(CallBlocks& blocks, int workers)
    {
        const Index n = cv.problem.n, p = cv.problem.cols();
        const MissingSegmentFit fit = form.copy ? form.copy : missing_segment_fit();
        if (!fit || p <= 0) return;
        for (Index e = 0; e < n * p; ++e)
            if (std::isinf(cv.problem.X[e])) return;
        const Index nn = (n + kMissingRound - 1) / kMissingRound * kMissingRound;
        const Index pp = (p + kMissingRound - 1) / kMissingRound * kMissingRound;
        layouts = blocks.take<double>(nn * p + n * pp);
        xfull = blocks.take<long long>(2 * nn);
        if (!layouts || !xfull) {
            blocks.free(layouts);
            blocks.free(xfull);
            layouts = nullptr;
            xfull = nullptr;
            return;
        }
        const double nan = std::numeric_limits<double>::quiet_NaN();
        double* Xc = layouts;
        double* Xr = Xc + nn * p;
        long long* xany = xfull + nn;
        for (Index i = 0; i < nn; ++i) {
            xfull[i] = i < n ? -1 : 0;
            xany[i] = 0;
        }
        for (Index j = 0; j < p; ++j)
            for (Index i = 0; i < nn; ++i) {
                const double x = i < n ? cv.problem.X[i + j * n] : nan;
                Xc[i + j * nn] = x;
                if (i < n) {
                    Xr[j + i * pp] = x;
                    if (absent(x))
                        xfull[i] = 0;
                    else
                        xany[i] = -1;
                }
            }
        for (Index i = 0; i < n; ++i)
            for (Index j = p; j < pp; ++j) Xr[j + i * pp] = nan;
        MissingShared& sh = shared;
        sh.widest = widest;
        sh.nn = nn;
        sh.pp = pp;
        sh.Xc = Xc;
        sh.Xr = Xr;
        sh.xfull = xfull;
        sh.xany = xany;
        sh.deflated = form.deflated_copies &&
                      workers * 2 * nn * pp * Index{sizeof(double)} <= kDeflatedCopyBytes;
        vector_fit = fit;
        vector_room = missing_vector_doubles(sh);
    }
};

}  // namespace

bool cross_validate_missing(const Problem& problem, int first, int last,
                            const ModelOutputs& out, int threads, const MissingForm& form)
{
    const int nseg = problem.segments.count;
    const int* segstart = problem.segments.start;
    if (problem.n <= 0 || problem.q < 1 || problem.ncomp <= 0) return true;
    first = std::max(first, 0);
    last = std::min(last, nseg);
    if (first >= last) return true;
    Index widest = 1;
    for (int s = first; s < last; ++s)
        widest = std::max<Index>(widest, segstart[s + 1] - segstart[s]);
    const int workers = std::max(1, std::min({threads, last - first, kMostThreads}));
    return run_segment_call<MissingModels>(workers, form.progress,
                                           MissingCv{problem, first, last, out}, widest, form);
}

}  // namespace quorvex::pls
