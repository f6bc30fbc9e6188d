// The whole-model cross-validation's progress report: told on the calling
// thread with counts that only grow and end at the number of segments, on
// any threads and whether models are handed to narrower lanes or not; the
// results are the same bits as without it.  The same for the whole models
// with missing cells, in vector form and by the plain rules.
#include "host_problem.h"
#include "pls/engine.h"
#include "pls/models/whole_model.h"
#include "reference_nipals.h"
#include "segment_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace quorvex::testing {
namespace {

// Both tests run the cross-validation once on one thread with no progress report and keep its
// predictions as the reference. They then repeat it with `record` attached to a fresh `Tally` and
// compare the predictions bit for bit. The tally is read only after the run returns. Its `thread`
// has to be set before the run, since a default thread id equals no running thread and every
// report would look foreign.
struct Tally {
    std::vector<std::ptrdiff_t> told;
    std::thread::id thread;
    bool other_thread = false;
};

// Appends without a lock, so it relies on reports arriving one at a time. The two unnamed
// arguments are ignored.
void record(void* data, std::ptrdiff_t done, void (*)(void*), void*)
{
    Tally& t = *static_cast<Tally*>(data);
    t.told.push_back(done);
    if (std::this_thread::get_id() != t.thread) t.other_thread = true;
}

TEST(ModelProgress, CountsEverySegmentOnceOnTheCallingThread)
{
    struct Case {
        Fixture f;
        SegmentList segs;
        int ncomp;
    };
    const Case cases[] = {
        {make_fixture(160, 40, 2, 501), leave_one_out_segments(160), 3},
        {slow_pairs_fixture(30, 4, 1e-3, 502), pair_segments(30), 2},  // slow fits: hand-backs
    };
    for (const Case& c : cases) {
        // Named locals, because the problem is built from pointers into them.
        const std::vector<int> start = c.segs.starts(), rows = c.segs.flat();
        const int nseg = c.segs.count();
        auto run = [&](int threads, const pls::ModelProgress* progress, Vec& pred) {
            // One block of n x q more than there are components: 160 * 2 * 4 = 1280 values in the
            // first case. The cast comes first so that the product is formed in size_t.
            pred.assign(static_cast<std::size_t>(c.f.n) * c.f.q * (c.ncomp + 1), 0.0);
            std::vector<int> passes(static_cast<std::size_t>(nseg) * c.ncomp),
                status(passes.size());
            const pls::Problem problem =
                host_problem(c.f.X.data(), c.f.Y.data(), c.f.n, c.f.p, c.f.q, c.ncomp, nseg,
                             start.data(), rows.data(), 1, 0, nullptr);
            pls::ModelCv cv{problem};
            cv.first = 0;
            cv.last = nseg;
            cv.out.pred = pred.data();
            cv.out.passes = passes.data();
            cv.out.status = status.data();
            cv.progress = progress;
            // A failed ASSERT leaves only this lambda, not the test; the caller goes on to compare
            // whatever `pred` holds.
            ASSERT_TRUE(pls::cross_validate_models(cv, threads));
        };
        Vec want;
        run(1, nullptr, want);
        for (int threads : {1, 3, 15}) {
            SCOPED_TRACE("segments " + std::to_string(nseg) + ", threads " + std::to_string(threads));
            Tally tally;
            tally.thread = std::this_thread::get_id();
            const pls::ModelProgress progress{record, &tally};
            Vec got;
            run(threads, &progress, got);
            EXPECT_TRUE(same_bits(want, got));
            // Guards the `back()` below, which is undefined on an empty vector.
            ASSERT_FALSE(tally.told.empty());
            EXPECT_EQ(tally.told.back(), nseg);
            // Counts may skip values but not repeat: 1, 4, 160 passes, 4, 4 fails. With the last
            // equal to `nseg`, none can exceed it.
            for (std::size_t i = 1; i < tally.told.size(); ++i)
                EXPECT_GT(tally.told[i], tally.told[i - 1]);
            EXPECT_FALSE(tally.other_thread) << "told on a worker";
        }
    }
}

TEST(ModelProgress, MissingCellsCountEverySegmentOnceOnTheCallingThread)
{
    Fixture f = make_fixture(90, 12, 2, 503);
    // Holes at cells 5, 42, 79 and so on. As 37 and 90 share no factor, the 30 holes fall in 30
    // different rows, leaving 60 rows complete.
    for (std::size_t e = 5; e < f.X.size(); e += 37) f.X[e] = std::numeric_limits<double>::quiet_NaN();
    const SegmentList segs = leave_one_out_segments(f.n);
    const std::vector<int> start = segs.starts(), rows = segs.flat();
    const int nseg = segs.count(), ncomp = 3;
    const pls::Problem problem = host_problem(f.X.data(), f.Y.data(), f.n, f.p, f.q, ncomp, nseg,
                                              start.data(), rows.data(), 1, 0, nullptr);
    auto run = [&](int threads, bool vector_form, const pls::ModelProgress* progress, Vec& pred) {
        pred.assign(static_cast<std::size_t>(f.n) * f.q * (ncomp + 1), 0.0);
        std::vector<int> passes(static_cast<std::size_t>(nseg) * ncomp), status(passes.size());
        pls::ModelOutputs out;
        out.pred = pred.data();
        out.passes = passes.data();
        out.status = status.data();
        pls::MissingForm form;
        form.vector_form = vector_form;
        form.progress = progress;
        ASSERT_TRUE(pls::cross_validate_missing(problem, 0, nseg, out, threads, form));
    };
    Vec want;
    // The plain rules on one thread are the reference for both forms, so the vector form must
    // match them bit for bit too.
    run(1, false, nullptr, want);
    for (bool vector_form : {false, true})
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::string(vector_form ? "vector form" : "plain rules") + ", threads " +
                         std::to_string(threads));
            // New for each run: counts left from the previous one would end at `nseg` and break
            // the strict rise.
            Tally tally;
            tally.thread = std::this_thread::get_id();
            const pls::ModelProgress progress{record, &tally};
            Vec got;
            run(threads, vector_form, &progress, got);
            EXPECT_TRUE(same_bits(want, got));
            ASSERT_FALSE(tally.told.empty());
            EXPECT_EQ(tally.told.back(), nseg);
            for (std::size_t i = 1; i < tally.told.size(); ++i)
                EXPECT_GT(tally.told[i], tally.told[i - 1]);
            EXPECT_FALSE(tally.other_thread) << "told on a worker";
        }
}

}  // namespace
}  // namespace quorvex::testing
