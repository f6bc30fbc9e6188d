// The left-out models of bouclem in vector form against the plain rules,
// cell by cell (the form bouclem had before, kept as its fallback): the
// same bits for every copy the processor runs, on shapes that fill whole
// blocks of lanes and leave ragged ends, segments of one row, of runs and
// scattered, with and without centring and scaling, missing cells in X and
// in Y; and none of those models falls back to the plain rules.
#include "isa_copies.h"
#include "host_problem.h"
#include "pls/engine.h"
#include "pls/missing/missing_vector_entry.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorvex::testing {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool dropped(std::uint64_t e, std::uint64_t seed, int percent)
{
    std::uint64_t z = e * 0x9E3779B97F4A7C15ull + seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<int>((z ^ (z >> 31)) % 100) < percent;
}

struct Case {
    int n, p, q, ncomp;
    int xpercent, ypercent;  // cells missing
    int segments;            // 0: one row each; k > 0: row i in segment i % k
    int run;                 // > 0: runs of this many consecutive rows instead
    bool center, scaled;
};

struct Out {
    Vec pred, xres;
    std::vector<int> passes, status;
    long plain;
    // tcv, tss, wseg, pseg, cseg, xcen, ycen
    Vec models[7];
};

Out run(const Case& c, const Vec& X, const Vec& Y, const std::vector<int>& start,
        const std::vector<int>& rows, const Vec& xfac, const pls::MissingForm& given, int threads)
{
    const int nseg = static_cast<int>(start.size()) - 1;
    Out o{Vec(Index{c.n} * c.q * (c.ncomp + 1), kNaN), Vec(Index{c.n} * (c.ncomp + 1), kNaN),
          std::vector<int>(Index{nseg} * c.ncomp, -7), std::vector<int>(Index{nseg} * c.ncomp, -7),
          0, {}};
    const std::size_t n = c.n, p = c.p, q = c.q, k = c.ncomp, S = nseg;
    const std::size_t sizes[7] = {n * k, S * k, p * k * S, p * k * S, q * k * S, p * S, q * S};
    for (int e = 0; e < 7; ++e) o.models[e].assign(sizes[e], kNaN);
    const pls::SegmentModels models{o.models[0].data(), o.models[1].data(), o.models[2].data(),
                                    o.models[3].data(), o.models[4].data(), o.models[5].data(),
                                    o.models[6].data()};
    std::atomic<long> plain{0};
    pls::MissingForm form = given;
    form.plain = &plain;
    const pls::Problem problem =
        host_problem(X.data(), Y.data(), c.n, c.p, c.q, c.ncomp, nseg, start.data(),
                          rows.data(), c.center, c.scaled, c.scaled ? xfac.data() : nullptr);
    const pls::ModelOutputs out{o.pred.data(), o.xres.data(), o.passes.data(), o.status.data(),
                                models};
    EXPECT_TRUE(pls::cross_validate_missing(problem, 0, nseg, out, threads, form));
    o.plain = plain.load();
    return o;
}

TEST(MissingVector, EveryCopyGivesTheBitsOfThePlainRules)
{
    const Case cases[] = {
        {45, 37, 3, 3, 8, 0, 0, 0, true, false},    // leave-one-out, ragged blocks
        {40, 64, 2, 4, 5, 10, 5, 0, true, true},    // scattered segments, scaled
        {33, 9, 1, 3, 12, 0, 0, 4, true, false},    // runs of 4 rows
        {26, 70, 4, 5, 20, 15, 0, 3, false, false}, // no centring, many cells gone
        {60, 5, 2, 5, 3, 3, 7, 0, true, true},      // more components than the data hold
        {9, 200, 2, 4, 10, 0, 0, 0, true, false},   // wide
    };
    const auto copies = every_copy("missing-cell models", &pls::IsaTable::missing);
    ASSERT_FALSE(copies.empty()) << "the baseline has a copy everywhere";
    int number = 0;
    for (const Case& c : cases) {
        ++number;
        Vec X = uniform_values(Index{c.n} * c.p, 100 + number);
        Vec Y = uniform_values(Index{c.n} * c.q, 200 + number);
        for (Index e = 0; e < static_cast<Index>(X.size()); ++e)
            if (dropped(e, number, c.xpercent)) X[e] = kNaN;
        for (Index e = 0; e < static_cast<Index>(Y.size()); ++e)
            if (dropped(e, 50 + number, c.ypercent)) Y[e] = kNaN;
        std::vector<int> start{0}, rows;
        if (c.run > 0 || c.segments == 0) {
            const int size = c.run > 0 ? c.run : 1;
            for (int i = 0; i < c.n; ++i) {
                rows.push_back(i);
                if ((i + 1) % size == 0 || i + 1 == c.n) start.push_back(i + 1);
            }
        } else {
            for (int s = 0; s < c.segments; ++s) {
                for (int i = s; i < c.n; i += c.segments) rows.push_back(i);
                start.push_back(static_cast<int>(rows.size()));
            }
        }
        const int nseg = static_cast<int>(start.size()) - 1;
        Vec xfac(Index{c.p} * nseg);
        for (Index e = 0; e < static_cast<Index>(xfac.size()); ++e) xfac[e] = 0.75 + 0.0625 * (e % 9);
        pls::MissingForm plain_form;
        plain_form.vector_form = false;
        const Out want = run(c, X, Y, start, rows, xfac, plain_form, 1);
        EXPECT_EQ(want.plain, nseg);
        for (const auto& copy : copies) {
            for (bool kept : {true, false})
            for (int threads : {1, 3}) {
                pls::MissingForm form;
                form.copy = copy.run;
                form.deflated_copies = kept;
                const Out got = run(c, X, Y, start, rows, xfac, form, threads);
                const std::string where = "case " + std::to_string(number) + ", " + copy.name +
                                          (kept ? ", deflated X kept, " : ", cells formed again, ") +
                                          std::to_string(threads) + " threads";
                EXPECT_EQ(got.plain, 0) << where;
                EXPECT_TRUE(same_bits(want.pred, got.pred)) << where;
                EXPECT_TRUE(same_bits(want.xres, got.xres)) << where;
                for (int e = 0; e < 7; ++e)
                    EXPECT_TRUE(same_bits(want.models[e], got.models[e]))
                        << where << ", the segments' models, output " << e;
                EXPECT_EQ(want.passes, got.passes) << where;
                EXPECT_EQ(want.status, got.status) << where;
            }
        }
    }
}

// X with an infinite cell stays on the plain rules: its deflated cells
// could turn NaN, which the two forms would tell apart differently.
TEST(MissingVector, AnInfiniteCellKeepsThePlainRules)
{
    const Case c{12, 4, 1, 2, 10, 0, 0, 0, true, false};
    Vec X = uniform_values(Index{c.n} * c.p, 7), Y = uniform_values(c.n, 8);
    X[5] = kNaN;
    X[17] = std::numeric_limits<double>::infinity();
    std::vector<int> start, rows;
    for (int i = 0; i <= c.n; ++i) start.push_back(i);
    for (int i = 0; i < c.n; ++i) rows.push_back(i);
    pls::MissingForm plain_form;
    plain_form.vector_form = false;
    const Out want = run(c, X, Y, start, rows, Vec(), plain_form, 1);
    const Out got = run(c, X, Y, start, rows, Vec(), pls::MissingForm{}, 1);
    EXPECT_EQ(got.plain, c.n);
    EXPECT_TRUE(same_bits(want.pred, got.pred));
    for (int e = 0; e < 7; ++e) EXPECT_TRUE(same_bits(want.models[e], got.models[e]));
    EXPECT_EQ(want.status, got.status);
}

}  // namespace
}  // namespace quorvex::testing
