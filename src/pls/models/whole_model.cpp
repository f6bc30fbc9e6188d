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
#include "kernels/kernels.h"
#include "pls/engine.h"
#include "pls/lanes/lane_entry.h"
#include "pls/runner/crew.h"
#include "pls/runner/segment_runner.h"
#include "pls/runner/thread_limits.h"
#include "pls/models/whole_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <thread>

namespace quorvex::pls {
namespace {

using Index = std::ptrdiff_t;

constexpr int kMostLanes = 8;
// The most entries of X worth a copy of its rows, for the models that end
// up alone on their lanes (32 MiB).
constexpr Index kMostTransposed = Index{1} << 22;

// The whole models of segments [cv.first, cv.last) as the segment runner
// fits them.
struct WholeModels {
    WholeModels(const ModelCv& given, int first, int last, Index widest_, int lanes_)
        : cv(given), widest(widest_), lanes(lanes_)
    {
        cv.first = first;
        cv.last = last;
    }
    ModelCv cv;
    Index widest;
    int lanes;
    bool x_finite = false;
    Index room = 0;        // doubles per worker: the lanes' work space, then
    Index work_room = 0;   // room for the models handed back, half the lanes'
    Index state_room = 0;  // of state_room each
    double* block = nullptr;
    // The column means of every segment's remaining rows, formed by the
    // workers together, a block of mean_lanes segments at a time, before
    // any model starts (null: each model's start forms its own).
    double* means = nullptr;
    double* xt = nullptr;  // X's rows, or null
    ModelMeans mean_sweep = nullptr;
    int mean_lanes = 0;
    Index mean_blocks = 0;
    std::atomic<Index> mean_next{0};
    std::atomic<Index> mean_done{0};
    const std::atomic<bool>* stop = nullptr;
    // The next segment for the workers to take.
    std::atomic<Index> next{0};
    // Workers still fitting; once a worker has none left to fit, it helps
    // the others with their products until `closing`.
    std::atomic<int> fitting{0};
    std::atomic<bool> closing{false};
    Crew crew;
    bool share = false;

    void set_up(const SegmentCall& call)
    {
        const Index n = cv.problem.n, p = cv.problem.cols();
        stop = call.stop;
        x_finite = kernels::all_finite(cv.problem.X, n * p);
        work_room = model_workspace(lanes, cv, widest);
        state_room = model_state_doubles(cv, widest);
        room = work_room + lanes / 2 * state_room;
        mean_sweep = model_means(mean_lanes);
        room = std::max(room, model_means_doubles(mean_lanes, widest));
        const Index segs = cv.last - cv.first;
        if (cv.problem.prep.center && p > 0) {
            // Without the room, each start forms its own: the same numbers.
            means = call.blocks.take<double>(segs * p);
            if (means) mean_blocks = (segs + mean_lanes - 1) / mean_lanes;
        }
        next.store(cv.first, std::memory_order_relaxed);
        share = n * p >= kCrewWorth;
        cv.finished = call.finished;
        cv.xmean = means;
        if (x_finite && p > 0 && n * p <= kMostTransposed) {
            // Without the room, a model alone takes the lanes' products: the
            // same numbers.
            xt = call.blocks.take<double>(n * p);
            if (xt)
                for (Index j = 0; j < p; ++j)
                    for (Index i = 0; i < n; ++i) xt[i * p + j] = cv.problem.X[i + j * n];
        }
        cv.Xt = xt;
    }

    bool take_workers(CallBlocks& blocks, int count)
    {
        block = blocks.take<double>(room * count);
        return block != nullptr;
    }

    bool fall_back(CallBlocks&) { return false; }

    void starting(int workers) { fitting.store(workers, std::memory_order_relaxed); }

    // Fewer threads than asked for: the ones there take every segment, and
    // the crew closes once they have all stopped fitting.
    void short_by(int missing)
    {
        if (fitting.fetch_sub(missing, std::memory_order_acq_rel) == missing)
            closing.store(true, std::memory_order_release);
    }

    void fit(const SegmentWorker& at)
    {
        double* space = block + at.w * room;
        if (!at.stop) {
            form_means(space, at.check, false);
            SegmentRange range{cv.first, cv.last};
            fit_models(segments_of(range), at.check, nullptr, space);
            return;
        }
        form_means(space, at.check, true);
        fit_models(FitSource{take_next, this}, at.check, share ? &crew : nullptr, space);
    }

    void worker_ended(bool stopped)
    {
        if (fitting.fetch_sub(1, std::memory_order_acq_rel) == 1)
            closing.store(true, std::memory_order_release);
        else if (share && !stopped)
            crew.help_until(closing);
    }

    // The crew disbands.
    void stopping() { closing.store(true, std::memory_order_release); }

    static Index take_next(void* data)
    {
        WholeModels& call = *static_cast<WholeModels*>(data);
        if (call.stop->load(std::memory_order_relaxed)) return -1;
        const Index s = call.next.fetch_add(1, std::memory_order_relaxed);
        return s < call.cv.last ? s : -1;
    }

    // Blocks of segments' column means until none is left to take, then a
    // wait (on workers only) for the ones others took.  `check` runs between
    // blocks.
    void form_means(double* space, const PassCheck* check, bool wait)
    {
        const Index p = cv.problem.cols();
        for (;;) {
            const Index b = mean_next.fetch_add(1, std::memory_order_relaxed);
            if (b >= mean_blocks) break;
            const Index s0 = cv.first + b * mean_lanes;
            const int count = static_cast<int>(std::min<Index>(mean_lanes, cv.last - s0));
            mean_sweep(cv, widest, static_cast<int>(s0), count, space,
                       means + (s0 - cv.first) * p);
            mean_done.fetch_add(1, std::memory_order_release);
            if (check) check->check(check->data);
        }
        while (wait && mean_done.load(std::memory_order_acquire) < mean_blocks) {
            if (check) check->check(check->data);
            std::this_thread::yield();
        }
    }

    // The widest lanes on `source`, then narrower ones on the models they
    // hand back, until every model is complete.  `space` holds the call's
    // room.
    void fit_models(FitSource source, const PassCheck* check, Crew* team, double* space) const
    {
        int width = lanes;
        ModelState states[kMostLanes / 2];
        double* packed = space + work_room;
        for (int i = 0; i < width / 2; ++i) states[i].data = packed + i * state_room;
        int handed = 0;
        const int narrowest = narrowest_model_lanes();
        ModelControl control{check, team, width > narrowest ? states : nullptr, &handed};
        bool back = model_run(width)(cv, widest, x_finite, source, nullptr, 0, control, space);
        while (back) {
            width /= 2;
            if (width <= narrowest) control.handed = nullptr;
            back = model_run(width)(cv, widest, x_finite, source, states, handed, control, space);
        }
    }
};

}  // namespace

bool cross_validate_models(const ModelCv& cv, int threads)
{
    if (cv.problem.n <= 0 || cv.problem.q < 1 || cv.problem.ncomp <= 0) return true;
    const int first = std::max(cv.first, 0), last = std::min(cv.last, cv.problem.segments.count);
    if (first >= last) return true;
    Index widest = 1;
    for (int s = first; s < last; ++s)
        widest = std::max<Index>(widest, cv.problem.segments.start[s + 1] - cv.problem.segments.start[s]);
    const int workers = std::max(1, std::min({threads, last - first, kMostThreads}));
    // As many lanes as keep every worker's lanes busy most of the time.
    int lanes = widest_lanes();
    while (lanes > narrowest_model_lanes() && last - first < lanes * workers) lanes /= 2;
    return run_segment_call<WholeModels>(workers, cv.progress, cv, first, last, widest, lanes);
}

}  // namespace quorvex::pls
