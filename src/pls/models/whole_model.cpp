// Cross-validation of the whole model: every left-out fit is the complete
// fit, components 1 to ncomp, on its segment's remaining rows alone (the
// arithmetic is set out with bouclew in quorvex.h).  The fits run side by
// side in vector lanes on the shared X (model_lanes.h): a copy per fit
// would have to stream its own X from memory on every pass, where one load
// of the shared X serves every lane.  Threads take segments from a shared
// counter as their lanes free up; a thread left with nothing to fit helps
// the ones still fitting with their products of X, so that a slow last
// model is not left to one core.
//
// A segment's fit reads only the shared data and writes only its own rows
// and its own entries of passes and status, so the results are the same
// whatever the threads, the lanes, and however the segments are split among
// calls.
#include "host/strict_fp.h"
#include "host/export.h"
#include "host/interrupt_guard.h"
#include "kernels/kernels.h"
#include "pls/engine.h"
#include "pls/lanes/lane_entry.h"
#include "pls/runner/crew.h"
#include "pls/runner/thread_limits.h"
#include "pls/models/whole_model.h"
#include "pls/runner/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <new>
#include <thread>

namespace quorvex::pls {
namespace {

using Index = std::ptrdiff_t;
using Clock = std::chrono::steady_clock;

constexpr int kMostLanes = 8;
// The most entries of X worth a copy of its rows, for the models that end
// up alone on their lanes (32 MiB).
constexpr Index kMostTransposed = Index{1} << 22;

struct Call {
    const ModelCv* cv;
    Index widest;
    bool x_finite;
    int lanes;
    Index room;  // doubles per worker: the lanes' work space, then
    Index work_room;   // room for the models handed back, half the lanes'
    Index state_room;  // of state_room each
    double* block;
    // The column means of every segment's remaining rows, formed by the
    // workers together, a block of mean_lanes segments at a time, before
    // any model starts (null: each model's start forms its own).
    double* means;
    double* xt;  // X's rows, or null
    ModelMeans mean_sweep;
    int mean_lanes;
    Index mean_blocks;
    std::atomic<Index> mean_next;
    std::atomic<Index> mean_done;
    // Workers, and the next segment for them to take.
    WorkerPool pool;
    std::atomic<Index> next;
    // Workers still fitting; once a worker has none left to fit, it helps
    // the others with their products until `closing`.
    std::atomic<int> fitting;
    std::atomic<bool> closing;
    Crew crew;
    bool share;
    Clock::time_point last_check;
    // Segments whose models have ended, and when that was last told.
    std::atomic<Index> finished;
    Index told;
    Clock::time_point last_told;
};

void free_block(Call& call)
{
    delete[] call.block;
    call.block = nullptr;
    delete[] call.means;
    call.means = nullptr;
    delete[] call.xt;
    call.xt = nullptr;
}

// Should the host leave its check: stop and join the workers (the crew
// disbands), free the
// memory, then the caller's own clean-up.
void stop_call(void* data)
{
    Call& call = *static_cast<Call*>(data);
    call.pool.stop.store(true, std::memory_order_relaxed);
    call.closing.store(true, std::memory_order_release);
    call.pool.join();
    free_block(call);
    call.~Call();
    ::operator delete(&call);
}

// The caller's progress report, at most every tenth of a second and only
// when a segment has ended since; on the calling thread.
void tell_progress(Call& call, Clock::time_point now)
{
    const ModelProgress* progress = call.cv->progress;
    if (!progress || now - call.last_told < kTellEvery) return;
    const Index done = call.finished.load(std::memory_order_relaxed);
    if (done == call.told) return;
    call.told = done;
    call.last_told = now;
    progress->report(progress->data, done, stop_call, &call);
}

// On the calling thread alone: the host's check, a few milliseconds apart.
void alone_check(void* data)
{
    Call& call = *static_cast<Call*>(data);
    const Clock::time_point now = Clock::now();
    if (now - call.last_check < kCheckEvery) return;
    call.last_check = now;
    host::check_interrupt_guarded(stop_call, data);
    tell_progress(call, now);
}

}  // namespace

namespace {

Index take_next(void* data)
{
    Call& call = *static_cast<Call*>(data);
    if (call.pool.stop.load(std::memory_order_relaxed)) return -1;
    const Index s = call.next.fetch_add(1, std::memory_order_relaxed);
    return s < call.cv->last ? s : -1;
}

// Blocks of segments' column means until none is left to take, then a
// wait (on workers only) for the ones others took.  `check` runs between
// blocks.
void form_means(Call& call, double* space, const PassCheck* check, bool wait)
{
    const ModelCv& cv = *call.cv;
    const Index p = cv.problem.cols();
    for (;;) {
        const Index b = call.mean_next.fetch_add(1, std::memory_order_relaxed);
        if (b >= call.mean_blocks) break;
        const Index s0 = cv.first + b * call.mean_lanes;
        const int count = static_cast<int>(std::min<Index>(call.mean_lanes, cv.last - s0));
        call.mean_sweep(cv, call.widest, static_cast<int>(s0), count, space,
                        call.means + (s0 - cv.first) * p);
        call.mean_done.fetch_add(1, std::memory_order_release);
        if (check) check->check(check->data);
    }
    while (wait && call.mean_done.load(std::memory_order_acquire) < call.mean_blocks) {
        if (check) check->check(check->data);
        std::this_thread::yield();
    }
}

// The widest lanes on `source`, then narrower ones on the models they hand
// back, until every model is complete.  `space` holds the call's room.
void fit_models(const Call& call, const ModelCv& cv, FitSource source, const PassCheck* check,
                Crew* crew, double* space)
{
    int lanes = call.lanes;
    ModelState states[kMostLanes / 2];
    double* packed = space + call.work_room;
    for (int i = 0; i < lanes / 2; ++i) states[i].data = packed + i * call.state_room;
    int handed = 0;
    const int narrowest = narrowest_model_lanes();
    ModelControl control{check, crew, lanes > narrowest ? states : nullptr, &handed};
    bool back = model_run(lanes)(cv, call.widest, call.x_finite, source, nullptr, 0, control, space);
    while (back) {
        lanes /= 2;
        if (lanes <= narrowest) control.handed = nullptr;
        back = model_run(lanes)(cv, call.widest, call.x_finite, source, states, handed, control,
                                space);
    }
}

void work(Call* call, int w)
{
    const PassCheck check{WorkerPool::check, &call->pool};
    Crew* crew = call->share ? &call->crew : nullptr;
    bool stopped = false;
    try {
        form_means(*call, call->block + w * call->room, &check, true);
        fit_models(*call, *call->cv, FitSource{take_next, call}, &check, crew,
                   call->block + w * call->room);
    } catch (const WorkerPool::Stopped&) {
        stopped = true;
    }
    if (call->fitting.fetch_sub(1, std::memory_order_acq_rel) == 1)
        call->closing.store(true, std::memory_order_release);
    else if (crew && !stopped)
        crew->help_until(call->closing);
    call->pool.ended();
}

// Fewer threads than asked for: the ones there take every segment, and
// the crew closes once they have all stopped fitting.
void short_by(Call* call, int missing)
{
    if (call->fitting.fetch_sub(missing, std::memory_order_acq_rel) == missing)
        call->closing.store(true, std::memory_order_release);
}

}  // namespace

bool cross_validate_models(const ModelCv& cv, int threads)
{
    const Index n = cv.problem.n, p = cv.problem.cols(), q = cv.problem.q;
    if (n <= 0 || q < 1 || cv.problem.ncomp <= 0) return true;
    const int first = std::max(cv.first, 0), last = std::min(cv.last, cv.problem.segments.count);
    if (first >= last) return true;
    Index widest = 1;
    for (int s = first; s < last; ++s)
        widest = std::max<Index>(widest, cv.problem.segments.start[s + 1] - cv.problem.segments.start[s]);
    int workers = std::max(1, std::min({threads, last - first, kMostThreads}));
    // As many lanes as keep every worker's lanes busy most of the time.
    int lanes = widest_lanes();
    while (lanes > narrowest_model_lanes() && last - first < lanes * workers) lanes /= 2;

    // The call's state lives on the heap, so that a clean-up after the host
    // leaves its check finds it whole; the frames in between hold nothing to
    // destroy.
    void* place = ::operator new(sizeof(Call), std::nothrow);
    if (!place) return false;
    Call* call = ::new (place) Call;
    call->cv = &cv;
    call->widest = widest;
    call->x_finite = kernels::all_finite(cv.problem.X, n * p);
    call->lanes = lanes;
    call->work_room = model_workspace(lanes, cv, widest);
    call->state_room = model_state_doubles(cv, widest);
    call->room = call->work_room + lanes / 2 * call->state_room;
    call->block = nullptr;
    call->means = nullptr;
    call->mean_sweep = model_means(call->mean_lanes);
    call->room = std::max(call->room, model_means_doubles(call->mean_lanes, widest));
    call->mean_blocks = 0;
    call->xt = nullptr;
    call->mean_next.store(0, std::memory_order_relaxed);
    call->mean_done.store(0, std::memory_order_relaxed);
    if (cv.problem.prep.center && p > 0) {
        // Without the room, each start forms its own: the same numbers.
        call->means = new (std::nothrow) double[static_cast<std::size_t>((last - first) * p)];
        if (call->means)
            call->mean_blocks = (last - first + call->mean_lanes - 1) / call->mean_lanes;
    }
    call->next.store(first, std::memory_order_relaxed);
    call->closing.store(false, std::memory_order_relaxed);
    call->share = n * p >= kCrewWorth;
    call->last_check = Clock::now();
    call->finished.store(0, std::memory_order_relaxed);
    call->told = 0;
    call->last_told = call->last_check;
    ModelCv ranged = cv;
    ranged.first = first;
    ranged.last = last;
    ranged.finished = &call->finished;
    ranged.xmean = call->means;
    if (call->x_finite && p > 0 && n * p <= kMostTransposed) {
        // Without the room, a model alone takes the lanes' products: the
        // same numbers.
        call->xt = new (std::nothrow) double[static_cast<std::size_t>(n * p)];
        if (call->xt)
            for (Index j = 0; j < p; ++j)
                for (Index i = 0; i < n; ++i) call->xt[i * p + j] = cv.problem.X[i + j * n];
    }
    ranged.Xt = call->xt;
    call->cv = &ranged;
    // Fewer workers when memory is short, down to the calling thread alone.
    workers = WorkerPool::most_that_fit(workers, [call](int count) {
        call->block = new (std::nothrow) double[static_cast<std::size_t>(call->room * count)];
        return call->block != nullptr;
    });
    if (!call->block) {
        free_block(*call);
        call->~Call();
        ::operator delete(call);
        return false;
    }
    call->fitting.store(workers, std::memory_order_relaxed);
    if (call->pool.start(workers, work, call, short_by) == 0) {
        // The calling thread alone, with the host's check between passes.
        const PassCheck check{alone_check, call};
        form_means(*call, call->block, &check, false);
        SegmentRange range{first, last};
        fit_models(*call, ranged, segments_of(range), &check, nullptr, call->block);
    } else {
        call->pool.wait(kCheckEvery, [call] {
            host::check_interrupt_guarded(stop_call, call);
            tell_progress(*call, Clock::now());
        });
    }
    // The last count, so that the caller's tally ends at every segment.
    if (cv.progress && call->finished.load(std::memory_order_relaxed) != call->told) {
        call->last_told = Clock::time_point{};
        tell_progress(*call, Clock::now());
    }
    free_block(*call);
    call->~Call();
    ::operator delete(call);
    return true;
}

}  // namespace quorvex::pls
