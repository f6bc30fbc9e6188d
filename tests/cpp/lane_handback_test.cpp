// The lanes' hand-back: once no segment is left and at most half of its
// lanes are busy, a run hands its unfinished fits back, and narrower lanes
// (of this instruction set or of another) finish them from where they
// stood.  Every fit must come out with the bits, passes and status it has
// when one run carries it from start to end, and, without centring or
// scaling, those of the fit on the reduced copy.  Also a run that its
// control stops.
#include "host_fixture.h"
#include "isa_copies.h"
#include "host_problem.h"
#include "pls/engine.h"
#include "pls/lanes/lane_entry.h"
#include "segment_support.h"
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

namespace quorvex::testing {
namespace {

// One component's cross-validation problem with arrays of its own.
struct Problem {
    Problem(const Fixture& f_, const SegmentList& s, const Folds& folds_)
        : f(f_), segs(s), folds(folds_), segstart(s.starts()), segrows(s.flat()),
          xsum(static_cast<std::size_t>(f_.p), 0.0), ysum(static_cast<std::size_t>(f_.q), 0.0),
          out(f_.n, f_.q, s.count())
    {
        for (Index j = 0; j < f.p; ++j)
            for (Index i = 0; i < f.n; ++i) xsum[j] = xsum[j] + f.X[i + j * f.n];
        for (Index l = 0; l < f.q; ++l)
            for (Index i = 0; i < f.n; ++i) ysum[l] = ysum[l] + f.Y[i + l * f.n];
        int widest = 0;
        for (const auto& r : s.rows) widest = std::max(widest, static_cast<int>(r.size()));
        pb.X = f.X.data();
        pb.Y = f.Y.data();
        pb.n = f.n;
        pb.p = f.p;
        pb.q = f.q;
        pb.segments = pls::Segments{segstart.data(), segrows.data(), s.count(), widest};
        pb.prep.center = folds.center;
        pb.prep.scaled = folds.scaled;
        pb.prep.xfac = folds.scaled ? folds.xfac.data() : nullptr;
        P.problem = &pb;
        P.xsum = xsum.data();
        P.ysum = ysum.data();
        P.mend_degenerate = true;
        P.E = out.E.data();
        P.R = out.R.data();
        P.passes = out.passes.data();
        P.status = out.status.data();
    }
    Fixture f;
    SegmentList segs;
    Folds folds;
    std::vector<int> segstart, segrows;
    Vec xsum, ysum;
    CvArrays out;
    pls::Problem pb;
    pls::CvProblem P{};
};

struct Width {
    std::string name;
    pls::LaneRun run;
    int lanes;
    pls::Isa isa;
};

// Every copy of the lanes this processor runs (the log names those it
// cannot).
std::vector<Width> widths()
{
    std::vector<Width> w;
    for (const auto& c : every_copy("lane fits", &pls::IsaTable::lanes))
        w.push_back({std::to_string(c.lanes) + " " + pls::isa_name(c.isa), c.run, c.lanes, c.isa});
    return w;
}

// The baseline's two lanes, which every chain of hand-backs ends on.
pls::LaneRun two_lanes() { return pls::baseline_table->lanes[pls::lane_slot(2)]; }

// Runs `first` on every segment, then, each time it hands its fits back,
// the next narrower of `narrower` on them, as a worker does; returns the
// number of hand-backs.
int run_handing_back(const pls::CvProblem& P, const Width& first,
                     const std::vector<Width>& narrower)
{
    const int room = first.lanes / 2;
    std::vector<pls::FitState> states(static_cast<std::size_t>(room));
    std::vector<Vec> buffers(static_cast<std::size_t>(room), Vec(static_cast<std::size_t>(P.problem->n + P.problem->p)));
    for (int i = 0; i < room; ++i) {
        states[i].u = buffers[i].data();
        states[i].wold = buffers[i].data() + P.problem->n;
    }
    int handed = 0;
    pls::LaneControl control{nullptr, nullptr, states.data(), &handed};
    Vec space(static_cast<std::size_t>(pls::lane_workspace(first.lanes, P)));
    pls::SegmentRange range{0, P.problem->segments.count};
    const pls::FitSource source = pls::segments_of(range);
    pls::RunEnd end = first.run(P, source, nullptr, 0, control, space.data());
    int handbacks = 0, lanes = first.lanes;
    while (end == pls::RunEnd::handed_back) {
        ++handbacks;
        EXPECT_GE(handed, 1);
        EXPECT_LE(handed, lanes / 2) << "no more fits than the narrower lanes take";
        lanes /= 2;
        const Width* next = nullptr;
        for (const Width& w : narrower)
            if (w.lanes == lanes) next = &w;
        if (!next) {
            ADD_FAILURE() << "no run of " << lanes << " lanes";
            return handbacks;
        }
        if (lanes <= 2) control.handed = nullptr;
        end = next->run(P, source, states.data(), handed, control, space.data());
    }
    EXPECT_EQ(end, pls::RunEnd::finished);
    return handbacks;
}

using HandBack = CountedHost;

TEST_F(HandBack, NarrowerLanesFinishTheFitsWithTheSameBits)
{
    struct Case {
        std::string name;
        Fixture f;
        SegmentList segs;
        // Hand-backs from 4 and from 8 lanes without centring or scaling,
        // which the tail's shape sets (-1: any).
        int from4, from8;
    };
    std::vector<Case> cases;
    // One fit of 3001 passes among quick ones: handed on alone, as often as
    // the lanes halve.
    cases.push_back(
        {"one long fit", near_tie_fixture(21, 1e-3, 7, 5), leave_one_out_segments(21), 1, 2});
    // Twelve fits of 3001 passes: eight lanes hand the last four on unbegun;
    // four lanes finish three rounds together.
    cases.push_back({"long fits", slow_pairs_fixture(12, 3, 1e-3, 6), pair_segments(12), 0, 1});
    // Pass counts of every size: fits handed on midway.
    cases.push_back({"mixed", make_fixture(37, 6, 3, 7), random_segments(37, 19, 8), -1, -1});
    const std::vector<Width> all = widths();
    std::vector<Width> baseline, avx2;
    for (const Width& w : all) (w.isa == pls::Isa::avx2 ? avx2 : baseline).push_back(w);
    avx2.insert(avx2.begin(), all.front());  // two lanes exist only as the baseline's

    CaseLog log;
    int handbacks_from[9] = {};
    for (const Case& c : cases) {
        for (int prep = 0; prep < 3; ++prep) {
            const int p = c.f.p, nseg = c.segs.count();
            const Folds folds{prep > 0, prep > 1,
                              prep > 1 ? Vec(static_cast<std::size_t>(p) * nseg, 1.25) : Vec{}};
            const std::string base = c.name + (prep == 0 ? "" : prep == 1 ? ", centred" : ", scaled");
            // One two-lane run from start to end, no hand-back.
            Problem want(c.f, c.segs, folds);
            {
                Vec space(static_cast<std::size_t>(pls::lane_workspace(2, want.P)));
                pls::SegmentRange range{0, nseg};
                const pls::LaneControl plain{nullptr, nullptr, nullptr, nullptr};
                two_lanes()(want.P, pls::segments_of(range), nullptr, 0, plain, space.data());
            }
            if (prep == 0) {
                CvArrays copy(c.f.n, c.f.q, nseg);
                reduced_copy_cv(c.f.X, c.f.Y, c.f.n, p, c.f.q, 0, c.segs, 0, nseg, folds, copy);
                log.check(same_bits(copy.R.values(), want.out.R.values()), base + ": reduced copies");
                log.check(same_ints(copy.passes.values(), want.out.passes.values()),
                          base + ": passes of the reduced copies");
            }
            for (const Width& first : all) {
                if (first.lanes < 4) continue;
                for (const auto* narrower : {&baseline, &avx2}) {
                    const std::string label = base + ", " + first.name + " lanes, then " +
                                              (narrower == &baseline ? "baseline" : "AVX2");
                    Problem got(c.f, c.segs, folds);
                    const int handbacks = run_handing_back(got.P, first, *narrower);
                    handbacks_from[first.lanes] += handbacks;
                    const int want_handbacks = first.lanes == 8 ? c.from8 : c.from4;
                    if (prep == 0 && want_handbacks >= 0)
                        log.check(handbacks == want_handbacks
                                      ? ::testing::AssertionSuccess()
                                      : ::testing::AssertionFailure() << handbacks << " hand-backs",
                                  label);
                    check_same_cv(want.out, got.out, label, log);
                }
            }
        }
    }
    EXPECT_EQ(log.failures(), 0);
    for (const Width& w : all) {
        if (w.lanes >= 4) {
            EXPECT_GE(handbacks_from[w.lanes], 3) << w.name << " lanes";
        }
    }
}

// A fit handed back, in room of its own.
struct Held {
    pls::FitState state;
    Vec room;
};

std::vector<Held> hold(const pls::FitState* fits, int count, const pls::CvProblem& P)
{
    std::vector<Held> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Held& h = out[static_cast<std::size_t>(i)];
        h.room.assign(fits[i].u, fits[i].u + P.problem->n);
        h.room.insert(h.room.end(), fits[i].wold, fits[i].wold + P.problem->p);
        h.state = fits[i];
    }
    for (Held& h : out) {
        h.state.u = h.room.data();
        h.state.wold = h.room.data() + P.problem->n;
    }
    return out;
}

// While another worker waits for fits, a run with two busy lanes or more
// hands them all back once its source is dry; here they go on two at a
// time in two-lane runs, the last handed first, and whatever those hand
// back again goes on the same way, as workers sharing them out would.
// Every fit keeps its bits, passes and status.
TEST_F(HandBack, FitsHandedOnToAnIdleWorkerKeepTheirBits)
{
    const Fixture f = make_fixture(37, 6, 3, 7);
    const SegmentList segs = random_segments(37, 19, 8);
    CaseLog log;
    for (bool center : {false, true}) {
        const Folds folds{center, false, {}};
        Problem want(f, segs, folds);
        {
            Vec space(static_cast<std::size_t>(pls::lane_workspace(2, want.P)));
            pls::SegmentRange range{0, segs.count()};
            const pls::LaneControl plain{nullptr, nullptr, nullptr, nullptr};
            two_lanes()(want.P, pls::segments_of(range), nullptr, 0, plain, space.data());
        }
        for (const Width& first : widths()) {
            // Two lanes are dry only with one of them busy.
            if (first.lanes < 4) continue;
            const std::string label = first.name + " lanes" + (center ? ", centred" : "");
            Problem got(f, segs, folds);
            const pls::CvProblem& P = got.P;
            const std::atomic<int> idle{1};
            std::vector<pls::FitState> out(static_cast<std::size_t>(first.lanes));
            std::vector<Vec> out_room(out.size(), Vec(static_cast<std::size_t>(P.problem->n + P.problem->p)));
            for (std::size_t i = 0; i < out.size(); ++i) {
                out[i].u = out_room[i].data();
                out[i].wold = out_room[i].data() + P.problem->n;
            }
            int handed = 0;
            const pls::LaneControl control{nullptr, nullptr, out.data(), &handed, nullptr, &idle};
            pls::SegmentRange range{0, segs.count()};
            const pls::FitSource source = pls::segments_of(range);
            Vec space(static_cast<std::size_t>(pls::lane_workspace(first.lanes, P)));
            pls::RunEnd end = first.run(P, source, nullptr, 0, control, space.data());
            int handbacks = 0;
            std::vector<Held> queue;
            for (;;) {
                if (end == pls::RunEnd::handed_back) {
                    ++handbacks;
                    log.check(handed >= 2 ? ::testing::AssertionSuccess()
                                          : ::testing::AssertionFailure() << handed << " fits",
                              label + ": two fits or more handed on");
                    std::vector<Held> more = hold(out.data(), handed, P);
                    for (Held& h : more) queue.push_back(std::move(h));
                }
                if (queue.empty()) break;
                const int take = queue.size() < 2 ? 1 : 2;
                std::vector<Held> now(std::make_move_iterator(queue.end() - take),
                                      std::make_move_iterator(queue.end()));
                queue.resize(queue.size() - static_cast<std::size_t>(take));
                pls::FitState resume[2];
                for (int i = 0; i < take; ++i) resume[i] = now[static_cast<std::size_t>(i)].state;
                end = two_lanes()(P, source, resume, take, control, space.data());
            }
            log.check(handbacks >= 2 ? ::testing::AssertionSuccess()
                                     : ::testing::AssertionFailure() << handbacks << " hand-backs",
                      label + ": fits handed on");
            check_same_cv(want.out, got.out, label, log);
        }
    }
    EXPECT_EQ(log.failures(), 0);
}

// A control that stops the run: it ends at once, on the call that asked,
// with the fits it had finished written and no other.
struct StopAfter {
    int calls = 0;
    int at = 0;
};
bool stop_after(void* data)
{
    StopAfter& s = *static_cast<StopAfter*>(data);
    return ++s.calls >= s.at;
}

TEST_F(HandBack, AStoppedRunEndsOnTheCallThatAsked)
{
    const Fixture f = near_tie_fixture(21, 1e-3, 7, 5);
    const SegmentList loo = leave_one_out_segments(21);
    Problem whole(f, loo, Folds{});
    {
        Vec space(static_cast<std::size_t>(pls::lane_workspace(2, whole.P)));
        pls::SegmentRange range{0, 21};
        const pls::LaneControl plain{nullptr, nullptr, nullptr, nullptr};
        two_lanes()(whole.P, pls::segments_of(range), nullptr, 0, plain, space.data());
    }
    for (const Width& w : widths()) {
        SCOPED_TRACE(w.name + " lanes");
        for (int at : {1, 50, 400}) {
            Problem got(f, loo, Folds{});
            StopAfter stop{0, at};
            const pls::LaneControl control{stop_after, &stop, nullptr, nullptr};
            Vec space(static_cast<std::size_t>(pls::lane_workspace(w.lanes, got.P)));
            pls::SegmentRange range{0, 21};
            EXPECT_EQ(w.run(got.P, pls::segments_of(range), nullptr, 0, control, space.data()),
                      pls::RunEnd::stopped);
            EXPECT_EQ(stop.calls, at) << "no call after the one that stopped";
            for (int s = 0; s < 21; ++s) {
                if (got.out.passes[s] == GuardedInts::kSentinel) continue;
                EXPECT_EQ(got.out.passes[s], whole.out.passes[s]) << "segment " << s;
                for (Index l = 0; l < 2; ++l)
                    EXPECT_TRUE(same_bits_scalar(whole.out.R[s + l * 21], got.out.R[s + l * 21]));
            }
            EXPECT_EQ(got.out.passes[7], GuardedInts::kSentinel) << "the long fit never ends";
        }
    }
}

// The whole left-out models handed back the same way: a run whose source
// is dry and whose lanes are at most half busy hands its models back
// packed, midway through a component or between its weights and its
// loadings, and narrower lanes finish them.  Every model must come out with
// the bits, passes and status that one two-lane run gives it from start to
// end.
struct WholeProblem {
    WholeProblem(const Fixture& f_, const SegmentList& s, const Folds& folds, int ncomp)
        : f(f_), segstart(s.starts()), segrows(s.flat()),
          pred(static_cast<std::size_t>(f_.n) * f_.q * (ncomp + 1), 0.0),
          xres(static_cast<std::size_t>(f_.n) * (ncomp + 1), 0.0),
          passes(static_cast<std::size_t>(s.count()) * ncomp, -1),
          status(static_cast<std::size_t>(s.count()) * ncomp, -1)
    {
        for (const auto& r : s.rows) widest = std::max<Index>(widest, static_cast<Index>(r.size()));
        problem = host_problem(f.X.data(), f.Y.data(), f.n, f.p, f.q, ncomp, s.count(),
                               segstart.data(), segrows.data(), folds.center, folds.scaled,
                               folds.scaled ? folds.xfac.data() : nullptr);
        cv.first = 0;
        cv.last = s.count();
        cv.out.pred = pred.data();
        cv.out.xres = xres.data();
        cv.out.passes = passes.data();
        cv.out.status = status.data();
        const std::size_t n = f.n, p = f.p, q = f.q, k = ncomp, nseg = s.count();
        const std::size_t sizes[7] = {n * k, nseg * k, p * k * nseg, p * k * nseg,
                                      q * k * nseg,  p * nseg, q * nseg};
        for (int e = 0; e < 7; ++e) models[e].assign(sizes[e], -1.0);
        cv.out.models = pls::SegmentModels{models[0].data(), models[1].data(), models[2].data(),
                                       models[3].data(), models[4].data(), models[5].data(),
                                       models[6].data()};
    }
    Fixture f;
    std::vector<int> segstart, segrows;
    Vec pred, xres;
    // tcv, tss, wseg, pseg, cseg, xcen, ycen
    Vec models[7];
    std::vector<int> passes, status;
    Index widest = 1;
    pls::Problem problem;
    pls::ModelCv cv{problem};
};

struct ModelWidth {
    std::string name;
    pls::ModelRun run;
    int lanes;
    pls::Isa isa;
};

std::vector<ModelWidth> model_widths()
{
    std::vector<ModelWidth> w;
    for (const auto& c : every_copy("whole models", &pls::IsaTable::models))
        w.push_back({std::to_string(c.lanes) + " " + pls::isa_name(c.isa), c.run, c.lanes, c.isa});
    return w;
}

pls::ModelRun two_model_lanes() { return pls::baseline_table->models[pls::lane_slot(2)]; }

// As run_handing_back, for the whole models.
int models_handing_back(const WholeProblem& W, const ModelWidth& first,
                        const std::vector<ModelWidth>& narrower)
{
    const int room = first.lanes / 2;
    const Index size = pls::model_state_doubles(W.cv, W.widest);
    std::vector<pls::ModelState> states(static_cast<std::size_t>(room));
    std::vector<Vec> buffers(static_cast<std::size_t>(room),
                             Vec(static_cast<std::size_t>(size), std::nan("")));
    for (int i = 0; i < room; ++i) states[i].data = buffers[i].data();
    int handed = 0;
    pls::ModelControl control{nullptr, nullptr, states.data(), &handed};
    Vec space(static_cast<std::size_t>(pls::model_workspace(first.lanes, W.cv, W.widest)),
              std::nan(""));
    pls::SegmentRange range{0, W.cv.problem.segments.count};
    const pls::FitSource source = pls::segments_of(range);
    bool back = first.run(W.cv, W.widest, true, source, nullptr, 0, control, space.data());
    int handbacks = 0, lanes = first.lanes;
    while (back) {
        ++handbacks;
        EXPECT_GE(handed, 1);
        EXPECT_LE(handed, lanes / 2) << "no more models than the narrower lanes take";
        lanes /= 2;
        const ModelWidth* next = nullptr;
        for (const ModelWidth& w : narrower)
            if (w.lanes == lanes) next = &w;
        if (!next) {
            ADD_FAILURE() << "no run of " << lanes << " lanes";
            return handbacks;
        }
        if (lanes <= 2) control.handed = nullptr;
        // The room the wider run used now holds another run's numbers.
        std::fill(space.begin(), space.end(), std::nan(""));
        back = next->run(W.cv, W.widest, true, source, states.data(), handed, control,
                         space.data());
    }
    return handbacks;
}

TEST_F(HandBack, NarrowerLanesFinishTheWholeModelsWithTheSameBits)
{
    struct Case {
        std::string name;
        Fixture f;
        SegmentList segs;
        int ncomp;
    };
    std::vector<Case> cases;
    // One model's component runs to the pass limit among quick ones.
    cases.push_back({"one long model", near_tie_fixture(21, 1e-3, 7, 5),
                     leave_one_out_segments(21), 2});
    // Models slow throughout, left out in pairs.
    cases.push_back({"long models", slow_pairs_fixture(12, 3, 1e-3, 6), pair_segments(12), 3});
    // Pass counts of every size and several components: models handed on
    // at every stage of a component.
    cases.push_back({"mixed", make_fixture(37, 6, 3, 7), random_segments(37, 19, 8), 4});
    cases.push_back({"mixed, one-row segments", make_fixture(29, 5, 2, 9),
                     leave_one_out_segments(29), 3});
    const std::vector<ModelWidth> all = model_widths();
    std::vector<ModelWidth> baseline, avx2;
    for (const ModelWidth& w : all) (w.isa == pls::Isa::avx2 ? avx2 : baseline).push_back(w);
    avx2.insert(avx2.begin(), all.front());

    CaseLog log;
    int handbacks_from[9] = {};
    for (const Case& c : cases) {
        for (int prep = 0; prep < 4; ++prep) {
            const int p = c.f.p, nseg = c.segs.count();
            Vec xfac(static_cast<std::size_t>(p) * nseg);
            for (std::size_t e = 0; e < xfac.size(); ++e) xfac[e] = 1.0 + 0.125 * static_cast<double>(e % 7);
            const Folds folds{(prep & 1) != 0, (prep & 2) != 0, (prep & 2) ? xfac : Vec{}};
            const std::string base = c.name + " prep " + std::to_string(prep);
            WholeProblem want(c.f, c.segs, folds, c.ncomp);
            {
                Vec space(static_cast<std::size_t>(pls::model_workspace(2, want.cv, want.widest)));
                pls::SegmentRange range{0, nseg};
                const pls::ModelControl plain{nullptr, nullptr, nullptr, nullptr};
                EXPECT_FALSE(two_model_lanes()(want.cv, want.widest, true, pls::segments_of(range),
                                               nullptr, 0, plain, space.data()));
            }
            for (const ModelWidth& first : all) {
                if (first.lanes < 4) continue;
                for (const auto* narrower : {&baseline, &avx2}) {
                    const std::string label = base + ", " + first.name + " lanes, then " +
                                              (narrower == &baseline ? "baseline" : "AVX2");
                    WholeProblem got(c.f, c.segs, folds, c.ncomp);
                    handbacks_from[first.lanes] += models_handing_back(got, first, *narrower);
                    log.check(same_bits(want.pred, got.pred), label + ": predictions");
                    log.check(same_bits(want.xres, got.xres), label + ": X residuals");
                    for (int e = 0; e < 7; ++e)
                        log.check(same_bits(want.models[e], got.models[e]),
                                  label + ": the segments' models, output " + std::to_string(e));
                    log.check(want.passes == got.passes ? ::testing::AssertionSuccess()
                                                        : ::testing::AssertionFailure(),
                              label + ": passes");
                    log.check(want.status == got.status ? ::testing::AssertionSuccess()
                                                        : ::testing::AssertionFailure(),
                              label + ": status");
                }
            }
        }
    }
    EXPECT_EQ(log.failures(), 0);
    for (const ModelWidth& w : all) {
        if (w.lanes >= 4) {
            EXPECT_GE(handbacks_from[w.lanes], 3) << w.name << " lanes";
        }
    }
}

}  // namespace
}  // namespace quorvex::testing
