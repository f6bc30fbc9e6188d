// Cross-validation of the whole model: every left-out fit is the complete
// fit, components 1 to ncomp, on its segment's remaining rows alone.  Each
// fit copies its remaining rows, centres them on their own column means
// (and scales X by the segment's factors), and runs on that copy the same
// component loop as the fit on all rows: NIPALS from the first response
// column not all zero, loadings, deflation.  Its segment's rows are
// predicted with 0, 1, ..., ncomp components as the fit goes.
//
// A segment's fit reads only the shared data and writes only its own rows
// and its own entries of passes and status, so the results are the same
// whatever the threads and however the segments are split among calls.
#include "host/strict_fp.h"
#include "host/export.h"
#include "host/interrupt_guard.h"
#include "kernels/kernels.h"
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

// One worker's room: the segment's copy of its remaining rows, the rows it
// predicts, and the vectors of one component.
struct Room {
    double *X, *Y;      // rows x p, rows x q (the remaining rows)
    double *x0, *yhat;  // widest x p, widest x q (the left-out rows)
    double *u, *t;      // rows
    double *w, *wold, *dw, *load;  // p
    double* c;          // q
};

Index room_doubles(Index n, Index p, Index q, Index widest)
{
    return n * p + n * q + widest * p + widest * q + 2 * n + 4 * p + q;
}

Room carve(double* at, Index n, Index p, Index q, Index widest)
{
    Room r{};
    r.X = at;
    r.Y = r.X + n * p;
    r.x0 = r.Y + n * q;
    r.yhat = r.x0 + widest * p;
    r.u = r.yhat + widest * q;
    r.t = r.u + n;
    r.w = r.t + n;
    r.wold = r.w + p;
    r.dw = r.wold + p;
    r.load = r.dw + p;
    r.c = r.load + p;
    return r;
}

struct Call {
    const ModelCv* cv;
    Index widest;
    double* block;
    // Workers.
    std::thread* pool;
    int started;
    std::atomic<Index> next;
    std::atomic<bool> stop;
    std::atomic<int> running;
    std::mutex mutex;
    std::condition_variable ended;
    Clock::time_point last_check;
};

// Thrown on a worker between passes once the call is stopped; caught where
// the worker starts, so it never leaves the library.
struct Stopped {};

void worker_check(void* data)
{
    if (static_cast<Call*>(data)->stop.load(std::memory_order_relaxed)) throw Stopped{};
}

void free_block(Call& call)
{
    delete[] call.block;
    call.block = nullptr;
}

void join_workers(Call& call)
{
    for (int w = 0; w < call.started; ++w) call.pool[w].join();
    delete[] call.pool;
    call.pool = nullptr;
    call.started = 0;
}

// Should the host leave its check: stop and join the workers, free the
// memory, then the caller's own clean-up.
void stop_call(void* data)
{
    Call& call = *static_cast<Call*>(data);
    call.stop.store(true, std::memory_order_relaxed);
    join_workers(call);
    free_block(call);
    call.~Call();
    ::operator delete(&call);
}

// On the calling thread alone: the host's check, a few milliseconds apart.
void alone_check(void* data)
{
    Call& call = *static_cast<Call*>(data);
    const Clock::time_point now = Clock::now();
    if (now - call.last_check < kCheckEvery) return;
    call.last_check = now;
    host::check_interrupt_guarded(stop_call, data);
}

int first_nonzero_column(const double* Y, Index rows, Index q)
{
    for (Index r = 0; r < q; ++r)
        for (Index i = 0; i < rows; ++i)
            if (Y[i + r * rows] != 0.0) return static_cast<int>(r);
    return -1;
}

bool all_finite(const double* v, Index count)
{
    bool finite = true;
    for (Index k = 0; k < count; ++k) finite = finite && std::isfinite(v[k]);
    return finite;
}

}  // namespace

void prepare_segment(const ModelCv& cv, int s, double* Xs, double* Ys, double* x0,
                     double* ymean)
{
    const Index n = cv.n, p = cv.p > 0 ? cv.p : 0, q = cv.q;
    const int* rows = cv.segrows + cv.segstart[s];
    const Index out = cv.segstart[s + 1] - cv.segstart[s];
    const Index m = n - out;
    // Column j of A less its remaining rows' mean (kept in means[j] when
    // asked), times fac[j] when given: the remaining rows to kept, the
    // left-out ones to left (when given).
    auto one = [&](const double* A, Index cols, const double* fac, double* kept, double* left,
                   double* means) {
        for (Index j = 0; j < cols; ++j) {
            const double* a = A + j * n;
            double mean = 0.0;
            if (cv.center) {
                double sum = 0.0;
                Index o = 0;
                for (Index i = 0; i < n; ++i) {
                    if (o < out && rows[o] == i) {
                        ++o;
                        continue;
                    }
                    sum = sum + a[i];
                }
                mean = sum / static_cast<double>(m);
            }
            if (means) means[j] = mean;
            const double f = fac ? fac[j] : 1.0;
            Index o = 0, k = 0;
            for (Index i = 0; i < n; ++i) {
                double v = cv.center ? a[i] - mean : a[i];
                if (fac) v = v * f;
                if (o < out && rows[o] == i) {
                    if (left) left[o + j * out] = v;
                    ++o;
                } else {
                    kept[k + j * m] = v;
                    ++k;
                }
            }
        }
    };
    one(cv.X, p, cv.scaled ? cv.xfac + Index{s} * p : nullptr, Xs, x0, nullptr);
    one(cv.Y, q, nullptr, Ys, nullptr, ymean);
}

namespace {

// The whole model of segment s on its remaining rows, predicting its
// left-out rows after every component.
void fit_segment(const ModelCv& cv, int s, const Room& r, const PassCheck* check)
{
    namespace k = quorvex::kernels;
    const Index n = cv.n, p = cv.p > 0 ? cv.p : 0, q = cv.q;
    const int* rows = cv.segrows + cv.segstart[s];
    const Index out = cv.segstart[s + 1] - cv.segstart[s];
    const int m = static_cast<int>(n - out);
    const int pc = static_cast<int>(p), qc = static_cast<int>(q);
    const Index slab = n * q;
    const Index nseg = cv.nseg;
    // c holds the remaining rows' mean of Y until the first component.
    prepare_segment(cv, s, r.X, r.Y, r.x0, r.c);

    // With no component: the remaining rows' mean (0 without centring).
    for (Index o = 0; o < out; ++o) {
        const Index i = rows[o];
        double x2 = 0.0;
        for (Index j = 0; j < p; ++j) x2 = x2 + r.x0[o + j * out] * r.x0[o + j * out];
        if (cv.xres) cv.xres[i] = x2;
        for (Index l = 0; l < q; ++l) {
            r.yhat[o + l * out] = r.c[l];
            cv.pred[i + l * n] = r.c[l];
        }
    }
    // Once a fit has nothing left (or breaks down), the later components
    // add nothing either, for the same reason.
    int ended = 0;
    for (int h = 0; h < cv.ncomp; ++h) {
        int* status = cv.status + s + h * nseg;
        int* passes = cv.passes + s + h * nseg;
        *status = 0;
        *passes = 0;
        const int first = ended ? -1 : first_nonzero_column(r.Y, m, q);
        if (first < 0) {
            if (!ended) ended = kExhausted;
            *status = ended;
        } else {
            for (Index i = 0; i < m; ++i) r.u[i] = r.Y[i + first * Index{m}];
            for (Index j = 0; j < p; ++j) r.wold[j] = 1.0;
            double b = 0.0;
            for (Index i = 0; i < m; ++i) b = b + r.u[i] * r.u[i];
            bool unsettled = false, broken = false;
            const double tt = nipals_passes(r.X, r.Y, m, pc, qc, -1, r.u, b, r.wold, r.w, r.dw,
                                            r.c, r.t, check, passes, &unsettled, &broken);
            k::transposed_product(r.X, r.t, tt, m, pc, -1, r.load);
            if (unsettled) *status |= kHitPassLimit;
            // The left-out rows' scores, their predictions and residuals.
            bool finite = !broken && std::isfinite(tt) && all_finite(r.c, q) &&
                          all_finite(r.load, p) && all_finite(r.w, p);
            if (finite) {
                for (Index o = 0; o < out; ++o) {
                    double th = 0.0;
                    for (Index j = 0; j < p; ++j) th = th + r.x0[o + j * out] * r.w[j];
                    finite = finite && std::isfinite(th);
                    r.u[o] = th;  // u is free until the next component starts
                }
            }
            if (finite) {
                for (Index o = 0; o < out; ++o) {
                    const double th = r.u[o];
                    for (Index l = 0; l < q; ++l)
                        r.yhat[o + l * out] = r.yhat[o + l * out] + r.c[l] * th;
                    for (Index j = 0; j < p; ++j)
                        r.x0[o + j * out] = r.x0[o + j * out] - th * r.load[j];
                }
                k::subtract_outer_product(r.X, r.t, r.load, m, pc);
                k::subtract_outer_product(r.Y, r.t, r.c, m, qc);
            } else {
                *status |= kDegenerate;
                ended = kDegenerate;
            }
        }
        for (Index o = 0; o < out; ++o) {
            const Index i = rows[o];
            if (cv.xres) {
                double x2 = 0.0;
                for (Index j = 0; j < p; ++j) x2 = x2 + r.x0[o + j * out] * r.x0[o + j * out];
                cv.xres[i + (h + 1) * n] = x2;
            }
            for (Index l = 0; l < q; ++l) cv.pred[i + l * n + (h + 1) * slab] = r.yhat[o + l * out];
        }
    }
}

void work(Call* call, int w)
{
    const ModelCv& cv = *call->cv;
    const Index p = cv.p > 0 ? cv.p : 0;
    const Room r = carve(call->block + w * room_doubles(cv.n, p, cv.q, call->widest), cv.n, p,
                         cv.q, call->widest);
    const PassCheck check{worker_check, call};
    try {
        for (;;) {
            const Index s = call->next.fetch_add(1, std::memory_order_relaxed);
            if (s >= cv.last || call->stop.load(std::memory_order_relaxed)) break;
            fit_segment(cv, static_cast<int>(s), r, &check);
        }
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

bool cross_validate_models(const ModelCv& cv, int threads)
{
    const Index n = cv.n, p = cv.p > 0 ? cv.p : 0, q = cv.q;
    if (n <= 0 || q < 1 || cv.ncomp <= 0) return true;
    const int first = std::max(cv.first, 0), last = std::min(cv.last, cv.nseg);
    if (first >= last) return true;
    Index widest = 1;
    for (int s = first; s < last; ++s)
        widest = std::max<Index>(widest, cv.segstart[s + 1] - cv.segstart[s]);
    int workers = std::max(1, std::min({threads, last - first, kMostThreads}));

    // The call's state lives on the heap, so that a clean-up after the host
    // leaves its check finds it whole; the frames in between hold nothing to
    // destroy.
    void* place = ::operator new(sizeof(Call), std::nothrow);
    if (!place) return false;
    Call* call = ::new (place) Call;
    call->cv = &cv;
    call->widest = widest;
    call->block = nullptr;
    call->pool = nullptr;
    call->started = 0;
    call->next.store(first, std::memory_order_relaxed);
    call->stop.store(false, std::memory_order_relaxed);
    call->last_check = Clock::now();
    ModelCv ranged = cv;
    ranged.first = first;
    ranged.last = last;
    call->cv = &ranged;
    // Fewer workers when memory is short, down to the calling thread alone.
    for (; workers >= 1; workers /= 2) {
        call->block = new (std::nothrow)
            double[static_cast<std::size_t>(room_doubles(n, p, q, widest) * workers)];
        if (call->block) break;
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
            // Fewer threads than asked for: the ones there take every segment.
            call->running.fetch_sub(workers - call->started, std::memory_order_relaxed);
        }
    }
    if (call->started == 0) {
        // The calling thread alone, with the host's check between passes.
        const Room r = carve(call->block, n, p, q, widest);
        const PassCheck check{alone_check, call};
        for (int s = first; s < last; ++s) fit_segment(ranged, s, r, &check);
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
    free_block(*call);
    call->~Call();
    ::operator delete(call);
    return true;
}

}  // namespace quorvex::pls

extern "C" QUORVEX_API void bouclew(const double* X, const double* Y, const int* n,
                                    const int* p, const int* q, const int* ncomp,
                                    const int* nseg, const int* segstart, const int* segrows,
                                    const int* first, const int* last, const int* center,
                                    const int* scaled, const double* xfac, double* pred,
                                    double* xres, int* passes, int* status,
                                    const int* threads)
{
    quorvex::pls::ModelCv cv{X,       Y,        *n,       *p,          *q,
                             *ncomp,  *nseg,    segstart, segrows,     *first,
                             *last,   *center != 0, *scaled != 0, xfac, pred,
                             xres,    passes,   status};
    if (!quorvex::pls::cross_validate_models(cv, *threads) && *first >= 0 && *first < *nseg)
        status[*first] = quorvex::pls::kNoMemory;
}
