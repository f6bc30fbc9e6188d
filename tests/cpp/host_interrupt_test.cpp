// A host that never comes back from its interrupt check (R's longjmp after a
// user interrupt), played by an exception: whatever the moment, the caller's
// arrays hold every component finished before it, and X and Y deflated by
// exactly those.
#include "boucle_arrays.h"
#include "host_fixture.h"
#include "reference_driver.h"
#include "test_support.h"

#include <algorithm>
#include <set>

namespace quorvex::testing {
namespace {

using HostNeverReturns = CountedHost;

TEST_F(HostNeverReturns, CompletedComponentsSurviveAStop)
{
    const int ncomp = 3;
    const Fixture f = make_fixture(8, 4, 2, 141);
    const Vec rss0 = column_sums_of_squares(f.Y, f.n, f.q);
    const ReferenceRun ref = reference_run(f, ncomp, rss0);

    // end[h]: the interrupt check that closes component h, counting from 1.
    std::vector<std::int64_t> end;
    std::int64_t total = 0;
    for (std::int64_t i : ref.interrupts) end.push_back(total += i);

    // Stops inside the first fit, at the last check before an end, at an end,
    // just after one (first pass of the next fit), one pass later, and on the
    // first check of component 1's left-out fits.
    std::set<std::int64_t> stops = {1, 2, end[0] + 2, end[0] + ref.fit_interrupts[1] + 1};
    for (std::int64_t e : end)
        for (std::int64_t k : {e - 1, e, e + 1}) stops.insert(k);
    for (std::int64_t fit : ref.fit_interrupts) ASSERT_GE(fit, 2) << "fixture: fits of 3+ passes";
    const int n = f.n, p = f.p, q = f.q;
    int stops_inside_fits = 0;
    for (std::int64_t k : stops) {
        if (k < 1 || k > total) continue;
        SCOPED_TRACE(::testing::Message() << "stop at interrupt check " << k << " of " << total);
        const int done = static_cast<int>(std::count_if(
            end.begin(), end.end(), [k](std::int64_t e) { return e <= k; }));
        const bool at_end = std::find(end.begin(), end.end(), k) != end.end();
        const int started = at_end ? done : done + 1;

        reset_host();
        throw_on_interrupt(k);
        BoucleArrays a(f, ncomp, rss0);
        try {
            a.call();
            ADD_FAILURE() << "boucle returned although the host never did";
        } catch (const HostLeft& left) {
            EXPECT_EQ(left.call, k);
        }
        EXPECT_EQ(host_counts().interrupt_calls, k) << "no check after the host left";

        EXPECT_TRUE(same_bits(ref.X_before[done], a.X.values())) << "X deflated by " << done;
        EXPECT_TRUE(same_bits(ref.Y_before[done], a.Y.values())) << "Y deflated by " << done;
        EXPECT_TRUE(same_bits(rss0.data(), a.RSS.data(), q)) << "RSS column 0";
        struct Output {
            const char* name;
            const Guarded* got;
            const Vec* want;
            Index rows;
            Index offset;  // RSS column h + 1 belongs to component h
        };
        for (const Output& o : {Output{"W", &a.W, &ref.W, p, 0}, Output{"T", &a.T, &ref.T, n, 0},
                                Output{"C", &a.C, &ref.C, q, 0}, Output{"U", &a.U, &ref.U, n, 0},
                                Output{"P", &a.P, &ref.P, p, 0},
                                Output{"PRESS", &a.PRESS, &ref.PRESS, q, 0},
                                Output{"Q2", &a.Q2, &ref.Q2, q, 0},
                                Output{"RSS", &a.RSS, &ref.RSS, q, q}}) {
            EXPECT_TRUE(same_bits(o.want->data() + o.offset, o.got->data() + o.offset,
                                  done * o.rows))
                << o.name << " of the completed components";
            EXPECT_TRUE(o.got->sentinel_from(o.offset + started * o.rows))
                << o.name << " of components not begun";
        }
        EXPECT_TRUE(a.guards_intact());

        // A stop inside a NIPALS fit comes after its m-th pass: that pass's
        // w, t, c, u are in the component's columns, dw and wold as it left them.
        if (at_end) continue;
        const std::int64_t m = k - (done > 0 ? end[done - 1] : 0);
        if (m > ref.fit_interrupts[done]) continue;  // inside the left-out fits
        ++stops_inside_fits;
        const int h = done;
        const Vec& X_h = ref.X_before[h];
        const Vec& Y_h = ref.Y_before[h];
        const ReferenceComponent partial =
            reference_component(X_h, Y_h, n, p, q, Vec(Y_h.begin(), Y_h.begin() + n),
                                Vec(p, 1.0), static_cast<int>(m));
        EXPECT_TRUE(same_bits(partial.w, BoucleArrays::column_of(a.W, p, h))) << "w of pass " << m;
        EXPECT_TRUE(same_bits(partial.t, BoucleArrays::column_of(a.T, n, h))) << "t of pass " << m;
        EXPECT_TRUE(same_bits(partial.c, BoucleArrays::column_of(a.C, q, h))) << "c of pass " << m;
        EXPECT_TRUE(same_bits(partial.u, BoucleArrays::column_of(a.U, n, h))) << "u of pass " << m;
        EXPECT_TRUE(same_bits(partial.dw, a.dw.values())) << "dw of pass " << m;
        EXPECT_TRUE(same_bits(partial.wold, a.wold.values())) << "wold of pass " << m;
    }
    EXPECT_GE(stops_inside_fits, 5) << "the table must stop every component's fit";
}

}  // namespace
}  // namespace quorvex::testing
