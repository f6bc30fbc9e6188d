// The threaded forms against the one-thread routines: the same bits in
// every output and work array whatever the number of threads, and the host's
// interrupt check only ever on the calling thread.
#include "boucle_arrays.h"
#include "host_fixture.h"
#include "leave_one_out_arrays.h"
#include "quorvex.h"
#include "reference_driver.h"
#include "reference_nipals.h"
#include "test_support.h"

#include <limits>
#include <string>
#include <thread>

namespace quorvex::testing {
namespace {

// 0 and -3 mean one thread; 8 is more than some of the shapes have rows, 40
// more than any has lanes for.
const int kThreadCounts[] = {-3, 0, 1, 2, 3, 8, 40};

using Threads = CountedHost;

TEST_F(Threads, LeaveOneOutGivesTheSameBitsOnAnyNumberOfThreads)
{
    struct Case {
        int n, p, q;
        bool specials;  // an Inf and a NaN in X
        std::uint64_t seed;
    };
    const Case cases[] = {{1, 3, 2, false, 1},  {2, 2, 1, false, 2},   {5, 4, 3, false, 3},
                          {6, 0, 2, false, 4},  {11, 1, 1, false, 5},  {37, 9, 4, false, 6},
                          {130, 12, 3, false, 7}, {19, 5, 2, true, 8}, {301, 4, 2, false, 9}};
    CaseLog log;
    for (const Case& c : cases) {
        Fixture f = make_fixture(c.n, c.p, c.q, c.seed);
        if (c.specials) {
            f.X[3] = std::numeric_limits<double>::infinity();
            f.X[static_cast<std::size_t>(c.n) + 7] = std::numeric_limits<double>::quiet_NaN();
        }
        LeaveOneOutArrays want(c.n, c.p, c.q);
        want.call(f.X.data(), f.Y.data());
        for (int threads : kThreadCounts) {
            LeaveOneOutArrays got(c.n, c.p, c.q);
            got.call_threaded(f.X.data(), f.Y.data(), threads);
            compare_arrays(want, got,
                    "n=" + std::to_string(c.n) + " p=" + std::to_string(c.p) +
                        " q=" + std::to_string(c.q) + " threads=" + std::to_string(threads),
                    log);
        }
    }
    EXPECT_EQ(log.failures(), 0);
}

TEST_F(Threads, WholeFitGivesTheSameBitsOnAnyNumberOfThreads)
{
    struct Case {
        int n, p, q, ncomp;
        std::uint64_t seed;
    };
    const Case cases[] = {{3, 2, 2, 2, 11}, {9, 4, 3, 3, 12}, {48, 10, 4, 3, 13},
                          {200, 7, 2, 2, 14}};
    CaseLog log;
    for (const Case& c : cases) {
        const Fixture f = make_fixture(c.n, c.p, c.q, c.seed);
        const Vec rss0 = column_sums_of_squares(f.Y, f.n, f.q);
        BoucleArrays want(f, c.ncomp, rss0);
        EXPECT_EQ(want.call(), c.ncomp);
        for (int threads : kThreadCounts) {
            BoucleArrays got(f, c.ncomp, rss0);
            EXPECT_EQ(got.call_threaded(threads), c.ncomp);
            compare_arrays(want, got,
                    "n=" + std::to_string(c.n) + " ncomp=" + std::to_string(c.ncomp) +
                        " threads=" + std::to_string(threads),
                    log);
        }
    }
    EXPECT_EQ(log.failures(), 0);
}

// A host that never returns from its check, as R after an interrupt: the
// threaded fit stops there, every worker already joined, and what was done
// before it is intact.  Checks 1 to fit0 come from the first component's
// own fit; check fit0 + 1 is the first after it.
TEST_F(Threads, AnInterruptBetweenRoundsStopsTheFit)
{
    const Fixture f = make_fixture(400, 6, 2, 21);
    const Vec rss0 = column_sums_of_squares(f.Y, f.n, f.q);
    const ReferenceRun ref = reference_run(f, 2, rss0);
    const std::int64_t fit0 = ref.fit_interrupts[0];
    BoucleArrays want(f, 2, rss0);
    want.call();

    for (std::int64_t k : {std::int64_t{1}, fit0, fit0 + 1}) {
        SCOPED_TRACE(::testing::Message() << "stop at check " << k);
        reset_host();
        throw_on_interrupt(k);
        BoucleArrays a(f, 2, rss0);
        bool left = false;
        try {
            a.call_threaded(4);
        } catch (const HostLeft& h) {
            left = true;
            EXPECT_EQ(h.call, k);
        }
        EXPECT_TRUE(left);
        EXPECT_EQ(host_counts().interrupt_calls, k) << "no check after the host left";
        EXPECT_TRUE(a.guards_intact());
        // The calling thread checks on a clock while the workers fit, every
        // few milliseconds, so check fit0 + 1 is one of the left-out fits'
        // only when they last that long; otherwise it is the check that ends
        // component 0, which is then complete and component 1 not begun.
        if (k == fit0 + 1 && !a.PRESS.sentinel_from(0)) {
            EXPECT_TRUE(same_bits(want.PRESS.data(), a.PRESS.data(), f.q)) << "first PRESS";
            EXPECT_TRUE(a.PRESS.sentinel_from(f.q)) << "component 1 not cross-validated";
            EXPECT_TRUE(a.W.sentinel_from(f.p)) << "component 1 not begun";
        } else {
            EXPECT_TRUE(a.PRESS.sentinel_from(0)) << "no component was cross-validated";
        }
        if (k == fit0 + 1) {
            EXPECT_TRUE(same_bits(want.W.data(), a.W.data(), f.p)) << "first weights";
            EXPECT_TRUE(same_bits(want.T.data(), a.T.data(), f.n)) << "first scores";
        }
    }
    // Nothing is left running: a fresh threaded fit gives the same bits.
    reset_host();
    BoucleArrays again(f, 2, rss0);
    again.call_threaded(4);
    CaseLog log;
    compare_arrays(want, again, "after the stops", log);
    EXPECT_EQ(log.failures(), 0);
}

}  // namespace
}  // namespace quorvex::testing
