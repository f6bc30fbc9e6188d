// bouclecv and bouclef on several threads and in pieces: the same bits and
// pass counts however the segments are shared out, on data whose fits need
// very different numbers of passes (one of them the most there may be);
// and a host that leaves its interrupt check for good: the call stops, no
// worker is left, and the check only ever runs on the calling thread, every
// few milliseconds however long the fits take.
#include "counting_host.h"
#include "host_fixture.h"
#include "leave_one_out_arrays.h"
#include "quorvex.h"
#include "segment_support.h"
#include "test_support.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

namespace quorvex::testing {
namespace {

using SegmentThreads = CountedHost;

struct Split {
    const char* name;
    std::vector<int> cuts;  // boundaries of the pieces; the last is nseg
    bool backwards;         // call the pieces last to first
};

std::vector<Split> splits(int nseg, int slow)
{
    std::vector<int> each;
    for (int s = 0; s <= nseg; ++s) each.push_back(s);
    return {{"whole", {0, nseg}, false},
            {"first apart", {0, 1, nseg}, false},
            {"slow one alone", {0, slow, slow + 1, nseg}, true},
            {"uneven", {0, 3, slow + 2 < nseg ? slow + 2 : nseg - 1, nseg}, false},
            {"one by one", each, true}};
}

// Same bits, passes and status on 1, 3 and 16 threads and in pieces of any
// size; without centring or scaling they are the reduced copies' to the bit,
// so the passes are a plain count, 3001 with status bit 1 included.
TEST_F(SegmentThreads, SameBitsWhateverTheThreadsAndPieces)
{
    struct Case {
        std::string name;
        Fixture f;
        SegmentList segs;
        int slow;  // the segment whose fit is slowest
    };
    std::vector<Case> cases;
    cases.push_back({"limit in the middle", near_tie_fixture(21, 1e-3, 7, 5),
                     leave_one_out_segments(21), 7});
    cases.push_back({"limit last", near_tie_fixture(21, 1e-3, 20, 6), leave_one_out_segments(21),
                     20});
    cases.push_back({"long fit first", near_tie_fixture(30, 3e-3, 0, 7),
                     leave_one_out_segments(30), 0});
    const Fixture spread = make_fixture(37, 6, 3, 401);
    cases.push_back({"random segments", spread, random_segments(37, 11, 402), 4});
    CaseLog log;
    int at_limit = 0;
    for (const Case& c : cases) {
        const int n = c.f.n, p = c.f.p, q = c.f.q, nseg = c.segs.count();
        // Plain, and centred with scaling (which centres as well).
        for (int prep : {0, 2}) {
            const Folds folds{prep > 0, prep > 1,
                              prep > 1 ? Vec(static_cast<std::size_t>(p) * nseg, 0.75) : Vec{}};
            const std::string base = c.name + (prep == 0 ? "" : ", centred, scaled");
            CvArrays want(n, q, nseg);
            call_bouclecv(c.f.X, c.f.Y, n, p, q, 0, c.segs, 0, nseg, folds, 1, want);
            if (prep == 0) {
                CvArrays plain(n, q, nseg);
                reduced_copy_cv(c.f.X, c.f.Y, n, p, q, 0, c.segs, 0, nseg, folds, plain);
                log.check(same_bits(plain.R.values(), want.R.values()), base + ": R, reduced copies");
                log.check(same_ints(plain.passes.values(), want.passes.values()),
                          base + ": passes, reduced copies");
                log.check(same_ints(plain.status.values(), want.status.values()),
                          base + ": status, reduced copies");
                for (int s = 0; s < nseg; ++s)
                    if (want.passes[s] == kMaxPasses && want.status[s] == 1) ++at_limit;
            }
            // The whole range on every thread count, the pieces of each
            // split on a thread count of their own, in turn.
            const std::vector<Split> table = splits(nseg, c.slow);
            const int thread_counts[] = {1, 3, 16};
            for (int t = 0; t < 3; ++t)
                for (std::size_t k = 0; k < table.size(); ++k) {
                    const Split& split = table[k];
                    const int threads = thread_counts[t];
                    if (k > 0 && (k + static_cast<std::size_t>(prep)) % 3 != static_cast<std::size_t>(t))
                        continue;
                    const std::string label = base + ", " + split.name + ", threads " +
                                              std::to_string(threads);
                    CvArrays got(n, q, nseg);
                    const int pieces = static_cast<int>(split.cuts.size()) - 1;
                    for (int k = 0; k < pieces; ++k) {
                        const int piece = split.backwards ? pieces - 1 - k : k;
                        call_bouclecv(c.f.X, c.f.Y, n, p, q, 0, c.segs, split.cuts[piece],
                                      split.cuts[piece + 1], folds, threads, got);
                    }
                    check_same_cv(want, got, label, log);
                }
            // A piece alone writes its own segments' rows and entries only.
            for (int threads : {1, 3, 16}) {
                const int first = 2, last = nseg - 3;
                const std::string label = base + ", segments " + std::to_string(first) + " to " +
                                          std::to_string(last) + ", threads " +
                                          std::to_string(threads);
                CvArrays got(n, q, nseg);
                call_bouclecv(c.f.X, c.f.Y, n, p, q, 0, c.segs, first, last, folds, threads, got);
                log.check(got.passes.sentinel_outside(first, last), label + ": passes");
                log.check(got.status.sentinel_outside(first, last), label + ": status");
                for (int s = 0; s < nseg; ++s) {
                    const bool in = s >= first && s < last;
                    if (in) {
                        log.check(got.passes[s] == want.passes[s]
                                      ? ::testing::AssertionSuccess()
                                      : ::testing::AssertionFailure() << got.passes[s] << " passes",
                                  label + ": segment " + std::to_string(s));
                    }
                    for (int i : c.segs.rows[static_cast<std::size_t>(s)])
                        for (Index l = 0; l < q; ++l)
                            log.check(same_bits_scalar(in ? want.R[i + l * n] : Guarded::kSentinel,
                                                       got.R[i + l * n]),
                                      label + ": R row " + std::to_string(i));
                }
            }
        }
    }
    EXPECT_GE(at_limit, 2) << "fixtures: fits stopped by the pass limit";
    EXPECT_EQ(log.failures(), 0);
}

// The whole fit on uneven data: the same bits on any number of threads, where
// the workers take the next component's fits while the last ones of the
// component before still run (X and Y left as one thread leaves them, after
// an even and an odd number of components).
TEST_F(SegmentThreads, WholeFitSameBitsOnAnyThreads)
{
    struct Case {
        Fixture f;
        int ncomp;
        std::vector<SegmentList> segs;
    };
    const std::vector<Case> cases = {
        {near_tie_fixture(21, 1e-3, 7, 8), 2,
         {leave_one_out_segments(21), random_segments(21, 5, 411)}},
        {make_fixture(37, 6, 3, 412), 3, {leave_one_out_segments(37), random_segments(37, 9, 413)}},
    };
    for (const Case& c : cases)
    for (const SegmentList& segs : c.segs) {
        const Fixture& f = c.f;
        const Vec rss0(static_cast<std::size_t>(f.q), 2.0);
        for (bool center : {false, true}) {
            SCOPED_TRACE(segs.name + (center ? ", centred" : "") + ", ncomp " +
                         std::to_string(c.ncomp));
            BouclefArrays want(f, c.ncomp, rss0, segs);
            want.call(Folds{center, false, {}}, true, 1);
            for (int threads : {3, 16}) {
                BouclefArrays got(f, c.ncomp, rss0, segs);
                got.call(Folds{center, false, {}}, true, threads);
                const auto a = want.doubles(), b = got.doubles();
                for (std::size_t k = 0; k < a.size(); ++k)
                    EXPECT_TRUE(same_bits(a[k].second->values(), b[k].second->values()))
                        << a[k].first << ", threads " << threads;
                const auto ai = want.ints(), bi = got.ints();
                for (std::size_t k = 0; k < ai.size(); ++k)
                    EXPECT_TRUE(same_ints(ai[k].second->values(), bi[k].second->values()))
                        << ai[k].first << ", threads " << threads;
            }
        }
    }
}

// bouclenp's work arrays hold the fit of the last row; here that fit is the
// long one, which the workers hand on to narrower lanes to finish.
TEST_F(SegmentThreads, LastRowFitSurvivesTheHandBack)
{
    const Fixture f = near_tie_fixture(21, 1e-3, 20, 10);
    LeaveOneOutArrays want(f.n, f.p, f.q);
    want.call(f.X.data(), f.Y.data());
    ASSERT_GE(host_counts().interrupt_calls, 3000) << "fixture: the last row's fit is long";
    CaseLog log;
    for (int threads : {2, 3, 16}) {
        LeaveOneOutArrays got(f.n, f.p, f.q);
        got.call_threaded(f.X.data(), f.Y.data(), threads);
        compare_arrays(want, got, "threads " + std::to_string(threads), log);
    }
    EXPECT_EQ(log.failures(), 0);
}

// Slow fits: every left-out pair of rows leaves X'Y with two nearly equal
// singular values, so that every fit runs to the pass limit.  The columns
// of zeros beyond the first two only add work.
struct SlowData {
    int p;
    Fixture f;
    SegmentList segs;
};
SlowData slow_data(int pairs, int p)
{
    return {p, slow_pairs_fixture(pairs, p, 1e-3, 9), pair_segments(pairs)};
}

// A host that never returns from one of its checks, in bouclef's own fit or
// during the cross-validation: the call leaves at that check, no other
// check follows, the workers are gone (no more roots taken, the thread
// count back where it was) and a later call gives the bits of an
// undisturbed one.  The sanitizer builds see any block left behind or
// touched after it was freed.
TEST_F(SegmentThreads, AnInterruptStopsTheCrossValidation)
{
    const Vec rss0 = {1.0, 1.0};
    for (int threads : {1, 4}) {
        // Undisturbed: the fit's own checks, the cross-validation's, one at
        // the end.  More columns until the cross-validation makes 64 checks:
        // they come on a clock, so a loaded machine may make fewer in the
        // runs below (a fifth as many, seen with every build's tests at
        // once), and the stops must still fall inside it.
        SlowData d = slow_data(16, 2);
        std::int64_t fit_checks = 0, cv_checks = 0;
        std::unique_ptr<BouclefArrays> whole;
        for (int p = 2; p <= 8192 && cv_checks < 64; p *= 2) {
            d = slow_data(16, p);
            reset_host();
            whole = std::make_unique<BouclefArrays>(d.f, 1, rss0, d.segs);
            whole->call(Folds{}, true, threads);
            // On one thread the fit on all rows checks after every pass but
            // its last, before the cross-validation; on several it runs
            // beside the workers and checks on the clock with them.
            fit_checks = threads == 1 ? whole->fitpasses[0] - 1 : 0;
            cv_checks = host_counts().interrupt_calls - fit_checks - 1;
        }
        ASSERT_GE(cv_checks, 64) << "fixture: the cross-validation must take a while";
        const int n = d.f.n, p = d.p, q = 2, nseg = d.segs.count();
        // Taken after a threaded call: a tool's own threads are there by now.
        const int baseline_threads = live_threads();

        // A stop at check k of `call`, which must leave by it.
        auto stop = [&](const char* what, std::int64_t k, auto&& call) {
            SCOPED_TRACE(::testing::Message() << what << ", threads " << threads << ", check " << k);
            reset_host();
            throw_on_interrupt(k);
            bool left = false;
            try {
                call();
            } catch (const HostLeft& h) {
                left = true;
                EXPECT_EQ(h.call, k);
            }
            EXPECT_TRUE(left);
            const HostCounts at_stop = host_counts();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(host_counts().pow_calls, at_stop.pow_calls) << "a worker still fits";
            EXPECT_EQ(at_stop.interrupt_calls, k) << "no check after the host left";
            // No more threads than before (a sanitizer's own background
            // thread, counted in the baseline, may have ended since).
            if (baseline_threads > 0) {
                EXPECT_LE(live_threads(), baseline_threads) << "threads left behind";
            }
        };
        // bouclecv: every check is one of the cross-validation's.
        for (std::int64_t k : {1, 3}) {
            CvArrays got(n, q, nseg);
            stop("bouclecv", k, [&] {
                call_bouclecv(d.f.X, d.f.Y, n, p, q, 0, d.segs, 0, nseg, Folds{}, threads, got);
            });
            EXPECT_TRUE(got.R.guards_intact() && got.passes.guards_intact());
        }
        // bouclef: in its own fit, then in the cross-validation (on several
        // threads, at checks during both).  The cross-validation's checks
        // come on the clock, so the stops inside it stay well below the 64
        // it makes undisturbed: a later, faster call may make fewer.
        for (std::int64_t k : {std::int64_t{1}, fit_checks + 1, fit_checks + 3, fit_checks + 6}) {
            BouclefArrays got(d.f, 1, rss0, d.segs);
            stop("bouclef", k, [&] { got.call(Folds{}, true, threads); });
            EXPECT_TRUE(same_bits(d.f.X, got.X.values())) << "X not deflated";
            EXPECT_TRUE(got.PRESS.sentinel_from(0)) << "no PRESS";
            if (threads == 1 && k > fit_checks) {
                EXPECT_TRUE(same_bits(whole->W.values(), got.W.values())) << "the fit before";
            }
        }
        reset_host();
        BouclefArrays again(d.f, 1, rss0, d.segs);
        again.call(Folds{}, true, threads);
        const auto a = whole->doubles(), b = again.doubles();
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_TRUE(same_bits(a[k].second->values(), b[k].second->values()))
                << a[k].first << " after the stops";
        if (threads == 1) continue;
        // Two components: the second's fits start while the first's last
        // ones run, so a stop may come with two components' fits at work.
        reset_host();
        BouclefArrays two(d.f, 2, rss0, d.segs);
        two.call(Folds{}, true, threads);
        // Twice the furthest stop below, as the checks come on the clock.
        ASSERT_GE(host_counts().interrupt_calls, 12) << "fixture: two components take a while";
        for (std::int64_t k : {std::int64_t{1}, std::int64_t{3}, std::int64_t{6}}) {
            BouclefArrays got(d.f, 2, rss0, d.segs);
            stop("bouclef, two components", k, [&] { got.call(Folds{}, true, threads); });
        }
        reset_host();
        BouclefArrays two_again(d.f, 2, rss0, d.segs);
        two_again.call(Folds{}, true, threads);
        const auto c = two.doubles(), e = two_again.doubles();
        for (std::size_t k = 0; k < c.size(); ++k)
            EXPECT_TRUE(same_bits(c[k].second->values(), e[k].second->values()))
                << c[k].first << ", two components, after the stops";
    }
}

// The processor time of the calling thread, in milliseconds.
double thread_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

// However long the fits take, on one thread or many, the calling thread
// runs the check every few milliseconds: at least one per 10 ms of the
// call.  The data grow until a call lasts 60 ms.  Alone, the calling
// thread checks between its own passes, so its time is counted in its own
// processor time: a thread the system sets aside for a while (a loaded
// machine) has run no passes meanwhile.
TEST_F(SegmentThreads, TheCheckComesEveryFewMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    for (int threads : {1, 16}) {
        SCOPED_TRACE(::testing::Message() << "threads " << threads);
        double ms = 0.0;
        std::int64_t checks = 0;
        for (int p = 2; p <= 2048 && ms < 60.0; p *= 2) {
            const SlowData d = slow_data(32, p);
            CvArrays got(d.f.n, 2, d.segs.count());
            reset_host();
            const Clock::time_point t0 = Clock::now();
            const double cpu0 = thread_ms();
            call_bouclecv(d.f.X, d.f.Y, d.f.n, p, 2, 0, d.segs, 0, d.segs.count(), Folds{},
                          threads, got);
            ms = threads == 1
                     ? thread_ms() - cpu0
                     : std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            checks = host_counts().interrupt_calls;
        }
        ASSERT_GE(ms, 60.0) << "fixture: a call of 60 ms";
        EXPECT_GE(static_cast<double>(checks), ms / 10.0 - 1.0)
            << checks << " checks in " << ms << " ms";
    }
}

}  // namespace
}  // namespace quorvex::testing
