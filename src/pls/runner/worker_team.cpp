// The worker team: one component's cross-validation with work space from
// the heap, on the calling thread or on worker threads.  The fits of different segments share
// nothing but the read-only data, and each fit is the same whichever lanes
// and thread carry it, so the results do not depend on the threads.
//
// Workers take segments from one shared counter as their lanes free up, so
// no lane waits for a slower neighbour while segments are left.  Once the
// counter is dry, the fits still running are spread out: a worker whose
// lanes are at most half busy, or who has two fits or more while another
// worker has none, hands them in to be shared out again, each worker taking
// its part in lanes no wider than it needs, so that the slow tail runs on
// as many cores as it has fits, at less cost per pass.  Workers left with
// nothing help with the products of the fits still running (the crew).
//
// The team is a fitter of the segment runner (segment_runner.h), which owns
// its call: the work space, the threads, the calling thread's checks while
// they run, the stop should the host leave, and the frees.  The calling
// thread fits no segment while workers run: the caller's own work posts the
// stages, runs its job beside the workers and waits for each stage, with
// the runner's check every few milliseconds all the while.
#include "host/strict_fp.h"
#include "host/interrupt_guard.h"
#include "pls/components/component_loop.h"
#include "pls/engine.h"
#include "pls/lanes/lane_entry.h"
#include "pls/runner/call_blocks.h"
#include "pls/runner/crew.h"
#include "pls/runner/segment_runner.h"
#include "pls/runner/thread_limits.h"
#include "pls/runner/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace quorvex::pls {
namespace {

using Index = std::ptrdiff_t;

struct SharedSegments {
    std::atomic<Index> next;
    Index last;
};

Index take_shared(void* state)
{
    SharedSegments& s = *static_cast<SharedSegments*>(state);
    const Index i = s.next.fetch_add(1, std::memory_order_relaxed);
    return i < s.last ? i : -1;
}

// One worker's memory: the widest lanes' work space and room for the fits
// it hands back, one per lane.
struct WorkerSpace {
    double* lanes;
    FitState* handed;
};

// Doubles of one fit handed back: its u and wold.
Index fit_doubles(const CvProblem& P) { return P.problem->n + (P.problem->cols()); }

Index worker_doubles(const CvProblem& P, int lanes)
{
    return lane_workspace(lanes, P) + lanes * fit_doubles(P);
}

// Points `count` fit states at consecutive room from `room` on.
void give_room(const CvProblem& P, FitState* states, int count, double* room)
{
    for (int i = 0; i < count; ++i) {
        states[i].u = room + i * fit_doubles(P);
        states[i].wold = states[i].u + P.problem->n;
    }
}

// Carves worker w's block out of `block`.
WorkerSpace carve_worker(const CvProblem& P, int lanes, double* block, FitState* states,
                         int w)
{
    double* base = block + w * worker_doubles(P, lanes);
    WorkerSpace s{base, states + w * lanes};
    give_room(P, s.handed, lanes, base + lane_workspace(lanes, P));
    return s;
}

// The fewest lanes, of those the runs offer, that hold `fits` fits.
int lanes_for(int fits, int widest)
{
    int lanes = 2;
    while (lanes < fits && lanes < widest) lanes *= 2;
    return lanes;
}

// Runs the widest lanes on `source`, then narrower ones on whatever they
// hand back, until every fit is finished or the control stops the run.
// Narrower lanes never cost more per pass, down to the two of the narrowest
// run: fewer registers per set where the lanes fill several, and, on
// processors that split a wide register's operation in two halves (as some
// with AVX2 do), half the work with a register half as wide.
void fit_all(const CvProblem& P, FitSource source, int lanes, const WorkerSpace& space,
             bool (*pass_done)(void*), void* data)
{
    int handed = 0;
    LaneControl control{pass_done, data, lanes > 2 ? space.handed : nullptr, &handed, nullptr,
                        nullptr};
    RunEnd end = lane_run(lanes)(P, source, nullptr, 0, control, space.lanes);
    while (end == RunEnd::handed_back) {
        lanes /= 2;
        if (lanes <= 2) control.handed = nullptr;
        end = lane_run(lanes)(P, source, space.handed, handed, control, space.lanes);
    }
}

// The lanes' check between passes on the calling thread alone: the
// runner's, which never stops the run (the host leaves by itself).
bool check_pass(void* data)
{
    const PassCheck& c = *static_cast<const PassCheck*>(data);
    c.check(c.data);
    return false;
}

// A worker's lanes stop once the call does.
bool stop_raised(void* data)
{
    return static_cast<const std::atomic<bool>*>(data)->load(std::memory_order_relaxed);
}

// Once a stage's segments run out, its fits still running are spread out
// among the workers: a worker left with nothing to do waits here, and a
// worker with two fits or more hands them all in at its next pass, to be
// shared out again, each taking its part in lanes no wider than it needs.
// Fits move by their states (whose rooms swap places with the pool's),
// never by copies.
struct TailPool {
    std::mutex mutex;  // also over the stages' bookkeeping
    std::condition_variable stage_ended;
    FitState* fits = nullptr;  // room for every lane of every worker
    int count = 0;             // fits waiting
    std::atomic<int> idle{0};  // workers with nothing to do
    int staying = 0;           // of them, those kept for an earlier stage's last fits
    // Raised by every hand-in, post and end of a stage, for the idle
    // workers to look again.
    std::atomic<int> news{0};
};

// One stage: its problem, its segment counter, the fits not yet ended and
// the workers running its fits (under the pool's mutex).  Its slot is free
// again once both are zero.
struct Stage {
    CvProblem problem;
    SharedSegments shared;
    std::atomic<Index> unfinished{0};
    long number = 0;  // in the order of posting
    bool open = false;
    int runners = 0;
};

// The one stage of a call that cross-validates one range of segments, and
// the caller's job that runs beside its fits.
struct SingleStage {
    const CvProblem* problem;
    Index first, last;
    const CallerJob* job;  // may be null
};

}  // namespace

// The per-component schemes' team: what its workers share, the stages the
// caller posts and the caller's work.
struct Team {
    Team(const CvProblem& shape_, int lanes_, FitTally* tally_, const TeamWork& work_,
         const SingleStage* alone_, bool* ran_)
        : shape(shape_), lanes(lanes_), tally(tally_), work(work_), alone(alone_), ran(ran_)
    {
    }
    // Raised by the runner when the host leaves: the lanes stop.
    const std::atomic<bool>* stop = nullptr;
    // The calling thread's checks, while the caller's work runs.
    const SegmentCaller* side = nullptr;
    // Raised when the team ends or stops: the crew disbands and idle
    // workers leave.
    std::atomic<bool> closing{false};
    TailPool tail;
    CvProblem shape;  // what every stage's problem looks like
    Stage stages[2];
    long posted = 0;
    Crew crew;
    int lanes;
    double* block = nullptr;
    FitState* states = nullptr;
    int workers = 0;  // asked for; set before any starts
    FitTally* tally;  // may be null
    TeamWork work;
    // The calling thread's fits should no worker start (null: the caller's
    // work needs a team, and nothing runs without one).
    const SingleStage* alone;
    bool* ran;  // raised once the caller's work, or the fits alone, ran
};

namespace {

// The team as the segment runner's fitter, of a type of this file's own, so
// that nothing the thread library makes of it is exported.
struct TeamFits : Team {
    using Team::Team;

    void set_up(const SegmentCall& call) { stop = call.stop; }

    // Each worker's block, then the pool's room for as many fits as all
    // their lanes hold; for the calling thread alone, its lanes' block.
    bool take_workers(CallBlocks& blocks, int count)
    {
        const CvProblem& P = shape;
        if (count < 2) {
            if (!alone) return false;
            block = blocks.take<double>(worker_doubles(P, lanes));
            states = blocks.take<FitState>(lanes);
            return block && states;
        }
        const Index held = Index{count} * lanes;
        block = blocks.take<double>(worker_doubles(P, lanes) * count + held * fit_doubles(P));
        states = blocks.take<FitState>(2 * held);
        if (!block || !states) return false;
        tail.fits = states + held;
        give_room(P, tail.fits, static_cast<int>(held), block + worker_doubles(P, lanes) * count);
        return true;
    }
    bool fall_back(CallBlocks&) { return false; }
    void starting(int count) { workers = count; }
    // Should fewer threads start than asked for, the ones there take every
    // segment.
    void short_by(int) {}
    void worker_ended(bool) {}
    void stopping() { closing.store(true, std::memory_order_release); }

    void fit(const SegmentWorker& at)
    {
        if (at.stop)
            work_as(at.w);
        else if (alone)
            fit_alone(at);
    }

    // The caller's work, then the workers may leave.
    void beside(const SegmentCaller& at)
    {
        side = &at;
        work.run(work.data, *this);
        side = nullptr;
        *ran = true;
        closing.store(true, std::memory_order_release);
    }

private:
    void work_as(int w);
    void fit_alone(const SegmentWorker& at);
};

struct Task {
    int slot;    // -1: leave
    int resume;  // fits taken from the pool; 0: a fresh run on the stage's segments
};

// The next work of a worker with nothing in hand (the pool's mutex held):
// fits from the pool, of one stage; else the segments of the oldest stage
// that has some left; else it helps the crew until there is news.
Task next_task(Team& team, FitState* fits, std::unique_lock<std::mutex>& lock)
{
    TailPool& pool = team.tail;
    for (;;) {
        if (team.closing.load(std::memory_order_acquire)) return {-1, 0};
        if (pool.count > 0) {
            const int slot = pool.fits[pool.count - 1].stage;
            int same = 0;
            while (same < pool.count && pool.fits[pool.count - 1 - same].stage == slot) ++same;
            const int others = pool.idle.load(std::memory_order_relaxed);
            const int share = std::min((same + others) / (others + 1), team.lanes);
            for (int i = 0; i < share; ++i) std::swap(fits[i], pool.fits[--pool.count]);
            ++team.stages[slot].runners;
            return {slot, share};
        }
        int best = -1;
        for (int s = 0; s < 2; ++s) {
            const Stage& st = team.stages[s];
            if (!st.open || st.shared.next.load(std::memory_order_relaxed) >= st.shared.last)
                continue;
            if (best < 0 || st.number < team.stages[best].number) best = s;
        }
        // While the last fits of an earlier stage still run, a few workers
        // stay with them (sharing their products, or taking them up when
        // they are handed in) before the next stage's segments: its slowest
        // fit would otherwise run alone to the end.
        bool tail = false;
        if (best >= 0)
            for (int s = 0; s < 2; ++s) {
                const Stage& st = team.stages[s];
                tail = tail || (st.open && s != best && st.number < team.stages[best].number &&
                                st.runners > 0);
            }
        // A quarter of the workers at most (4 of 15): enough for a crew that
        // keeps its slices of X in cache, few enough to leave the next
        // stage most of them.
        if (best >= 0 && !(tail && pool.staying < (team.workers + 1) / 4)) {
            ++team.stages[best].runners;
            return {best, 0};
        }
        const bool staying = best >= 0;
        if (staying) ++pool.staying;
        const int seen = pool.news.load(std::memory_order_relaxed);
        pool.idle.fetch_add(1, std::memory_order_relaxed);
        lock.unlock();
        team.crew.help_until(team.closing, &pool.news, seen);
        lock.lock();
        pool.idle.fetch_sub(1, std::memory_order_relaxed);
        if (staying) --pool.staying;
    }
}

// One worker's fits, stage after stage, until the team closes or stops.
void TeamFits::work_as(int w)
{
    const WorkerSpace space = carve_worker(shape, lanes, block, states, w);
    int handed = 0;
    std::unique_lock<std::mutex> lock(tail.mutex);
    for (;;) {
        const Task task = next_task(*this, space.handed, lock);
        if (task.slot < 0) break;
        lock.unlock();
        Stage& st = stages[task.slot];
        const LaneControl control{stop_raised,
                                  const_cast<void*>(static_cast<const void*>(stop)),
                                  space.handed,
                                  &handed,
                                  &crew,
                                  &tail.idle};
        const int width = task.resume > 0 ? lanes_for(task.resume, lanes) : lanes;
        const FitSource source{take_shared, &st.shared};
        const RunEnd end =
            lane_run(width)(st.problem, source, space.handed, task.resume, control, space.lanes);
        lock.lock();
        if (end == RunEnd::handed_back) {
            for (int i = 0; i < handed; ++i) {
                space.handed[i].stage = task.slot;
                std::swap(space.handed[i], tail.fits[tail.count++]);
            }
            tail.news.fetch_add(1, std::memory_order_release);
        }
        if (--st.runners == 0 && st.unfinished.load(std::memory_order_acquire) == 0) {
            tail.stage_ended.notify_all();
            tail.news.fetch_add(1, std::memory_order_release);
        }
        if (end == RunEnd::stopped) break;
    }
}

// No worker started: the caller's job, then every fit, on the calling
// thread with the runner's checks.  Not noexcept: the host's check leaves
// through here, by a longjmp in R and by an exception in a host that
// throws, after the runner has stopped and freed the call.
void TeamFits::fit_alone(const SegmentWorker& at)
{
    const Index first = alone->first, last = alone->last;
    // The fits count themselves out for the tally only.
    std::atomic<Index> unfinished{last - first};
    CvProblem P = *alone->problem;
    if (tally) P.unfinished = &unfinished;
    if (alone->job) alone->job->run(alone->job->data, at.every_pass);
    const WorkerSpace space = carve_worker(P, lanes, block, states, 0);
    SegmentRange range{first, last};
    PassCheck check = *at.check;
    if (tally) tally->open_stage(0, last - first, &unfinished);
    fit_all(P, segments_of(range), lanes, space, check_pass, &check);
    if (tally) tally->close_stage(0);
    *ran = true;
}

// As many workers as pay for `fits` fits: beyond one per set of lanes they
// help the others with their products once the segments run out, which is
// worth it only for an X large enough.
int team_workers(const CvProblem& P, Index fits, int threads, int lanes)
{
    const Index sets = (fits + lanes - 1) / lanes;
    int workers = std::min(threads, kMostThreads);
    if (sets <= 1 && P.problem->n * Index{P.problem->p} < kCrewWorth) workers = 1;
    return std::max(workers, 1);
}

void run_single_stage(void* data, Team& team)
{
    const SingleStage& s = *static_cast<const SingleStage*>(data);
    post_stage(&team, 0, *s.problem, s.first, s.last);
    if (s.job) run_beside(&team, *s.job);
    wait_stage(&team, 0);
}

}  // namespace

bool run_team(const CvProblem& shape, Index fits, int threads, const CallCleanUp* caller,
              FitTally* tally, const TeamWork& work)
{
    const int lanes = widest_lanes();
    const int workers = team_workers(shape, fits, threads, lanes);
    if (workers <= 1) return false;
    bool ran = false;
    const SingleStage* alone = nullptr;
    const SegmentRun run{workers, nullptr, tally, caller};
    return run_segment_call<TeamFits>(run, shape, lanes, tally, work, alone, &ran) && ran;
}

void post_stage(Team* team, int slot, const CvProblem& P, Index first, Index last)
{
    Stage& st = team->stages[slot];
    std::lock_guard<std::mutex> lock(team->tail.mutex);
    st.problem = P;
    st.problem.unfinished = &st.unfinished;
    st.unfinished.store(last > first ? last - first : 0, std::memory_order_relaxed);
    st.shared.next.store(first, std::memory_order_relaxed);
    st.shared.last = last;
    st.number = ++team->posted;
    st.open = true;
    team->tail.news.fetch_add(1, std::memory_order_release);
    if (team->tally) team->tally->open_stage(slot, last > first ? last - first : 0, &st.unfinished);
}

void run_beside(Team* team, const CallerJob& job) { job.run(job.data, &team->side->passes); }

void check_beside(Team* team) { team->side->check(); }

void stop_team(Team* team)
{
    const SegmentCaller& side = *team->side;
    side.stop(side.call);
}

void wait_stage(Team* team, int slot)
{
    Stage& st = team->stages[slot];
    // Closed under the pool's mutex, in the same hold that saw it end.
    const auto ended = [team, &st, slot] {
        if (st.runners != 0 || st.unfinished.load(std::memory_order_acquire) != 0) return false;
        st.open = false;
        if (team->tally) team->tally->close_stage(slot);
        return true;
    };
    WorkerPool::wait_until(team->tail.mutex, team->tail.stage_ended, kCheckEvery, ended,
                           [team] { check_beside(team); });
}

bool cross_validate_segments(const CvProblem& P, Index first, Index last, int threads,
                             const CallCleanUp* caller, const CallerJob* job, FitTally* tally)
{
    if (first >= last || P.problem->n <= 0 || P.problem->q < 1) {
        if (job) job->run(job->data, nullptr);
        return true;
    }
    const int lanes = widest_lanes();
    SingleStage stage{&P, first, last, job};
    const TeamWork work{run_single_stage, &stage};
    bool ran = false;
    const SegmentRun run{team_workers(P, last - first, threads, lanes), nullptr, tally, caller};
    if (run_segment_call<TeamFits>(run, P, lanes, tally, work, &stage, &ran)) return true;
    // No memory: the job alone, as it checks on its own.
    if (job) job->run(job->data, nullptr);
    return false;
}

}  // namespace quorvex::pls
