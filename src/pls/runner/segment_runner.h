// The call lifecycle of every scheme that runs on a team of workers (the
// whole models, with or without missing cells, and the per-component
// schemes' team): the call's state on the heap, its work space planned and
// taken (fewer workers when memory is short), the WorkerPool started, the
// calling thread's wait with the host's check and the progress reports
// between waits, the stop should the host leave, and the frees.  A scheme
// is a fitter that says what its models need and fits them; the runner
// owns everything else, so that the lifecycle is written once.
//
// A fitter F is built in the call's state from the arguments given to
// run_segment_call() and offers:
//   void set_up(const SegmentCall& call)       shared blocks, before the workers'
//   bool take_workers(CallBlocks& blocks, int count)
//                                     every worker's block for `count` workers
//                                     (what it took is freed on false)
//   bool fall_back(CallBlocks& blocks) asks for less after no count fitted
//                                     (false: nothing less to ask for)
//   void starting(int workers)        just before the workers start
//   void short_by(int missing)        fewer threads than that started
//   void fit(const SegmentWorker& at) one worker's models (at.stop null: the
//                                     calling thread alone)
//   void worker_ended(bool stopped)   a worker's models are done or stopped
//   void stopping()                   the host is leaving: workers must end
// and, should its caller have work of its own while the workers run:
//   void beside(const SegmentCaller& at)
//                                     on the calling thread once the workers
//                                     have started (never when it fits
//                                     alone); the workers are waited for when
//                                     it returns, so it must let them end
#ifndef QUORVEX_SEGMENT_RUNNER_H
#define QUORVEX_SEGMENT_RUNNER_H

#include "host/interrupt_guard.h"
#include "pls/components/component_loop.h"
#include "pls/engine.h"
#include "pls/runner/call_blocks.h"
#include "pls/runner/thread_limits.h"
#include "pls/runner/worker_pool.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace quorvex::pls {

// What a fitter's set-up gets from the runner.
struct SegmentCall {
    CallBlocks& blocks;
    int workers;  // the most that may start
    // Raised by the workers between passes once the call stops.
    const std::atomic<bool>* stop;
    // Raised by one as each segment's model ends; told to the progress
    // report.
    std::atomic<std::ptrdiff_t>* finished;
};

// One worker, as its fitter sees it.
struct SegmentWorker {
    int w;
    const PassCheck* check;
    const std::atomic<bool>* stop;  // null on the calling thread alone
    // On the calling thread alone: the host's check and the progress
    // reports at once, for work of the caller's own that checks after
    // every pass (null on the workers).
    const PassCheck* every_pass = nullptr;
};

// What a fitter's beside() gets: the calling thread's checks while the
// workers run.
struct SegmentCaller {
    // Between the passes of the caller's own work: the host's check and the
    // progress report, a few milliseconds apart.
    PassCheck passes;
    // The host's check and the progress report, now.
    void (*check_now)(void* call);
    // What a report of the caller's own must run should the host leave from
    // it: the call stops and frees, then the caller's clean-up runs.
    void (*stop)(void* call);
    void* call;

    void check() const { check_now(call); }
};

// What a call reports and frees besides its fitter.
struct SegmentRun {
    int workers;                              // the most that may start
    const ModelProgress* progress = nullptr;  // told the segments ended
    FitTally* tally = nullptr;                // told beside every check
    // Run after the call's own clean-up should the host leave (null:
    // nothing of the caller's to free).
    const CallCleanUp* caller = nullptr;
};

namespace segment_runner {

using Clock = std::chrono::steady_clock;

template <typename F, typename = void>
struct WorksBeside : std::false_type {};
template <typename F>
struct WorksBeside<F, std::void_t<decltype(std::declval<F&>().beside(
                          std::declval<const SegmentCaller&>()))>> : std::true_type {};

template <typename F>
struct Call {
    template <typename... Args>
    explicit Call(const SegmentRun& run, Args&&... args)
        : fitter(std::forward<Args>(args)...),
          progress(run.progress),
          tally(run.tally),
          caller(run.caller)
    {
    }
    F fitter;
    CallBlocks blocks;
    WorkerPool pool;
    const ModelProgress* progress;
    FitTally* tally;
    const CallCleanUp* caller;
    Clock::time_point last_check{Clock::now()};
    // Segments whose models have ended, and when that was last told.
    std::atomic<std::ptrdiff_t> finished{0};
    std::ptrdiff_t told = 0;
    Clock::time_point last_told{last_check};
};

template <typename F>
void end_call(Call<F>* call)
{
    call->blocks.free_all();
    delete_call_state(call);
}

// Should the host leave its check: stop and join the workers, free the
// memory, then the caller's own clean-up.
template <typename F>
void stop_call(void* data)
{
    Call<F>* call = static_cast<Call<F>*>(data);
    const CallCleanUp* caller = call->caller;
    call->pool.stop.store(true, std::memory_order_relaxed);
    call->fitter.stopping();
    call->pool.join();
    end_call(call);
    if (caller) caller->run(caller->data);
}

// The caller's progress reports: the tally as it rates itself, the
// segments' count at most every tenth of a second and only when a segment
// has ended since; on the calling thread.
template <typename F>
void tell_progress(Call<F>& call, Clock::time_point now)
{
    if (call.tally) call.tally->tell(stop_call<F>, &call);
    const ModelProgress* progress = call.progress;
    if (!progress || now - call.last_told < kTellEvery) return;
    const std::ptrdiff_t done = call.finished.load(std::memory_order_relaxed);
    if (done == call.told) return;
    call.told = done;
    call.last_told = now;
    progress->report(progress->data, done, stop_call<F>, &call);
}

// On the calling thread alone: the host's check, a few milliseconds apart.
template <typename F>
void alone_check(void* data)
{
    Call<F>& call = *static_cast<Call<F>*>(data);
    const Clock::time_point now = Clock::now();
    if (now - call.last_check < kCheckEvery) return;
    call.last_check = now;
    host::check_interrupt_guarded(stop_call<F>, data);
    tell_progress(call, now);
}

// The host's check and the progress reports, at once.
template <typename F>
void check_now(void* data)
{
    Call<F>& call = *static_cast<Call<F>*>(data);
    call.last_check = Clock::now();
    host::check_interrupt_guarded(stop_call<F>, data);
    tell_progress(call, call.last_check);
}

template <typename F>
void work(Call<F>* call, int w)
{
    const PassCheck check{WorkerPool::check, &call->pool};
    bool stopped = false;
    try {
        call->fitter.fit(SegmentWorker{w, &check, &call->pool.stop});
    } catch (const WorkerPool::Stopped&) {
        stopped = true;
    }
    call->fitter.worker_ended(stopped);
    call->pool.ended();
}

template <typename F>
void short_by(Call<F>* call, int missing)
{
    call->fitter.short_by(missing);
}

}  // namespace segment_runner

// Runs fitter F, built from `args`, on up to run.workers workers (the
// calling thread alone for one, or when no thread starts).  False, with
// nothing written, when no memory could be had.
template <typename F, typename... Args>
bool run_segment_call(const SegmentRun& run, Args&&... args)
{
    using namespace segment_runner;
    int workers = run.workers;
    const ModelProgress* progress = run.progress;
    // The frames between here and the workers hold nothing to destroy.
    Call<F>* call = new_call_state<Call<F>>(run, std::forward<Args>(args)...);
    if (!call) return false;
    F& fitter = call->fitter;
    fitter.set_up(SegmentCall{call->blocks, workers, &call->pool.stop, &call->finished});
    // Fewer workers when memory is short, down to the calling thread alone.
    const int most = workers;
    for (;;) {
        workers = WorkerPool::most_that_fit(most, [call, &fitter](int count) {
            const int mark = call->blocks.held();
            if (fitter.take_workers(call->blocks, count)) return true;
            call->blocks.free_after(mark);
            return false;
        });
        if (workers > 0 || !fitter.fall_back(call->blocks)) break;
    }
    if (workers == 0) {
        end_call(call);
        return false;
    }
    fitter.starting(workers);
    if (call->pool.start(workers, work<F>, call, short_by<F>) == 0) {
        // The calling thread alone, with the host's check between passes.
        const PassCheck check{alone_check<F>, call};
        const PassCheck every_pass{check_now<F>, call};
        fitter.fit(SegmentWorker{0, &check, nullptr, &every_pass});
    } else {
        if constexpr (WorksBeside<F>::value) {
            const SegmentCaller at{PassCheck{alone_check<F>, call}, check_now<F>, stop_call<F>,
                                   call};
            fitter.beside(at);
        }
        call->pool.wait(kCheckEvery, [call] { check_now<F>(call); });
    }
    // The last count, so that the caller's tally ends at every segment.
    if (progress && call->finished.load(std::memory_order_relaxed) != call->told) {
        call->last_told = Clock::time_point{};
        tell_progress(*call, Clock::now());
    }
    end_call(call);
    return true;
}

// The same with the segments' count alone reported.
template <typename F, typename... Args>
bool run_segment_call(int workers, const ModelProgress* progress, Args&&... args)
{
    return run_segment_call<F>(SegmentRun{workers, progress}, std::forward<Args>(args)...);
}

}  // namespace quorvex::pls

#endif
