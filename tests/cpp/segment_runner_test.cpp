// The segment runner's hooks for a caller with work of its own beside the
// workers, on a fitter that only records what happens: beside() runs once,
// on the calling thread, while every worker started is still in its fit and
// never when the calling thread fits alone; alone, the fit gets a check for
// every pass.  Should the host leave a check made from beside(), the call
// stops its workers and joins them before the caller's clean-up runs, once,
// and no check follows.  The sanitizer builds see any block left behind.
#include "counting_host.h"
#include "host_fixture.h"
#include "pls/runner/segment_runner.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvex::testing {
namespace {

using SegmentRunnerTest = CountedHost;

// What a call did, in order, as its fitter and its caller saw it.
struct Record {
    std::mutex mutex;
    std::vector<std::string> events;
    std::thread::id caller = std::this_thread::get_id();
    bool beside_on_caller = false;
    int running_at_beside = -1;  // workers still in their fit when beside() ran
    bool every_pass_given = false;
    // beside() runs the host's check this many times between passes, then
    // now, then lets the workers go.
    int checks = 0;

    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }
    int count(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int c = 0;
        for (const std::string& x : events) c += x == e;
        return c;
    }
};

// Workers stay in their fit until beside() lets them go, or the call stops.
struct Recorder {
    explicit Recorder(Record* r) : record(r) {}
    Record* record;
    const std::atomic<bool>* stop = nullptr;
    std::atomic<bool> go{false};
    std::atomic<int> running{0};

    void set_up(const pls::SegmentCall& call) { stop = call.stop; }
    bool take_workers(pls::CallBlocks& blocks, int count)
    {
        return blocks.take<double>(64 * count) != nullptr;
    }
    bool fall_back(pls::CallBlocks&) { return false; }
    void starting(int workers) { running.store(workers); }
    void short_by(int) {}
    void fit(const pls::SegmentWorker& at)
    {
        if (!at.stop) {
            record->every_pass_given = at.every_pass != nullptr;
            record->add("alone");
            return;
        }
        while (!go.load() && !at.stop->load()) std::this_thread::yield();
        running.fetch_sub(1);
    }
    void worker_ended(bool) { record->add("worker ended"); }
    void stopping() { record->add("stopping"); }
    void beside(const pls::SegmentCaller& at)
    {
        record->beside_on_caller = std::this_thread::get_id() == record->caller;
        record->running_at_beside = running.load();
        record->add("beside");
        // Each check between passes comes after the runner's interval, so
        // that it calls the host.
        for (int k = 0; k < record->checks; ++k) {
            std::this_thread::sleep_for(pls::kCheckEvery + std::chrono::milliseconds(1));
            at.passes.check(at.passes.data);
        }
        at.check();
        go.store(true);
    }
};

void caller_clean_up(void* data) { static_cast<Record*>(data)->add("caller's clean-up"); }

TEST_F(SegmentRunnerTest, TheCallersWorkRunsBesideEveryWorkerOnTheCallingThread)
{
    Record r;
    r.checks = 3;
    const pls::CallCleanUp caller{caller_clean_up, &r};
    ASSERT_TRUE(pls::run_segment_call<Recorder>(pls::SegmentRun{4, nullptr, nullptr, &caller}, &r));
    EXPECT_TRUE(r.beside_on_caller);
    EXPECT_EQ(r.count("beside"), 1);
    EXPECT_EQ(r.count("alone"), 0);
    // Each worker that started was in its fit: beside() came first.
    EXPECT_EQ(r.running_at_beside, r.count("worker ended"));
    EXPECT_EQ(r.count("caller's clean-up"), 0) << "nothing of the caller's freed on success";
    // beside()'s checks, and the wait's should a worker end late.
    EXPECT_GE(host_counts().interrupt_calls, r.checks + 1);
}

TEST_F(SegmentRunnerTest, AloneTheFitChecksEveryPassAndNothingRunsBeside)
{
    Record r;
    ASSERT_TRUE(pls::run_segment_call<Recorder>(pls::SegmentRun{1}, &r));
    EXPECT_EQ(r.count("alone"), 1);
    EXPECT_EQ(r.count("beside"), 0);
    EXPECT_TRUE(r.every_pass_given);
}

// The host leaving at check k of beside(): the first between passes, the
// last one made at once.
TEST_F(SegmentRunnerTest, TheHostLeavingBesideStopsTheWorkersBeforeTheCallersCleanUp)
{
    for (std::int64_t k : {1, 3}) {
        SCOPED_TRACE(::testing::Message() << "check " << k);
        reset_host();
        throw_on_interrupt(k);
        Record r;
        r.checks = 2;
        const pls::CallCleanUp caller{caller_clean_up, &r};
        bool left = false;
        try {
            pls::run_segment_call<Recorder>(pls::SegmentRun{4, nullptr, nullptr, &caller}, &r);
        } catch (const HostLeft& h) {
            left = true;
            EXPECT_EQ(h.call, k);
        }
        ASSERT_TRUE(left);
        EXPECT_EQ(host_counts().interrupt_calls, k) << "no check after the host left";
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(r.events.back(), "caller's clean-up");
        EXPECT_EQ(r.count("caller's clean-up"), 1);
        EXPECT_EQ(r.count("stopping"), 1);
        EXPECT_EQ(r.count("worker ended"), r.running_at_beside) << "every worker joined first";
    }
}

}  // namespace
}  // namespace quorvex::testing
