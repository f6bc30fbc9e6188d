// Leave-one-out cross-validation on several threads.  The fits of different
// rows share nothing but the read-only X and Y, and each row's fit is the
// same whichever thread runs it, so the results do not depend on the
// threads or on how the rows are dealt out.
//
// The host's interrupt check may only run on the calling thread and may
// never return.  So the rows go in rounds: a round starts its workers, the
// workers take rows from a shared counter until the round's rows are gone,
// all are joined, their workspace freed, and only then, with nothing alive,
// does the calling thread check for an interrupt before the next round.
#include "host/strict_fp.h"
#include "host/export.h"
#include "host/host_services.h"
#include "pls/engine.h"
#include "pls/lane_entry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <new>
#include <thread>

namespace quorvex::pls {
namespace {

using Index = std::ptrdiff_t;
using Clock = std::chrono::steady_clock;

// More workers than this are not started, whatever the caller asks.
constexpr int kMostThreads = 256;
// Rounds are sized to last about this long, so that an interrupt waits for
// no more than a few of them.
constexpr double kRoundSeconds = 0.06;

struct SharedRows {
    std::atomic<Index> next;
    Index last;
};

Index take_shared(void* state)
{
    SharedRows& rows = *static_cast<SharedRows*>(state);
    const Index i = rows.next.fetch_add(1, std::memory_order_relaxed);
    return i < rows.last ? i : -1;
}

struct Problem {
    const double* X;
    const double* Y;
    int n, p, q;
    double *wcv, *woldcv, *dwcv, *tcv, *ucv, *ccv, *yhcv, *E;
};

// Fits rows [first, last) on up to `threads` threads (the calling one among
// them) and returns once every worker has been joined and the workspace
// freed; nothing it creates outlives it.  False if not even one workspace
// could be had.  (No standard containers here: their instantiations would
// be exported with the library's routines.)
bool run_round(const Problem& f, Index first, Index last, int threads, int lanes) noexcept
{
    const Index rows = last - first;
    int workers = static_cast<int>(std::min<Index>(threads, (rows + lanes - 1) / lanes));
    const Index size = lane_workspace(lanes, f.n, f.p, f.q);
    double* space = nullptr;
    for (; workers >= 1; workers /= 2) {
        space = new (std::nothrow) double[static_cast<std::size_t>(size * workers)];
        if (space) break;
    }
    if (!space) return false;

    SharedRows shared;
    shared.next.store(first, std::memory_order_relaxed);
    shared.last = last;
    const RowSource source{take_shared, &shared};
    const LaneRun run = lane_run(lanes);
    auto work = [&](int w) {
        run(f.X, f.Y, f.n, f.p, f.q, source, false, space + w * size, f.wcv, f.woldcv, f.dwcv,
            f.tcv, f.ucv, f.ccv, f.yhcv, f.E);
    };
    std::thread pool[kMostThreads];
    int started = 1;
    try {
        for (; started < workers; ++started) pool[started] = std::thread(work, started);
    } catch (...) {
        // Fewer threads than asked for: the ones there take every row.
    }
    work(0);
    for (int w = 1; w < started; ++w) pool[w].join();
    delete[] space;
    return true;
}

}  // namespace

void cross_validate_threads(const double* X, const double* Y, int n, int p, int q,
                            double* wcv, double* woldcv, double* dwcv, double* tcv, double* ucv,
                            double* ccv, double* yhcv, double* E, int threads,
                            std::ptrdiff_t* pace)
{
    if (n <= 0 || q < 1) return;
    if (threads <= 1) {
        cross_validate(X, Y, n, p, q, wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv, E);
        return;
    }
    threads = std::min(threads, kMostThreads);
    const Problem f{X, Y, n, p, q, wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv, E};
    // Rows per worker and round: one set of lanes at first, so that the first
    // round lasts no longer than the slowest of those fits (or what the
    // caller's previous call settled on), then whatever the last round's time
    // says will take kRoundSeconds.
    // Each worker runs as many fits side by side as the processor allows.
    const int lanes = widest_lanes();
    Index per_worker = (pace && *pace > 0) ? *pace : lanes;
    for (Index done = 0; done < n;) {
        const Index last = std::min<Index>(n, done + per_worker * threads);
        const Clock::time_point start = Clock::now();
        if (!run_round(f, done, last, threads, lanes)) {
            // No memory for a worker: the one-thread routine needs none.
            cross_validate(X, Y, n, p, q, wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv, E);
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Only a full round says how long a full round takes.
        if (last - done == per_worker * threads) {
            double scale = seconds > 0 ? kRoundSeconds / seconds : 8.0;
            scale = std::min(8.0, std::max(0.5, scale));
            per_worker = std::max<Index>(lanes, static_cast<Index>(per_worker * scale));
            per_worker = std::min<Index>(per_worker, n);
        }
        done = last;
        if (done < n) R_CheckUserInterrupt();
    }
    if (pace) *pace = per_worker;
}

}  // namespace quorvex::pls

extern "C" QUORVEX_API void bouclenp(const double* X, const double* Y, const int* n,
                                     const int* p, const int* q, double* wcv, double* woldcv,
                                     double* dwcv, double* tcv, double* ucv, double* ccv,
                                     double* yhcv, double* E, const int* threads)
{
    quorvex::pls::cross_validate_threads(X, Y, *n, *p, *q, wcv, woldcv, dwcv, tcv, ucv, ccv,
                                         yhcv, E, *threads, nullptr);
}
