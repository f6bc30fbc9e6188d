// NIPALS with missing cells (NaN), on all rows and as the whole-model
// cross-validation; the arithmetic is set out with bouclemf and bouclem in
// quorvex.h.  Plain scalar loops on explicit copies: the lanes of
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
#include "pls/engine.h"
#include "pls/whole_model.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>

namespace quorvex::pls {
namespace {

using Index = std::ptrdiff_t;
using Clock = std::chrono::steady_clock;

constexpr int kMostThreads = 256;
constexpr auto kCheckEvery = std::chrono::milliseconds(4);

inline bool absent(double v) { return v != v; }

// One model's data (m rows, deflated in place; NaN = missing) and the work
// space its passes use.
struct Model {
    double* X;  // m x p
    double* Y;  // m x q
    Index m, p, q;
    const char* xfull;  // m: row of X has every cell
    const char* yfull;  // m: row of Y has every cell
    double* colw;       // max(p, q): per-column divisors
    double* roww;       // m: per-row divisors
    double* wold;       // p
    double* dw;         // p
};

// The first response column with a present cell that is not zero, or -1.
int start_column(const Model& M)
{
    for (Index r = 0; r < M.q; ++r)
        for (Index i = 0; i < M.m; ++i) {
            const double y = M.Y[i + r * M.m];
            if (!absent(y) && y != 0.0) return static_cast<int>(r);
        }
    return -1;
}

// out[j] = sum over present i of (v[i] / d[j]) * A[i, j], d[j] = the sum of
// v[i]^2 over the same cells; returns the squared norm of out.
double column_products(const double* A, Index m, Index cols, const double* v, double* d,
                       double* out)
{
    double norm = 0.0;
    for (Index j = 0; j < cols; ++j) {
        const double* a = A + j * m;
        double s = 0.0;
        for (Index i = 0; i < m; ++i)
            if (!absent(a[i])) s = s + v[i] * v[i];
        d[j] = s;
        double o = 0.0;
        for (Index i = 0; i < m; ++i)
            if (!absent(a[i])) o = o + (v[i] / s) * a[i];
        out[j] = o;
        norm = norm + o * o;
    }
    return norm;
}

// out[i] = sum over present j of (v[j] / d[i]) * A[i, j], d[i] = the sum of
// v[j]^2 over the same cells, or, for a row with every cell present, the
// plain sum of A[i, j] * v[j] (divided = false) or of (v[j] / vv) * A[i, j]
// (divided = true).  Returns the squared norm of out.
double row_products(const double* A, Index m, Index cols, const double* v, const char* full,
                    bool divided, double* d, double* out)
{
    double vv = 0.0;
    for (Index j = 0; j < cols; ++j) vv = vv + v[j] * v[j];
    for (Index i = 0; i < m; ++i) {
        d[i] = 0.0;
        out[i] = 0.0;
    }
    for (Index j = 0; j < cols; ++j) {
        const double* a = A + j * m;
        for (Index i = 0; i < m; ++i)
            if (!full[i] && !absent(a[i])) d[i] = d[i] + v[j] * v[j];
    }
    for (Index j = 0; j < cols; ++j) {
        const double* a = A + j * m;
        const double vj = v[j];
        const double vq = vj / vv;
        for (Index i = 0; i < m; ++i) {
            if (full[i])
                out[i] = out[i] + (divided ? vq * a[i] : a[i] * vj);
            else if (!absent(a[i]))
                out[i] = out[i] + (vj / d[i]) * a[i];
        }
    }
    double norm = 0.0;
    for (Index i = 0; i < m; ++i) norm = norm + out[i] * out[i];
    return norm;
}

// The NIPALS passes of one component from the response score u; w, t, c of
// the last pass.  Returns t't.
double passes_of(const Model& M, double* u, double* w, double* t, double* c,
                 const PassCheck* check, int* passes, bool* unsettled, bool* broken)
{
    double tt = 0.0;
    *unsettled = false;
    *broken = false;
    for (int pass = 1;; ++pass) {
        *passes = pass;
        const double nw = column_products(M.X, M.m, M.p, u, M.colw, w);
        const double norm = R_pow(nw, 0.5);
        for (Index j = 0; j < M.p; ++j) w[j] = w[j] / norm;
        tt = row_products(M.X, M.m, M.p, w, M.xfull, false, M.roww, t);
        column_products(M.Y, M.m, M.q, t, M.colw, c);
        row_products(M.Y, M.m, M.q, c, M.yfull, true, M.roww, u);
        if (M.p <= 0) break;
        double delta = 0.0;
        for (Index j = 0; j < M.p; ++j) {
            const double e = w[j] - M.wold[j];
            M.dw[j] = e;
            M.wold[j] = w[j];
            delta = delta + e * e;
        }
        if (delta < kTolerance) break;
        if (delta != delta) {
            *broken = true;
            break;
        }
        if (pass > kPassLimit) {
            *unsettled = true;
            break;
        }
        check->check(check->data);
    }
    return tt;
}

// Component h's start: u = the start column, its missing cells 0.
void start_scores(const Model& M, int first, double* u)
{
    for (Index i = 0; i < M.m; ++i) {
        const double y = M.Y[i + first * M.m];
        u[i] = absent(y) ? 0.0 : y;
    }
    for (Index j = 0; j < M.p; ++j) M.wold[j] = 1.0;
}

// The residual sums of squares of Y less t c' over the present cells.
void residual_sums(const Model& M, const double* t, const double* c, double* out)
{
    for (Index r = 0; r < M.q; ++r) {
        const double* y = M.Y + r * M.m;
        double s = 0.0;
        for (Index i = 0; i < M.m; ++i) {
            if (absent(y[i])) continue;
            const double e = y[i] - t[i] * c[r];
            s = s + e * e;
        }
        out[r] = s;
    }
}

// A <- A - t v' on the present cells; the missing ones stay missing.
void deflate(double* A, Index m, Index cols, const double* t, const double* v)
{
    for (Index j = 0; j < cols; ++j)
        for (Index i = 0; i < m; ++i)
            if (!absent(A[i + j * m])) A[i + j * m] = A[i + j * m] - t[i] * v[j];
}

void mark_full(const double* A, Index m, Index cols, char* full)
{
    for (Index i = 0; i < m; ++i) full[i] = 1;
    for (Index j = 0; j < cols; ++j)
        for (Index i = 0; i < m; ++i)
            if (absent(A[i + j * m])) full[i] = 0;
}

// The work space of a model on m rows (besides its X, Y and flags).
Index model_doubles(Index m, Index p, Index q) { return std::max(p, q) + m + 2 * p; }

Model model_on(double* X, double* Y, Index m, Index p, Index q, char* flags, double* space)
{
    Model M{X, Y, m, p, q, flags, flags + m, space, nullptr, nullptr, nullptr};
    M.roww = M.colw + std::max(p, q);
    M.wold = M.roww + m;
    M.dw = M.wold + p;
    mark_full(X, m, p, flags);
    mark_full(Y, m, q, flags + m);
    return M;
}

// ---- The fit on all rows ----------------------------------------------------

struct FitBlock {
    double* doubles;
    char* flags;
};

void free_fit(void* data)
{
    FitBlock& b = *static_cast<FitBlock*>(data);
    delete[] b.doubles;
    delete[] b.flags;
    b.doubles = nullptr;
    b.flags = nullptr;
}

void fit_check(void* data) { host::check_interrupt_guarded(free_fit, data); }

}  // namespace

bool fit_missing(double* X, double* Y, int n, int p, int q, int ncomp, double* RSS, double* C,
                 double* P, double* W, double* T, double* U, int* start, int* fitpasses,
                 int* fitstatus)
{
    if (ncomp <= 0 || n <= 0 || q < 1) return true;
    const Index m = n, cols = p > 0 ? p : 0, resp = q;
    FitBlock block{new (std::nothrow) double[static_cast<std::size_t>(model_doubles(m, cols, resp))],
                   new (std::nothrow) char[static_cast<std::size_t>(2 * m)]};
    if (!block.doubles || !block.flags) {
        free_fit(&block);
        start[0] = kNoMemory;
        return false;
    }
    const PassCheck check{fit_check, &block};
    const Model M = model_on(X, Y, m, cols, resp, block.flags, block.doubles);
    int h = 0;
    for (; h < ncomp; ++h) {
        const int first = start_column(M);
        start[h] = first;
        if (first < 0) break;
        double* u = U + h * m;
        double* w = W + h * cols;
        double* t = T + h * m;
        double* c = C + h * resp;
        start_scores(M, first, u);
        bool unsettled = false, broken = false;
        passes_of(M, u, w, t, c, &check, &fitpasses[h], &unsettled, &broken);
        fitstatus[h] = unsettled ? kHitPassLimit : 0;
        column_products(M.X, m, cols, t, M.colw, P + h * cols);
        residual_sums(M, t, c, RSS + (h + 1) * resp);
        deflate(M.X, m, cols, t, P + h * cols);
        deflate(M.Y, m, resp, t, c);
        host::check_interrupt_guarded(free_fit, &block);
    }
    for (int rest = h + 1; rest < ncomp; ++rest) start[rest] = -1;
    free_fit(&block);
    return true;
}

namespace {

// ---- The whole-model cross-validation ----------------------------------------

struct MissingCv {
    const double* X;
    const double* Y;
    Index n, p, q;
    int ncomp, nseg;
    const int* segstart;
    const int* segrows;
    int first, last;
    bool center, scaled;
    const double* xfac;
    double* pred;
    double* xres;
    int* passes;
    int* status;
};

// A worker's space for the widest segment and the most remaining rows.
struct Space {
    double *X, *Y, *x0, *yhat, *model, *u, *w, *t, *c, *pl, *th, *od, *mx, *my;
    char* flags;
};

Index space_doubles(const MissingCv& cv, Index widest)
{
    const Index n = cv.n, p = cv.p, q = cv.q;
    return n * p + n * q + widest * p + widest * q + model_doubles(n, p, q) + 2 * n + 2 * p +
           q + 2 * widest + p + q;
}

Space carve(const MissingCv& cv, Index widest, double* d, char* flags)
{
    const Index n = cv.n, p = cv.p, q = cv.q;
    Space s{};
    s.X = d;
    s.Y = s.X + n * p;
    s.x0 = s.Y + n * q;
    s.yhat = s.x0 + widest * p;
    s.model = s.yhat + widest * q;
    s.u = s.model + model_doubles(n, p, q);
    s.t = s.u + n;
    s.w = s.t + n;
    s.pl = s.w + p;
    s.c = s.pl + p;
    s.th = s.c + q;
    s.od = s.th + widest;
    s.mx = s.od + widest;
    s.my = s.mx + p;
    s.flags = flags;
    return s;
}

// Copies the remaining rows of column `src` (n rows) to `dst` (m rows),
// centred on their present cells and scaled by f; the left-out rows, so
// prepared, go to `out` (widest rows).  Returns the centre.
double prepare_column(const double* src, Index n, const int* rows, Index nout, bool center,
                      const double* f, double* dst, double* out)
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
    const double mean = center ? sum / static_cast<double>(count) : 0.0;
    Index k = 0;
    o = 0;
    for (Index i = 0; i < n; ++i) {
        double v = src[i];
        if (center) v = v - mean;
        if (f) v = v * *f;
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
    const Index n = cv.n, p = cv.p, q = cv.q, nseg = cv.nseg;
    const int* rows = cv.segrows + cv.segstart[s];
    const Index out = cv.segstart[s + 1] - cv.segstart[s], m = n - out;
    for (Index j = 0; j < p; ++j)
        sp.mx[j] = prepare_column(cv.X + j * n, n, rows, out, cv.center,
                                  cv.scaled ? cv.xfac + s * p + j : nullptr, sp.X + j * m,
                                  sp.x0 + j * out);
    for (Index r = 0; r < q; ++r) {
        sp.my[r] = prepare_column(cv.Y + r * n, n, rows, out, cv.center, nullptr, sp.Y + r * m,
                                  sp.yhat + r * out);
        for (Index o = 0; o < out; ++o) sp.yhat[o + r * out] = sp.my[r];
    }
    const Model M = model_on(sp.X, sp.Y, m, p, q, sp.flags, sp.model);
    // The left-out rows' own completeness (flags after the model's).
    char* ofull = sp.flags + 2 * n;
    mark_full(sp.x0, out, p, ofull);

    auto write_slab = [&](int a) {
        for (Index o = 0; o < out; ++o) {
            const Index i = rows[o];
            if (cv.xres) {
                double x2 = 0.0;
                for (Index j = 0; j < p; ++j) {
                    const double x = sp.x0[o + j * out];
                    if (!absent(x)) x2 = x2 + x * x;
                }
                cv.xres[i + a * n] = x2;
            }
            for (Index r = 0; r < q; ++r) cv.pred[i + r * n + a * n * q] = sp.yhat[o + r * out];
        }
    };
    write_slab(0);
    int ended = 0;
    for (int h = 0; h < cv.ncomp; ++h) {
        int* status = cv.status + s + Index{h} * nseg;
        int* passes = cv.passes + s + Index{h} * nseg;
        *status = 0;
        *passes = 0;
        const int first = ended ? -1 : start_column(M);
        if (first < 0) {
            if (!ended) ended = kExhausted;
            *status = ended;
            write_slab(h + 1);
            continue;
        }
        start_scores(M, first, sp.u);
        bool unsettled = false, broken = false;
        passes_of(M, sp.u, sp.w, sp.t, sp.c, check, passes, &unsettled, &broken);
        if (unsettled) *status |= kHitPassLimit;
        const double tt = column_products(M.X, m, p, sp.t, M.colw, sp.pl);
        bool finite = std::isfinite(tt);
        for (Index r = 0; r < q; ++r) finite = finite && std::isfinite(sp.c[r]);
        for (Index j = 0; j < p; ++j)
            finite = finite && std::isfinite(sp.pl[j]) && std::isfinite(sp.w[j]);
        if (finite) {
            row_products(sp.x0, out, p, sp.w, ofull, false, sp.od, sp.th);
            for (Index o = 0; o < out; ++o) finite = finite && std::isfinite(sp.th[o]);
        }
        if (finite) {
            for (Index o = 0; o < out; ++o)
                for (Index r = 0; r < q; ++r)
                    sp.yhat[o + r * out] = sp.yhat[o + r * out] + sp.c[r] * sp.th[o];
            deflate(sp.x0, out, p, sp.th, sp.pl);
            deflate(M.X, m, p, sp.t, sp.pl);
            deflate(M.Y, m, q, sp.t, sp.c);
        } else {
            *status |= kDegenerate;
            ended = kDegenerate;
        }
        write_slab(h + 1);
    }
}

struct Call {
    const MissingCv* cv;
    Index widest;
    Index room;
    Index flag_room;
    double* block;
    char* flags;
    std::thread* pool;
    int started;
    std::atomic<int> next;
    std::atomic<bool> stop;
    std::atomic<int> running;
    std::mutex mutex;
    std::condition_variable ended;
    Clock::time_point last_check;
};

struct Stopped {};

void free_blocks(Call& call)
{
    delete[] call.block;
    delete[] call.flags;
    call.block = nullptr;
    call.flags = nullptr;
}

void join_workers(Call& call)
{
    for (int w = 0; w < call.started; ++w) call.pool[w].join();
    delete[] call.pool;
    call.pool = nullptr;
    call.started = 0;
}

void stop_call(void* data)
{
    Call& call = *static_cast<Call*>(data);
    call.stop.store(true, std::memory_order_relaxed);
    join_workers(call);
    free_blocks(call);
    call.~Call();
    ::operator delete(&call);
}

void worker_check(void* data)
{
    if (static_cast<Call*>(data)->stop.load(std::memory_order_relaxed)) throw Stopped{};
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
    const Space sp = carve(*call->cv, call->widest, call->block + w * call->room,
                           call->flags + w * call->flag_room);
    for (;;) {
        if (call->stop.load(std::memory_order_relaxed)) return;
        const int s = call->next.fetch_add(1, std::memory_order_relaxed);
        if (s >= call->cv->last) return;
        fit_segment(*call->cv, s, sp, check);
    }
}

void work(Call* call, int w)
{
    const PassCheck check{worker_check, call};
    try {
        run_segments(call, w, &check);
    } catch (const Stopped&) {
    }
    std::lock_guard<std::mutex> lock(call->mutex);
    call->running.fetch_sub(1, std::memory_order_relaxed);
    call->ended.notify_all();
}

struct Launch {
    Call* call;
    int w;
    void operator()() const { work(call, w); }
};

}  // namespace

bool cross_validate_missing(const double* X, const double* Y, int n, int p, int q, int ncomp,
                            int nseg, const int* segstart, const int* segrows, int first,
                            int last, bool center, bool scaled, const double* xfac,
                            double* pred, double* xres, int* passes, int* status, int threads)
{
    if (n <= 0 || q < 1 || ncomp <= 0) return true;
    first = std::max(first, 0);
    last = std::min(last, nseg);
    if (first >= last) return true;
    const MissingCv cv{X,     Y,      n,      p > 0 ? p : 0, q,        ncomp, nseg,
                       segstart, segrows, first, last,   center,   scaled, xfac,
                       pred,  xres,   passes, status};
    Index widest = 1;
    for (int s = first; s < last; ++s)
        widest = std::max<Index>(widest, segstart[s + 1] - segstart[s]);
    int workers = std::max(1, std::min({threads, last - first, kMostThreads}));

    void* place = ::operator new(sizeof(Call), std::nothrow);
    if (!place) return false;
    Call* call = ::new (place) Call;
    call->cv = &cv;
    call->widest = widest;
    call->room = space_doubles(cv, widest);
    call->flag_room = 2 * Index{n} + widest;
    call->block = nullptr;
    call->flags = nullptr;
    call->pool = nullptr;
    call->started = 0;
    call->next.store(first, std::memory_order_relaxed);
    call->stop.store(false, std::memory_order_relaxed);
    call->last_check = Clock::now();
    for (; workers >= 1; workers /= 2) {
        call->block = new (std::nothrow) double[static_cast<std::size_t>(call->room * workers)];
        call->flags = new (std::nothrow) char[static_cast<std::size_t>(call->flag_room * workers)];
        if (call->block && call->flags) break;
        free_blocks(*call);
    }
    if (!call->block) {
        call->~Call();
        ::operator delete(call);
        return false;
    }
    if (workers >= 2) call->pool = new (std::nothrow) std::thread[static_cast<std::size_t>(workers)];
    if (call->pool) {
        call->running.store(workers, std::memory_order_relaxed);
        try {
            for (; call->started < workers; ++call->started)
                call->pool[call->started] = std::thread(Launch{call, call->started});
        } catch (...) {
            call->running.fetch_sub(workers - call->started, std::memory_order_relaxed);
        }
    }
    if (call->started == 0) {
        const PassCheck check{alone_check, call};
        run_segments(call, 0, &check);
    } else {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(call->mutex);
                const auto done = [call] {
                    return call->running.load(std::memory_order_relaxed) == 0;
                };
                if (call->ended.wait_for(lock, kCheckEvery, done)) break;
            }
            host::check_interrupt_guarded(stop_call, call);
        }
        join_workers(*call);
    }
    free_blocks(*call);
    call->~Call();
    ::operator delete(call);
    return true;
}

}  // namespace quorvex::pls
