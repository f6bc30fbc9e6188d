// The side-by-side leave-one-out fits, in every lane count and for every
// instruction set this processor runs, against the fits done one row after
// another: same bits in E and in every work array, and the same number of
// host calls.  Built from the library's sources, since these routines are
// internal to it.
#include "host/host_services.h"
#include "host_fixture.h"
#include "isa_copies.h"
#include "leave_one_out_arrays.h"
#include "host_problem.h"
#include "pls/engine.h"
#include "pls/lanes/lane_entry.h"
#include "pls/missing/missing_vector_entry.h"
#include "segment_support.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quorvex::testing {
namespace {

struct Variant {
    std::string name;
    pls::LaneRun run;
    int lanes;
};

// Every copy of the lanes in every set's table, those this processor cannot
// run left out (the log names them).
std::vector<Variant> variants()
{
    std::vector<Variant> v;
    for (const auto& c : every_copy("lane fits", &pls::IsaTable::lanes))
        v.push_back({c.name, c.run, c.lanes});
    return v;
}

// Data whose sums depend on their order, with special values placed where a
// lane's dropped row must not leak into another lane's sum: Inf, -Inf, NaN
// and -0.0 in turn, or only signed zeros (finite data, whose dropped terms
// the fits may add as zeros).
Vec special_data(Index count, std::uint64_t seed, int specials, bool zeros_only = false)
{
    Vec v = spread_values(count, seed);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {inf, -inf, nan, -0.0};
    const double zeros[] = {-0.0, 0.0};
    for (int s = 0; s < specials && count > 0; ++s)
        v[static_cast<std::size_t>((seed * 7 + 13 * s) % count)] =
            zeros_only ? zeros[s % 2] : values[s % 4];
    return v;
}

using LaneFits = CountedHost;

// Plain leave-one-out of rows [first, last) on one lane variant, with the
// host's check after every continuing pass as the one-thread routine has it.
bool check_host(void*)
{
    R_CheckUserInterrupt();
    return false;
}

void run_rows(const Variant& v, const Vec& X, const Vec& Y, int n, int p, int q,
              LeaveOneOutArrays& o, Index first, Index last)
{
    pls::LastRowFit fit{o.wcv.data(), o.woldcv.data(), o.dwcv.data(), o.tcv.data(),
                        o.ucv.data(), o.ccv.data(), o.yhcv.data()};
    const pls::Problem problem = pls::rows_alone(X.data(), Y.data(), n, p, q);
    const pls::CvProblem P = pls::leave_one_out_problem(problem, o.E.data(), &fit);
    Vec space(static_cast<std::size_t>(pls::lane_workspace(v.lanes, P)));
    pls::SegmentRange range{first, last};
    const pls::LaneControl control{check_host, nullptr, nullptr, nullptr, nullptr};
    v.run(P, pls::segments_of(range), nullptr, 0, control, space.data());
}

TEST_F(LaneFits, EveryVariantMatchesFitsOneByOne)
{
    struct Case {
        int n, p, q;
        int specials;  // Inf, -Inf, NaN, -0.0 placed in X
        std::uint64_t seed;
        bool zeros_only = false;  // the specials are -0.0 and +0.0
        int y_specials = 0;       // Inf, -Inf, NaN, -0.0 placed in Y
    };
    const Case cases[] = {
        {1, 3, 2, 0, 1},   {2, 1, 1, 0, 2},    {3, 2, 2, 0, 3},   {5, 4, 3, 0, 4},
        {6, 0, 2, 0, 5},   {7, 1, 3, 0, 6},    {9, 9, 1, 0, 7},   {13, 11, 5, 0, 8},
        {17, 3, 9, 0, 9},  {40, 20, 4, 0, 10}, {130, 9, 2, 0, 11}, {257, 6, 3, 0, 12},
        {8, 5, 2, 1, 13},  {12, 6, 2, 4, 14},  {21, 9, 3, 8, 15},
        {21, 9, 3, 12, 16, true}, {19, 7, 2, 0, 17, false, 3}, {23, 6, 3, 10, 18, true, 4},
    };
    const std::vector<Variant> all = variants();
    CaseLog log;
    for (const Case& c : cases) {
        const Vec X = special_data(Index{c.n} * c.p, c.seed, c.specials, c.zeros_only);
        const Vec Y = special_data(Index{c.n} * c.q, c.seed + 100, c.y_specials);

        reset_host();
        LeaveOneOutArrays want(c.n, c.p, c.q);
        pls::cross_validate_one_by_one(pls::rows_alone(X.data(), Y.data(), c.n, c.p, c.q),
                                       want.work(), want.E.data());
        const HostCounts calls = host_counts();

        for (const Variant& v : all) {
            const std::string label = v.name + ", n=" + std::to_string(c.n) +
                                      " p=" + std::to_string(c.p) + " q=" + std::to_string(c.q) +
                                      " specials=" + std::to_string(c.specials) +
                                      (c.zeros_only ? " (zeros)" : "") +
                                      " y_specials=" + std::to_string(c.y_specials);
            reset_host();
            LeaveOneOutArrays got(c.n, c.p, c.q);
            run_rows(v, X, Y, c.n, c.p, c.q, got, 0, c.n);
            const HostCounts counted = host_counts();
            compare_arrays(want, got, label, log);
            log.check(counted.interrupt_calls == calls.interrupt_calls
                          ? ::testing::AssertionSuccess()
                          : ::testing::AssertionFailure()
                                << counted.interrupt_calls << " interrupt checks, want "
                                << calls.interrupt_calls,
                      label);
            log.check(counted.pow_calls == calls.pow_calls
                          ? ::testing::AssertionSuccess()
                          : ::testing::AssertionFailure()
                                << counted.pow_calls << " roots, want " << calls.pow_calls,
                      label);
        }
    }
    EXPECT_EQ(log.failures(), 0);
}

// A range of rows writes those rows of E and nothing else; the work arrays
// change only in the range that holds the last row.
TEST_F(LaneFits, RowRangesWriteTheirOwnRows)
{
    const int n = 23, p = 7, q = 3;
    const Vec X = spread_values(Index{n} * p, 31);
    const Vec Y = spread_values(Index{n} * q, 32);
    LeaveOneOutArrays whole(n, p, q);
    pls::cross_validate_one_by_one(pls::rows_alone(X.data(), Y.data(), n, p, q), whole.work(),
                                   whole.E.data());
    for (const Variant& v : variants()) {
        SCOPED_TRACE(v.name);
        LeaveOneOutArrays head(n, p, q), tail(n, p, q);
        run_rows(v, X, Y, n, p, q, head, 0, 10);
        run_rows(v, X, Y, n, p, q, tail, 10, n);
        for (int l = 0; l < q; ++l)
            for (int i = 0; i < n; ++i) {
                const double want = whole.E[i + l * n];
                EXPECT_TRUE(same_bits(want, (i < 10 ? head : tail).E[i + l * n]))
                    << "row " << i << " column " << l;
                EXPECT_TRUE(same_bits(Guarded::kSentinel, (i < 10 ? tail : head).E[i + l * n]))
                    << "row " << i << " written by the other range";
            }
        EXPECT_TRUE(head.wcv.sentinel_from(0));
        EXPECT_TRUE(head.yhcv.sentinel_from(0));
        EXPECT_TRUE(same_bits(whole.wcv.values(), tail.wcv.values()));
        EXPECT_TRUE(same_bits(whole.ucv.values(), tail.ucv.values()));
        EXPECT_TRUE(same_bits(whole.yhcv.values(), tail.yhcv.values()));
    }
}

// The whole models' column means of X over each segment's remaining rows,
// a block of segments in one sweep: every copy against the plain rule, the
// sum over the kept rows from +0.0 in increasing order divided by their
// number.  A dropped row that leaked into a sum, or a sum taken in another
// order, changes the bits; an Inf or a NaN in one row reaches the means of
// every segment but the one that drops it.
TEST(ModelMeansCopies, EveryCopyMatchesTheMeansOfTheKeptRows)
{
    struct Case {
        int n, p, nseg;
        std::uint64_t seed;
        bool specials;  // an Inf and a NaN in X, a huge value in a third column
    };
    const Case cases[] = {
        {2, 1, 2, 1, false},  {5, 3, 5, 2, false},   {9, 8, 3, 3, false},
        {17, 9, 4, 4, true},  {40, 17, 11, 5, true}, {130, 19, 9, 6, true},
        {257, 7, 16, 7, false}, {12, 0, 4, 8, false},
    };
    const auto copies = every_copy("model means", &pls::IsaTable::means);
    ASSERT_FALSE(copies.empty()) << "the baseline has a copy everywhere";
    CaseLog log;
    for (const auto& copy : copies)
    for (const Case& c : cases) {
        const int n = c.n, p = c.p;
        Vec X = spread_values(Index{n} * p, c.seed);
        if (c.specials) {
            X[3 + 0 * Index{n}] = std::numeric_limits<double>::infinity();
            X[n - 2 + 1 * Index{n}] = std::numeric_limits<double>::quiet_NaN();
            X[n / 2 + 2 * Index{n}] = 1e300;
        }
        const SegmentList seg = random_segments(n, c.nseg, c.seed + 50);
        const std::vector<int> start = seg.starts(), rows = seg.flat();
        Index widest = 0;
        for (const auto& r : seg.rows) widest = std::max<Index>(widest, Index(r.size()));
        const pls::Problem problem = host_problem<const double>(
            X.data(), nullptr, n, p, 1, 1, c.nseg, start.data(), rows.data(), 1, 0, nullptr);
        pls::ModelCv cv{problem};
        cv.first = 0;
        cv.last = c.nseg;

        // Every block of segments the lanes take, and blocks that start
        // past a multiple of the lanes and stop short of them.
        std::vector<std::pair<int, int>> blocks;
        for (int s0 = 0; s0 < c.nseg; s0 += copy.lanes)
            blocks.push_back({s0, std::min(copy.lanes, c.nseg - s0)});
        if (c.nseg > 2) blocks.push_back({1, std::min(copy.lanes, c.nseg - 2)});
        for (const auto& [s0, count] : blocks) {
            const std::string label = copy.name + ", n=" + std::to_string(n) +
                                      " p=" + std::to_string(p) + " nseg=" +
                                      std::to_string(c.nseg) + " segments " +
                                      std::to_string(s0) + "+" + std::to_string(count);
            Vec want(static_cast<std::size_t>(Index{count} * p));
            for (int l = 0; l < count; ++l) {
                const std::vector<int>& out = seg.rows[static_cast<std::size_t>(s0 + l)];
                const double m = static_cast<double>(n - static_cast<Index>(out.size()));
                for (Index j = 0; j < p; ++j) {
                    double sum = 0.0;
                    for (Index i = 0; i < n; ++i)
                        if (!std::binary_search(out.begin(), out.end(), static_cast<int>(i)))
                            sum = sum + X[static_cast<std::size_t>(i + j * n)];
                    want[static_cast<std::size_t>(l * p + j)] = sum / m;
                }
            }
            Vec space(static_cast<std::size_t>(pls::model_means_doubles(copy.lanes, widest)));
            // Room for every lane: those past `count` must stay unwritten.
            Guarded got(Index{copy.lanes} * p);
            copy.run(cv, widest, s0, count, space.data(), got.data());
            log.check(same_bits(want.data(), got.data(), Index{count} * p), label);
            log.check(got.sentinel_from(Index{count} * p), label + ": lanes past the block");
        }
    }
    EXPECT_EQ(log.failures(), 0);
}

// The copy of `copies` for `lanes` from the widest set the library
// chooses from that has one (the copies come set by set, widening), or
// null.
template <typename F>
F widest_set(const std::vector<Copy<F>>& copies, int lanes)
{
    F run = nullptr;
    for (const Copy<F>& c : copies)
        if (c.lanes == lanes && pls::isa_chosen(c.isa)) run = c.run;
    return run;
}

// What the engine runs is a copy the tests above hold to the plain rules:
// of a set this processor runs (a copy of another would stop the process
// on an unknown instruction), the widest such set's of each lane count,
// and for the sweeps that run one width only, the widest of all.  The
// plain copies only when asked for, and then in place of every wider set.
TEST(ChosenTable, RunsTheWidestCopiesThisProcessorRuns)
{
    for (pls::Isa isa : pls::kEveryIsa) {
        const bool plain = isa == pls::Isa::baseline || isa == pls::Isa::plain;
        EXPECT_EQ(pls::isa_chosen(isa),
                  pls::plain_copies_chosen() ? plain
                                             : isa != pls::Isa::plain && pls::processor_runs(isa))
            << pls::isa_name(isa);
    }
    std::printf("[  CHOSEN  ] %s\n", pls::plain_copies_chosen()
                                         ? "the plain copies (QUORVEX_COPIES=plain)"
                                         : "the widest copies this processor runs");
    const auto lanes = every_copy("lane fits", &pls::IsaTable::lanes);
    const auto models = every_copy("whole models", &pls::IsaTable::models);
    for (int l : {2, 4, 8}) {
        EXPECT_EQ(pls::lane_run(l), widest_set(lanes, l)) << l << " lanes";
        EXPECT_EQ(pls::model_run(l), widest_set(models, l)) << l << " lanes of models";
    }
    EXPECT_NE(pls::lane_run(2), nullptr);
    EXPECT_NE(pls::lane_run(4), nullptr);
    EXPECT_EQ(pls::widest_lanes(), pls::lane_run(8) ? 8 : 4);

    const auto means = every_copy("model means", &pls::IsaTable::means);
    const auto missing = every_copy("missing-cell models", &pls::IsaTable::missing);
    int widest_means = 0, widest_missing = 0;
    for (const auto& c : means)
        if (pls::isa_chosen(c.isa)) widest_means = std::max(widest_means, c.lanes);
    for (const auto& c : missing)
        if (pls::isa_chosen(c.isa)) widest_missing = std::max(widest_missing, c.lanes);
    int got = 0;
    EXPECT_EQ(pls::model_means(got), widest_set(means, widest_means));
    EXPECT_EQ(got, widest_means);
    EXPECT_EQ(pls::missing_segment_fit(), widest_set(missing, widest_missing));
}

}  // namespace
}  // namespace quorvex::testing
