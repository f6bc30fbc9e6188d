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
// The host's interrupt check may only run on the calling thread and may
// never return.  So the calling thread fits no segment while workers run:
// it runs the caller's own job, if any, then waits for them, and runs the
// check every few milliseconds all the while; should the host leave, the
// clean-up raises a stop flag that the workers see between passes, joins
// them and frees every block before the host goes on.
#include "host/strict_fp.h"
#include "host/interrupt_guard.h"
#include "pls/components/component_loop.h"
#include "pls/engine.h"
#include "pls/lanes/lane_entry.h"
#include "pls/runner/call_blocks.h"
#include "pls/runner/crew.h"
#include "pls/runner/thread_limits.h"
#include "pls/runner/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace quorvex::pls {
namespace {

using Index = std::ptrdiff_t;
using Clock = std::chrono::steady_clock;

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

// The calling thread alone: the host's check, guarded and a few milliseconds
// apart, between passes.
struct Alone {
    Clock::time_point last_check;
    CallBlocks* blocks;
    const CallCleanUp* caller;
    FitTally* tally;  // may be null
};

void free_alone(void* data)
{
    Alone& a = *static_cast<Alone*>(data);
    a.blocks->free_all();
    if (a.caller) a.caller->run(a.caller->data);
}

bool alone_pass_done(void* data)
{
    Alone& a = *static_cast<Alone*>(data);
    const Clock::time_point now = Clock::now();
    if (now - a.last_check < kCheckEvery) return false;
    a.last_check = now;
    host::check_interrupt_guarded(free_alone, data);
    if (a.tally) a.tally->tell(free_alone, data);
    return false;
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
    FitState* fits;  // room for every lane of every worker
    int count;       // fits waiting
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

// What a worker starts from, of a type of this file's own, so that nothing
// the thread library makes of it is exported.
struct Start {
    Team* team;
};

}  // namespace

struct Team {
    // The workers; their `stop` is raised when the host leaves.
    WorkerPool threads;
    Start start{this};
    // Raised when the team ends or stops: the crew disbands and idle
    // workers leave.
    std::atomic<bool> closing{false};
    TailPool tail;
    CvProblem shape;  // what every stage's problem looks like
    Stage stages[2];
    long posted = 0;
    Crew crew;
    int lanes = 0;
    CallBlocks blocks;
    double* block = nullptr;
    FitState* states = nullptr;
    int workers = 0;  // asked for; set before any starts
    const CallCleanUp* caller = nullptr;
    FitTally* tally = nullptr;
    // When the calling thread last ran the host's check.
    Clock::time_point last_check;
};

namespace {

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

void work(Start* start, int w)
{
    Team* team = start->team;
    const WorkerSpace space = carve_worker(team->shape, team->lanes, team->block, team->states, w);
    TailPool& pool = team->tail;
    int handed = 0;
    std::unique_lock<std::mutex> lock(pool.mutex);
    for (;;) {
        const Task task = next_task(*team, space.handed, lock);
        if (task.slot < 0) break;
        lock.unlock();
        Stage& st = team->stages[task.slot];
        const LaneControl control{WorkerPool::stopped, &team->threads, space.handed, &handed,
                                  &team->crew, &pool.idle};
        const int lanes = task.resume > 0 ? lanes_for(task.resume, team->lanes) : team->lanes;
        const FitSource source{take_shared, &st.shared};
        const RunEnd end =
            lane_run(lanes)(st.problem, source, space.handed, task.resume, control, space.lanes);
        lock.lock();
        if (end == RunEnd::handed_back) {
            for (int i = 0; i < handed; ++i) {
                space.handed[i].stage = task.slot;
                std::swap(space.handed[i], pool.fits[pool.count++]);
            }
            pool.news.fetch_add(1, std::memory_order_release);
        }
        if (--st.runners == 0 && st.unfinished.load(std::memory_order_acquire) == 0) {
            pool.stage_ended.notify_all();
            pool.news.fetch_add(1, std::memory_order_release);
        }
        if (end == RunEnd::stopped) break;
    }
    lock.unlock();
    team->threads.ended();
}

void join_team(Team& team)
{
    team.threads.join();
    team.blocks.free_all();
    team.block = nullptr;
    team.states = nullptr;
}

void free_team(Team* team)
{
    delete_call_state(team);
}

}  // namespace

void stop_team(void* data)
{
    Team& team = *static_cast<Team*>(data);
    team.threads.stop.store(true, std::memory_order_relaxed);
    team.closing.store(true, std::memory_order_release);
    join_team(team);
    const CallCleanUp* caller = team.caller;
    free_team(&team);
    if (caller) caller->run(caller->data);
}

namespace {

// The host's check and then the progress report; should the host leave
// from either, the team stops first.
void check_and_tell(Team& team)
{
    host::check_interrupt_guarded(stop_team, &team);
    if (team.tally) team.tally->tell(stop_team, &team);
}

// Between the passes of the calling thread's own job: the host's check, a
// few milliseconds apart.
void team_check(void* data)
{
    Team& team = *static_cast<Team*>(data);
    const Clock::time_point now = Clock::now();
    if (now - team.last_check < kCheckEvery) return;
    team.last_check = now;
    check_and_tell(team);
}

// Not noexcept: the host's check leaves through here, by a longjmp in R and
// by an exception in a host that throws, after free_alone has run.
bool run_alone(const CvProblem& problem, Index first, Index last, int lanes,
               const CallCleanUp* caller, const CallerJob* job, FitTally* tally)
{
    // The fits count themselves out for the tally only.
    std::atomic<Index> unfinished{last - first};
    CvProblem P = problem;
    if (tally) P.unfinished = &unfinished;
    if (job) job->run(job->data, nullptr);
    CallBlocks blocks;
    double* block = blocks.take<double>(worker_doubles(P, lanes));
    FitState* states = blocks.take<FitState>(lanes);
    if (!block || !states) {
        blocks.free_all();
        return false;
    }
    Alone alone{Clock::now(), &blocks, caller, tally};
    const WorkerSpace space = carve_worker(P, lanes, block, states, 0);
    SegmentRange range{first, last};
    if (tally) tally->open_stage(0, last - first, &unfinished);
    fit_all(P, segments_of(range), lanes, space, alone_pass_done, &alone);
    if (tally) tally->close_stage(0);
    blocks.free_all();
    return true;
}

}  // namespace

Team* start_team(const CvProblem& P, Index fits, int threads, const CallCleanUp* caller,
                 FitTally* tally)
{
    const int lanes = widest_lanes();
    // Workers beyond one per set of lanes help the others with their
    // products once the segments run out.
    const Index sets = (fits + lanes - 1) / lanes;
    int workers = std::min(threads, kMostThreads);
    if (sets <= 1 && P.problem->n * Index{P.problem->p} < kCrewWorth) workers = 1;
    if (workers <= 1) return nullptr;

    // The team lives on the heap, so that a clean-up after the host leaves
    // finds it whole; the frames in between hold nothing to destroy.
    Team* team = new_call_state<Team>();
    if (!team) return nullptr;
    team->lanes = lanes;
    team->caller = caller;
    team->tally = tally;
    team->shape = P;
    // Each worker's block, then the pool's room for as many fits as all
    // their lanes hold.
    for (; workers >= 2; workers /= 2) {
        const Index held = Index{workers} * lanes;
        team->block = team->blocks.take<double>(worker_doubles(P, lanes) * workers +
                                                held * fit_doubles(P));
        team->states = team->blocks.take<FitState>(2 * held);
        if (team->block && team->states) {
            team->tail.fits = team->states + held;
            give_room(P, team->tail.fits, static_cast<int>(held),
                      team->block + worker_doubles(P, lanes) * workers);
            break;
        }
        team->blocks.free_all();
        team->block = nullptr;
        team->states = nullptr;
    }
    if (!team->block) {
        join_team(*team);
        free_team(team);
        return nullptr;
    }
    team->tail.count = 0;
    team->workers = workers;
    team->last_check = Clock::now();
    // Should fewer threads start than asked for, the ones there take every
    // segment.
    if (team->threads.start(workers, work, &team->start) == 0) {
        join_team(*team);
        free_team(team);
        return nullptr;
    }
    return team;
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

void run_beside(Team* team, const CallerJob& job)
{
    const PassCheck check{team_check, team};
    job.run(job.data, &check);
}

void check_beside(Team* team)
{
    team->last_check = Clock::now();
    check_and_tell(*team);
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

void end_team(Team* team)
{
    team->closing.store(true, std::memory_order_release);
    join_team(*team);
    free_team(team);
}

bool cross_validate_segments(const CvProblem& P, Index first, Index last, int threads,
                             const CallCleanUp* caller, const CallerJob* job, FitTally* tally)
{
    if (first >= last || P.problem->n <= 0 || P.problem->q < 1) {
        if (job) job->run(job->data, nullptr);
        return true;
    }
    Team* team = start_team(P, last - first, threads, caller, tally);
    if (!team) return run_alone(P, first, last, widest_lanes(), caller, job, tally);
    post_stage(team, 0, P, first, last);
    if (job) run_beside(team, *job);
    wait_stage(team, 0);
    end_team(team);
    return true;
}

}  // namespace quorvex::pls
