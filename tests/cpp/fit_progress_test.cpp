// The per-component schemes' progress report (fit_segments, which bouclef
// calls without one): told on the calling thread with counts that only grow
// and end at every left-out fit of every component fitted, whether the
// components run in turn or pipelined, on one thread or a team; the same
// bits as without it.  A report that leaves (as R does on an error in the
// function it calls) runs the clean-up it is given first: no worker is left
// fitting, no thread left behind, and a later call gives the undisturbed
// bits.  A host that leaves its interrupt check with a report told leaves
// the same way.
#include "counting_host.h"
#include "host_fixture.h"
#include "host_problem.h"
#include "pls/components/component_loop.h"
#include "pls/engine.h"
#include "quorvex.h"
#include "reference_nipals.h"
#include "segment_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quorvex::testing {
namespace {

using FitProgressTest = CountedHost;
using Clock = std::chrono::steady_clock;

struct Told {
    int component;
    std::ptrdiff_t fits;
};

// Thrown by a report that leaves.
struct ReportLeft {};

struct Tally {
    std::vector<Told> told;
    std::thread::id thread = std::this_thread::get_id();
    bool other_thread = false;
    int leave_at = 0;  // the report that leaves, counting from 1; 0 never
    std::ptrdiff_t leave_at_fits = -1;  // or the first told this count
};

void record(void* data, int component, std::ptrdiff_t fits, void (*clean_up)(void*),
            void* clean_data)
{
    Tally& t = *static_cast<Tally*>(data);
    t.told.push_back({component, fits});
    if (std::this_thread::get_id() != t.thread) t.other_thread = true;
    if (static_cast<int>(t.told.size()) == t.leave_at || fits == t.leave_at_fits) {
        clean_up(clean_data);
        throw ReportLeft{};
    }
}

void call_with_progress(BouclefArrays& a, const Folds& folds, int threads,
                        const pls::FitProgress* progress)
{
    const pls::InPlaceProblem problem = host_problem(
        a.X.data(), a.Y.data(), a.n, a.p, a.q, a.ncomp, a.nseg, a.segstart.data(),
        a.segrows.data(), folds.center, folds.scaled, folds.scaled ? folds.xfac.data() : nullptr);
    const pls::FitOutputs out{a.RSS.data(),   a.C.data(),         a.PRESS.data(),
                              a.Q2.data(),    a.P.data(),         a.W.data(),
                              a.T.data(),     a.U.data(),         a.start.data(),
                              a.fitpasses.data(), a.fitstatus.data(), a.cvpasses.data(),
                              a.cvstatus.data()};
    pls::fit_segments(problem, true, out, threads, progress);
}

::testing::AssertionResult same_outputs(const BouclefArrays& want, const BouclefArrays& got)
{
    const auto a = want.doubles(), b = got.doubles();
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!same_bits(a[k].second->values(), b[k].second->values()))
            return ::testing::AssertionFailure() << a[k].first << " differs";
    const auto ai = want.ints(), bi = got.ints();
    for (std::size_t k = 0; k < ai.size(); ++k)
        if (!same_ints(ai[k].second->values(), bi[k].second->values()))
            return ::testing::AssertionFailure() << ai[k].first << " differs";
    return ::testing::AssertionSuccess();
}

Vec xfac_for(int p, int nseg, std::uint64_t seed)
{
    Vec f = uniform_values(static_cast<Index>(p) * nseg, seed);
    for (double& x : f) x = 1.5 + x;  // in (0.5, 2.5)
    return f;
}

// Counts that grow with the components and end at every fit of the
// components fitted; 1 thread against 3 and 15 (in turn on a team and
// pipelined), centred and scaled per segment or not.
TEST_F(FitProgressTest, CountsEveryFitOnceOnTheCallingThread)
{
    struct Case {
        const char* name;
        Fixture f;
        SegmentList segs;
        int ncomp;
        bool scaled;
    };
    const Case cases[] = {
        {"leave-one-out", make_fixture(160, 40, 2, 601), leave_one_out_segments(160), 3, false},
        {"random segments, scaled", make_fixture(90, 12, 3, 602), random_segments(90, 9, 603),
         4, true},
        // Slow fits: the workers hand fits back to narrower lanes.
        {"slow pairs", slow_pairs_fixture(30, 4, 1e-3, 604), pair_segments(30), 2, false},
    };
    for (const Case& c : cases) {
        const Vec rss0(static_cast<std::size_t>(c.f.q), 2.0);
        const int nseg = c.segs.count();
        const Folds folds{true, c.scaled, c.scaled ? xfac_for(c.f.p, nseg, 605) : Vec{}};
        BouclefArrays want(c.f, c.ncomp, rss0, c.segs);
        want.call(folds, true, 1);
        for (int threads : {1, 3, 15}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            Tally tally;
            const pls::FitProgress progress{record, &tally};
            BouclefArrays got(c.f, c.ncomp, rss0, c.segs);
            call_with_progress(got, folds, threads, &progress);
            EXPECT_TRUE(same_outputs(want, got));
            ASSERT_FALSE(tally.told.empty());
            EXPECT_EQ(tally.told.back().fits, std::ptrdiff_t{c.ncomp} * nseg);
            EXPECT_EQ(tally.told.back().component, c.ncomp);
            for (std::size_t i = 1; i < tally.told.size(); ++i) {
                const Told& a = tally.told[i - 1];
                const Told& b = tally.told[i];
                EXPECT_TRUE(b.fits >= a.fits && b.component >= a.component &&
                            (b.fits > a.fits || b.component > a.component))
                    << "report " << i << ": " << b.component << "/" << b.fits << " after "
                    << a.component << "/" << a.fits;
                // The fits of a component start only once it has.
                EXPECT_LE(b.fits, std::ptrdiff_t{b.component} * nseg);
            }
            EXPECT_FALSE(tally.other_thread) << "told on a worker";
        }
    }
}

// A call that lasts is told while its fits run, not only at the end: the
// reports come a tenth of a second apart at most, so a call of half a
// second or more is told at least twice.  The data grow until it lasts.
TEST_F(FitProgressTest, ToldWhileTheFitsRun)
{
    const Vec rss0 = {1.0, 1.0};
    for (int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        double seconds = 0.0;
        Tally tally;
        for (int p = 64; p <= 16384 && seconds < 0.5; p *= 2) {
            const Fixture f = slow_pairs_fixture(24, p, 1e-3, 606);
            BouclefArrays got(f, 2, rss0, pair_segments(24));
            tally = Tally{};
            const pls::FitProgress progress{record, &tally};
            const Clock::time_point t0 = Clock::now();
            call_with_progress(got, Folds{}, threads, &progress);
            seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        }
        ASSERT_GE(seconds, 0.5) << "fixture: a call of half a second";
        EXPECT_GE(tally.told.size(), 2u);
        EXPECT_EQ(tally.told.back().fits, 2 * 24);
    }
}

// A report that leaves at its k-th call, for a table of k: while the first
// component's fits run, between components, and the last report (after
// the team has ended).  Then: the workers have stopped (no root taken
// since), no thread is left, and the next call gives the undisturbed bits.
// The sanitizer builds see any block left behind or freed twice.
TEST_F(FitProgressTest, AReportThatLeavesStopsTheWorkersFirst)
{
    const Vec rss0 = {1.0, 1.0};
    for (int threads : {1, 4}) {
        // Long enough for several reports; the count changes as a set of
        // lanes ends, so many segments.
        Fixture f = slow_pairs_fixture(64, 8, 1e-3, 607);
        std::size_t reports = 0;
        for (int p = 8; p <= 4096 && reports < 4; p *= 2) {
            f = slow_pairs_fixture(64, p, 1e-3, 607);
            BouclefArrays whole(f, 2, rss0, pair_segments(64));
            Tally counted;
            const pls::FitProgress progress{record, &counted};
            call_with_progress(whole, Folds{}, threads, &progress);
            reports = counted.told.size();
        }
        ASSERT_GE(reports, 4u) << "fixture: several reports";
        BouclefArrays want(f, 2, rss0, pair_segments(64));
        want.call(Folds{}, true, threads);
        const int baseline_threads = live_threads();
        // Reports come on a clock, so a later call may make fewer: the
        // first, one well inside, and the one that first counts every fit
        // (the last).
        struct Leave {
            int at;
            bool at_end;
        };
        for (const Leave leave : {Leave{1, false}, Leave{2, false}, Leave{0, true}}) {
            SCOPED_TRACE(::testing::Message() << "threads " << threads << ", report "
                                              << (leave.at_end ? "at the end" : "")
                                              << leave.at);
            reset_host();
            Tally tally;
            tally.leave_at = leave.at;
            tally.leave_at_fits = leave.at_end ? 2 * 64 : -1;
            const pls::FitProgress progress{record, &tally};
            BouclefArrays got(f, 2, rss0, pair_segments(64));
            EXPECT_THROW(call_with_progress(got, Folds{}, threads, &progress), ReportLeft);
            const HostCounts at_stop = host_counts();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(host_counts().pow_calls, at_stop.pow_calls) << "a worker still fits";
            if (baseline_threads > 0) {
                EXPECT_LE(live_threads(), baseline_threads) << "threads left behind";
            }
        }
        reset_host();
        BouclefArrays again(f, 2, rss0, pair_segments(64));
        again.call(Folds{}, true, threads);
        EXPECT_TRUE(same_outputs(want, again)) << "after the stops, threads " << threads;
    }
}

// The host leaving its check while a report is told: the call leaves by
// that check, no check follows, no worker fits on, and the reports came
// on the calling thread.
TEST_F(FitProgressTest, TheHostLeavingStopsTheCallWithReports)
{
    const Vec rss0 = {1.0, 1.0};
    const Fixture f = slow_pairs_fixture(16, 256, 1e-3, 608);
    for (int threads : {1, 4}) {
        for (std::int64_t k : {1, 5, 40}) {
            SCOPED_TRACE(::testing::Message() << "threads " << threads << ", check " << k);
            reset_host();
            throw_on_interrupt(k);
            Tally tally;
            const pls::FitProgress progress{record, &tally};
            BouclefArrays got(f, 2, rss0, pair_segments(16));
            bool left = false;
            try {
                call_with_progress(got, Folds{}, threads, &progress);
            } catch (const HostLeft& h) {
                left = true;
                EXPECT_EQ(h.call, k);
            }
            const HostCounts at_stop = host_counts();
            if (!left) {
                // A fast machine may finish before check k: then nothing stopped.
                EXPECT_LT(at_stop.interrupt_calls, k);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(host_counts().pow_calls, at_stop.pow_calls) << "a worker still fits";
            EXPECT_EQ(at_stop.interrupt_calls, k) << "no check after the host left";
            EXPECT_FALSE(tally.other_thread);
        }
    }
}

}  // namespace
}  // namespace quorvex::testing
