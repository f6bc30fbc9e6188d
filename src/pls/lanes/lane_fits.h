// Leave-one-out fits run side by side, one per vector lane: their state and
// their steps.
//
// Every fit of a component reads the same X and Y; only the left-out row
// differs.  Here L fits advance together, pass by pass: each load of X or Y
// serves all of them (the products in lane_products.h), and each lane still
// does exactly the arithmetic of its own fit, in the same order, rounded the
// same way (lane arithmetic is ordinary double arithmetic, one lane at a
// time; lane_registers.h).  When a fit ends, its lane takes the next row.
//
// Row-indexed vectors are kept unpacked (n entries per lane, the left-out
// one unused), interleaved as v[k * L + lane]; the caller's packed work
// arrays get the last row's fit when it ends.
//
// The definitions are internal to each source that includes this header, so
// that a source built for a wider instruction set gets a copy of its own.
// Include the standard headers it needs before any target pragma.
#ifndef QUORVEX_LANE_FITS_H
#define QUORVEX_LANE_FITS_H

#include "host/host_services.h"
#include "pls/runner/carve.h"
#include "pls/engine.h"
#include "pls/problem/cv_problem.h"
#include "pls/lanes/lane_entry.h"
#include "pls/lanes/lane_products.h"
#include "pls/lanes/lane_registers.h"
#include "pls/components/pass_rule.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace quorvex::pls {
namespace {

// The per-component fits' state: each lane's segment, passes and vectors,
// the start of a fit, its passes, its end, and the hand-over of unfinished
// fits to narrower lanes.
template <int W, int G>
struct LaneFits : LaneProducts<W, G> {
    using Products = LaneProducts<W, G>;
    using typename Products::Index;
    using typename Products::V;
    using typename Products::Skip;
    using typename Products::Skips;
    using typename Products::Rows;
    using Products::L;
    using Products::load;
    using Products::store;
    using Products::lane_masks;
    using Products::gather;
    using Products::rows_of;
    using Products::x_transposed;
    using Products::x_direct;
    using Products::transposed;
    using Products::sum_of_squares;

    // The work space: u and t over n rows, w, wold and dw over p columns, c
    // over q, each for every lane; v and the column factors f when the fits
    // scale X, the remaining rows' means mx and my when they centre; the
    // dropped rows when a segment has several.
    struct Work {
        double* u;
        double* t;
        double* w;
        double* wold;
        double* dw;
        double* c;
        double* v;  // w times the column factors; w itself without scaling
        double* f;
        double* mx;
        double* my;
        Skip* skips;  // null: the run's own room for one row per lane
    };

    // Counted on a Carve over nothing, carved on one over the block.
    static Work plan(Carve& at, const CvProblem& P)
    {
        const Index n = P.problem->n, p = P.problem->cols(), q = P.problem->q;
        Work k{};
        k.u = at.take(L * n);
        k.t = at.take(L * n);
        k.w = at.take(L * p);
        k.wold = at.take(L * p);
        k.dw = at.take(L * p);
        k.c = at.take(L * q);
        k.v = P.problem->prep.scaled ? at.take(L * p) : k.w;
        k.f = P.problem->prep.scaled ? at.take(L * p) : nullptr;
        k.mx = P.problem->prep.center ? at.take(L * p) : nullptr;
        k.my = P.problem->prep.center ? at.take(L * q) : nullptr;
        const int widest = P.problem->segments.widest;
        if (widest > 1) k.skips = at.objects<Skip>(L * Index{widest});
        return k;
    }

    static Index doubles(const CvProblem& P)
    {
        Carve count;
        plan(count, P);
        return count.doubles();
    }

    static Work carve(double* space, const CvProblem& P)
    {
        Carve at(space);
        return plan(at, P);
    }

    // What a run keeps of each lane's fit besides its vectors.
    struct Ledger {
        Index seg[L];    // the segment a lane leaves out; -1 for a lane never used
        bool active[L];  // false once no fit is left for the lane
        int passes[L];
        double b[L];
    };

    // A lane without a segment of its own runs a fit on all rows, so that
    // its numbers stay ordinary; nothing reads them.
    static void prepare(const CvProblem& P, const Work& k, Ledger& ledger, int l, Index s)
    {
        const Index n = P.problem->n, p = P.problem->cols(), q = P.problem->q;
        const double* X = P.problem->X;
        const double* Y = P.problem->Y;
        ledger.seg[l] = s;
        const Rows rows = rows_of(P.problem->segments, s);
        if (P.problem->prep.scaled)
            for (Index j = 0; j < p; ++j)
                k.f[j * L + l] = P.problem->prep.factor(s, j, p);
        if (P.problem->prep.center) {
            const double m = static_cast<double>(n - rows.count);
            for (Index j = 0; j < p; ++j) {
                double a = P.xsum[j];
                for (Index i = 0; i < rows.count; ++i) a = a - X[rows[i] + j * n];
                k.mx[j * L + l] = a / m;
            }
            for (Index r = 0; r < q; ++r) {
                double a = P.ysum[r];
                for (Index i = 0; i < rows.count; ++i) a = a - Y[rows[i] + r * n];
                k.my[r * L + l] = a / m;
            }
        }
    }

    // Lane l starts the fit that leaves out segment s.
    static void start(const CvProblem& P, const Work& k, Ledger& ledger, int l, Index s)
    {
        const Index n = P.problem->n, p = P.problem->cols();
        const double* Y = P.problem->Y;
        prepare(P, k, ledger, l, s);
        ledger.passes[l] = 0;
        for (Index j = 0; j < p; ++j) k.wold[j * L + l] = 1.0;
        const double* y = Y + Index{P.start_column} * n;
        const double shift = P.problem->prep.center ? k.my[Index{P.start_column} * L + l] : 0.0;
        for (Index r = 0; r < n; ++r) {
            k.u[r * L + l] = y[r];
            P.problem->prep.prepare_response(k.u[r * L + l], shift);
        }
        const Rows rows = rows_of(P.problem->segments, s);
        double sum = 0.0;
        Index next = 0;
        for (Index r = 0; r < n; ++r) {
            if (next < rows.count && rows[next] == r) {
                ++next;
                continue;
            }
            sum = sum + k.u[r * L + l] * k.u[r * L + l];
        }
        ledger.b[l] = sum;
    }

    // Lane l takes up a fit handed back by another run.
    static void restore(const CvProblem& P, const Work& k, Ledger& ledger, int l,
                        const FitState& from)
    {
        const Index n = P.problem->n, p = P.problem->cols();
        prepare(P, k, ledger, l, from.segment);
        ledger.passes[l] = from.passes;
        ledger.b[l] = from.b;
        for (Index r = 0; r < n; ++r) k.u[r * L + l] = from.u[r];
        for (Index j = 0; j < p; ++j) k.wold[j * L + l] = from.wold[j];
    }

    // The first half of a pass: w = X'u / b, on the fit's centred and scaled
    // columns, scaled to unit length; v = w times the factors; `shift`, the
    // remaining rows' mean of X v.  Returns each lane's change of w since
    // the last pass.
    static V unit_weights(const CvProblem& P, Crew* crew, const Work& k, const Skips& s,
                          const Ledger& ledger, V& shift)
    {
        const Index p = P.problem->cols();
        V bv;
        for (int l = 0; l < L; ++l) bv.set(l, ledger.b[l]);
        V us{};
        // The quotients go to t, which X v overwrites next.
        x_transposed(P, crew, k.u, bv, s, k.w, P.problem->prep.center ? &us : nullptr, k.t);
        // The steps over the p columns go in two sweeps rather than
        // one per step: with many columns the lanes' vectors outgrow the
        // caches, and each sweep streams them in once.  Every column
        // still gets its own steps in the same order, and the sums run
        // over increasing columns as before.
        V nw{};
        for (Index j = 0; j < p; ++j) {
            V w = load(k.w + j * L);
            if (P.problem->prep.center) w = w - load(k.mx + j * L) * us;
            if (P.problem->prep.scaled) w = w * load(k.f + j * L);
            store(k.w + j * L, w);
            nw = nw + w * w;
        }
        V norm;
        for (int l = 0; l < L; ++l)
            norm.set(l, ledger.active[l] ? R_pow(nw[l], 0.5) : std::sqrt(nw[l]));
        // Only the caller of the plain routines reads the change per column.
        const bool keep_dw = P.last != nullptr;
        V delta = V::zero();
        for (Index j = 0; j < p; ++j) {
            const V w = load(k.w + j * L) / norm;
            store(k.w + j * L, w);
            V v = w;
            if (P.problem->prep.scaled) {
                v = w * load(k.f + j * L);
                store(k.v + j * L, v);
            }
            if (P.problem->prep.center) shift = shift + load(k.mx + j * L) * v;
            const V e = w - load(k.wold + j * L);
            if (keep_dw) store(k.dw + j * L, e);
            store(k.wold + j * L, w);
            delta = delta + e * e;
        }
        return delta;
    }

    // The second half: t = X v (less the remaining rows' mean `shift`),
    // c = Y't / t't, u = Y c / c'c, and b = u'u for the next pass.
    static void scores(const CvProblem& P, Crew* crew, const Work& k, const Skips& s, V shift,
                       Ledger& ledger)
    {
        const Index n = P.problem->n, q = P.problem->q;
        const double* Y = P.problem->Y;
        x_direct(P, crew, k.v, k.t);
        if (P.problem->prep.center)
            for (Index r = 0; r < n; ++r) store(k.t + r * L, load(k.t + r * L) - shift);
        const V tt = sum_of_squares(k.t, n, s);
        V ts{};
        transposed(Y, n, q, k.t, tt, s, P.y_finite, k.c, P.problem->prep.center ? &ts : nullptr);
        if (P.problem->prep.center) {
            for (Index r = 0; r < q; ++r)
                store(k.c + r * L, load(k.c + r * L) - load(k.my + r * L) * ts);
        }
        const V cc = sum_of_squares(k.c, q);
        Products::template direct<true>(Y, n, q, k.c, cc, k.u);
        if (P.problem->prep.center) {
            V shift{};
            for (Index r = 0; r < q; ++r)
                shift = shift + (load(k.c + r * L) / cc) * load(k.my + r * L);
            for (Index r = 0; r < n; ++r) store(k.u + r * L, load(k.u + r * L) - shift);
        }
        const V bn = sum_of_squares(k.u, n, s);
        for (int l = 0; l < L; ++l) ledger.b[l] = bn[l];
    }

    // The active lanes' fits into the caller's room for them, in lane order.
    static void hand_back(const CvProblem& P, const Work& k, const Ledger& ledger,
                          const LaneControl& control)
    {
        const Index n = P.problem->n, p = P.problem->cols();
        int h = 0;
        for (int l = 0; l < L; ++l) {
            if (!ledger.active[l]) continue;
            FitState& to = control.handed[h++];
            to.segment = static_cast<int>(ledger.seg[l]);
            to.passes = ledger.passes[l];
            to.b = ledger.b[l];
            for (Index r = 0; r < n; ++r) to.u[r] = k.u[r * L + l];
            for (Index j = 0; j < p; ++j) to.wold[j] = k.wold[j * L + l];
        }
        *control.handed_count = h;
    }

    // Fits the segments `source` hands out, after the `resume` fits.  Every
    // lane does the arithmetic of its own fit as one fit alone would; which
    // lane, which run and which thread carry a fit changes no bit of it.
    static RunEnd run(const CvProblem& P, FitSource source, const FitState* resume,
                      int resume_count, const LaneControl& control, double* space)
    {
        const Index p = P.problem->cols();
        const Work k = carve(space, P);
        Skip own[L];
        Skip* const skip_room = k.skips ? k.skips : own;
        Ledger ledger;

        bool any = false;
        // Fits are handed back only once the source is dry.
        bool dry = resume_count > 0;
        for (int l = 0; l < L; ++l) {
            if (l < resume_count) {
                restore(P, k, ledger, l, resume[l]);
                ledger.active[l] = true;
            } else {
                const Index s = dry ? -1 : source.take(source.state);
                dry = dry || s < 0;
                ledger.active[l] = s >= 0;
                start(P, k, ledger, l, s);
            }
            any = any || ledger.active[l];
        }

        Skips s;
        lane_masks(s);
        s.entry = skip_room;
        gather(P, ledger.seg, skip_room, s.count);

        while (any) {
            // Once the source is dry, idle workers may help with the big
            // products.
            Crew* crew = dry && control.crew && control.crew->helpers() > 0 ? control.crew : nullptr;
            V shift{};
            const V delta = unit_weights(P, crew, k, s, ledger, shift);
            scores(P, crew, k, s, shift, ledger);

            // Each lane's fit goes on, or ends and its lane takes the next.
            any = false;
            bool changed = false;
            int busy = 0;
            for (int l = 0; l < L; ++l) {
                if (!ledger.active[l]) continue;
                ++ledger.passes[l];
                // Broken fits end at once only where degenerate fits are
                // mended; the rest run to the pass limit.
                const PassEnd end = p <= 0 ? PassEnd::settled
                                           : settle(delta[l], ledger.passes[l], P.mend_degenerate);
                if (end == PassEnd::go_on) {
                    if (control.pass_done && control.pass_done(control.data))
                        return RunEnd::stopped;
                    any = true;
                    ++busy;
                    continue;
                }
                finish(P, k, l, ledger.seg[l], ledger.passes[l], end == PassEnd::unsettled);
                changed = true;
                const Index next = dry ? -1 : source.take(source.state);
                dry = dry || next < 0;
                if (next >= 0) {
                    start(P, k, ledger, l, next);
                    any = true;
                    ++busy;
                } else {
                    ledger.active[l] = false;
                    ledger.seg[l] = -1;
                }
            }
            const bool narrower = L > 2 && busy <= L / 2;
            const bool spread = control.idle && busy >= 2 &&
                                control.idle->load(std::memory_order_relaxed) > 0;
            if (any && dry && control.handed && (narrower || spread)) {
                hand_back(P, k, ledger, control);
                return RunEnd::handed_back;
            }
            if (changed) gather(P, ledger.seg, skip_room, s.count);
        }
        return RunEnd::finished;
    }

    // Predicts the left-out rows of segment `sg` from its lane's fit; the fit
    // of row n - 1 also goes to the caller's work arrays when it asks.
    static void finish(const CvProblem& P, const Work& k, int l, Index sg, int passes,
                       bool unsettled)
    {
        const Index n = P.problem->n, p = P.problem->cols(), q = P.problem->q;
        const Rows rows = rows_of(P.problem->segments, sg);
        int status = unsettled ? kHitPassLimit : 0;
        for (Index ri = 0; ri < rows.count; ++ri) {
            const Index i = rows[ri];
            double th = 0.0;
            if (P.problem->prep.center)
                for (Index j = 0; j < p; ++j)
                    th = th + (P.problem->X[i + j * n] - k.mx[j * L + l]) * k.v[j * L + l];
            else
                for (Index j = 0; j < p; ++j) th = th + P.problem->X[i + j * n] * k.v[j * L + l];
            bool finite = true;
            for (Index r = 0; r < q; ++r) {
                const double yh = k.c[r * L + l] * th;
                finite = finite && std::isfinite(yh);
            }
            const bool mend = P.mend_degenerate && !finite;
            if (mend) status |= kDegenerate;
            const bool last_row = P.last && i == n - 1;
            for (Index r = 0; r < q; ++r) {
                double yh = mend ? 0.0 : k.c[r * L + l] * th;
                if (P.problem->prep.center) yh = mend ? k.my[r * L + l] : k.my[r * L + l] + yh;
                if (last_row) P.last->yhcv[r] = yh;
                const double e = P.problem->Y[i + r * n] - yh;
                P.E[i + r * n] = e * e;
                if (P.R) P.R[i + r * n] = e;
            }
            if (!last_row) continue;
            const LastRowFit& w = *P.last;
            for (Index j = 0; j < p; ++j) {
                w.wcv[j] = k.w[j * L + l];
                w.woldcv[j] = k.wold[j * L + l];
                w.dwcv[j] = k.dw[j * L + l];
            }
            for (Index r = 0; r < q; ++r) w.ccv[r] = k.c[r * L + l];
            for (Index r = 0; r < i; ++r) {
                w.tcv[r] = k.t[r * L + l];
                w.ucv[r] = k.u[r * L + l];
            }
        }
        if (P.passes) P.passes[sg] = passes;
        if (P.status) P.status[sg] = status;
        if (P.unfinished) P.unfinished->fetch_sub(1, std::memory_order_acq_rel);
    }
};

// Doubles of work space per lane: what carve() cuts for L lanes is L times
// this.  A template, so that only the sources that call it build it.
template <int W = 2, int G = 1>
std::ptrdiff_t lane_doubles(const CvProblem& P)
{
    return LaneFits<W, G>::doubles(P) / LaneFits<W, G>::L;
}

}  // namespace
}  // namespace quorvex::pls

#endif
