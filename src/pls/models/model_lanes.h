// Whole left-out models run side by side, one per vector lane, on the one
// shared X: the lanes' state machine.
//
// Each lane carries one segment's model through all its components.  Its
// deflated X is never formed: X'u and X w run on the shared, undeflated X
// (so that one load of X serves every lane, as in the per-component fits),
// and each lane then takes its own centring, scaling and earlier
// components off the result (those products are ModelProducts, in
// model_products.h).
// Y is small, so each lane keeps its own explicitly centred and deflated
// copy of it.  A lane whose component has settled spends one more pass on
// its loadings X_h't / t't, which have the same form as X_h'u / b; then it
// predicts its left-out rows, deflates its Y and starts the next
// component, or the next segment once its model is complete.
//
// Row-indexed vectors are unpacked (n entries per lane, the left-out ones
// unused; in Y and the scores they are kept at +0.0), interleaved as
// v[k * L + lane].  Include inside the target pragmas of the source that
// builds the lanes.
#ifndef QUORVEX_MODEL_LANES_H
#define QUORVEX_MODEL_LANES_H

#include "pls/lanes/lane_fits.h"
#include "pls/models/model_products.h"
#include "pls/models/segment_models.h"
#include "pls/models/whole_model.h"

#include <atomic>
#include <cmath>
#include <cstddef>

namespace quorvex::pls {
namespace {

template <int W, int G>
struct ModelLanes : ModelProducts<W, G> {
    using Products = ModelProducts<W, G>;
    using typename Products::F;
    using typename Products::Index;
    using typename Products::V;
    using typename Products::M;
    using typename Products::Skips;
    using typename Products::Skip;
    using typename Products::Work;
    using Products::L;
    using Products::carve;
    using Products::load;
    using Products::y_direct;
    using Products::y_transposed;
    using Products::deflated_transposed;
    using Products::finish_scores;
    using Products::tiled_scores;

    enum Phase { kIdle, kFitting, kLoading };

    // Sum over the kept rows of Y[i] (a lane's own rows), increasing i.
    static double kept_sum(const double* a, const int* rows, Index out, Index n)
    {
        double s = 0.0;
        Index o = 0;
        for (Index i = 0; i < n; ++i) {
            if (o < out && rows[o] == i) {
                ++o;
                continue;
            }
            s = s + a[i];
        }
        return s;
    }

    static ModelShape shape_of(const ModelCv& cv)
    {
        const Problem& pb = cv.problem;
        return ModelShape{pb.n, pb.cols(), pb.q, pb.ncomp, pb.segments.count};
    }

    struct Lane : ModelStep {
        const int* rows;
        Index out;
    };

    // write_left_out's writing, with every cell present: xres sums them all
    // where that one steps over missing cells.
    static void write_slab(const ModelCv& cv, const Work& k, int l, const Lane& ln, int a)
    {
        const Index n = cv.problem.n, p = cv.problem.cols(), q = cv.problem.q, out = ln.out;
        const double* xl = lane_x0(k, l, cv);
        const double* yl = lane_yhat(k, l, cv);
        const Index slab = n * q;
        for (Index o = 0; o < out; ++o) {
            const Index i = ln.rows[o];
            if (cv.out.xres) {
                double x2 = 0.0;
                for (Index j = 0; j < p; ++j) x2 = x2 + xl[o + j * out] * xl[o + j * out];
                cv.out.xres[i + a * n] = x2;
            }
            for (Index r = 0; r < q; ++r) cv.out.pred[i + r * n + a * slab] = yl[o + r * out];
        }
    }

    // Lane l's left-out rows of X, prepared and deflated, and their
    // predictions.
    static double* lane_x0(const Work& k, int l, const ModelCv& cv)
    {
        return k.x0 + l * k.widest * cv.problem.cols();
    }
    static double* lane_yhat(const Work& k, int l, const ModelCv& cv)
    {
        return k.yhat + l * k.widest * cv.problem.q;
    }

    // Lane l starts component ln.h of its model, or, when its model adds
    // nothing more, writes what is left of it and leaves the lane idle.
    // True while the lane fits.
    static bool start_component(const ModelCv& cv, const Work& k, int l, Lane& ln)
    {
        const Index n = cv.problem.n, p = cv.problem.cols(), q = cv.problem.q;
        const Index nseg = cv.problem.segments.count;
        for (; ln.h < cv.problem.ncomp; ++ln.h) {
            int* status = cv.out.status + ln.seg + Index{ln.h} * nseg;
            int* passes = cv.out.passes + ln.seg + Index{ln.h} * nseg;
            *status = 0;
            *passes = 0;
            // The first column not all zero, as the plain rules' start_column,
            // on the lane's entries of the interleaved Y.
            int first = -1;
            if (!ln.ended)
                for (Index r = 0; r < q && first < 0; ++r)
                    for (Index i = 0; i < n; ++i)
                        if (k.Y[(r * n + i) * L + l] != 0.0) {
                            first = static_cast<int>(r);
                            break;
                        }
            if (first >= 0) {
                for (Index i = 0; i < n; ++i) k.u[i * L + l] = k.Y[(first * n + i) * L + l];
                for (Index j = 0; j < p; ++j) k.wold[j * L + l] = 1.0;
                double b = 0.0;
                Index o = 0;
                for (Index i = 0; i < n; ++i) {
                    if (o < ln.out && ln.rows[o] == i) {
                        ++o;
                        continue;
                    }
                    b = b + k.u[i * L + l] * k.u[i * L + l];
                }
                ln.b = b;
                ln.passes = 0;
                ln.unsettled = false;
                ln.phase = kFitting;
                return true;
            }
            record_unfitted(cv.out.models, shape_of(cv), ln.seg, ln.h, ln.rows, ln.out, status,
                            ln.ended);
            write_slab(cv, k, l, ln, ln.h + 1);
        }
        ln.phase = kIdle;
        return false;
    }

    // Lane l takes segment s: its preparation, its rows with no component,
    // and its first component.
    static bool start_segment(const ModelCv& cv, const Work& k, int l, Lane& ln, int s)
    {
        const Index n = cv.problem.n, p = cv.problem.cols(), q = cv.problem.q;
        ln.seg = s;
        ln.rows = cv.problem.segments.rows + cv.problem.segments.start[s];
        ln.out = cv.problem.segments.start[s + 1] - cv.problem.segments.start[s];
        ln.h = 0;
        ln.ended = 0;
        const Index out = ln.out, m = n - out;
        double* x0 = lane_x0(k, l, cv);
        double* yhat = lane_yhat(k, l, cv);
        const double* fac = cv.problem.prep.scaled ? cv.problem.prep.xfac + Index{s} * p : nullptr;
        // Column means over the remaining rows, each its own sum in
        // increasing row order; eight columns at a time keep eight sums in
        // flight.  The call may have formed them already, the same way.
        Index j = 0;
        if (cv.xmean && cv.problem.prep.center) {
            const double* mean = cv.xmean + Index{s - cv.first} * p;
            for (; j < p; ++j) k.mx[j * L + l] = mean[j];
        }
        for (; j + 8 <= p && cv.problem.prep.center; j += 8) {
            double sum[8] = {};
            // Runs of remaining rows between the left-out ones.
            Index from = 0;
            for (Index o = 0; o <= out; ++o) {
                const Index to = o < out ? Index{ln.rows[o]} : n;
                for (Index i = from; i < to; ++i) {
                    const double* x = cv.problem.X + i + j * n;
#pragma GCC unroll 8
                    for (int c = 0; c < 8; ++c) sum[c] = sum[c] + x[c * n];
                }
                from = to + 1;
            }
            for (int c = 0; c < 8; ++c) k.mx[(j + c) * L + l] = sum[c] / static_cast<double>(m);
        }
        for (; j < p; ++j)
            k.mx[j * L + l] =
                cv.problem.prep.center
                    ? kept_sum(cv.problem.X + j * n, ln.rows, out, n) / static_cast<double>(m)
                    : 0.0;
        for (j = 0; j < p; ++j) {
            k.f[j * L + l] = fac ? fac[j] : 1.0;
            for (Index o = 0; o < out; ++o) {
                double v = cv.problem.X[ln.rows[o] + j * n];
                if (cv.problem.prep.center) v = v - k.mx[j * L + l];
                if (fac) v = v * fac[j];
                x0[o + j * out] = v;
            }
        }
        for (Index r = 0; r < q; ++r) {
            const double* y = cv.problem.Y + r * n;
            const double mean =
                cv.problem.prep.center ? kept_sum(y, ln.rows, out, n) / static_cast<double>(m)
                                       : 0.0;
            k.my[r * L + l] = mean;
            Index o = 0;
            for (Index i = 0; i < n; ++i) {
                double v = 0.0;
                if (o < out && ln.rows[o] == i)
                    ++o;
                else
                    v = cv.problem.prep.center ? y[i] - mean : y[i];
                k.Y[(r * n + i) * L + l] = v;
            }
            for (Index o2 = 0; o2 < out; ++o2) yhat[o2 + r * out] = mean;
        }
        keep_centres(cv.out.models, shape_of(cv), s, k.mx + l, k.my + l, L);
        write_slab(cv, k, l, ln, 0);
        return start_component(cv, k, l, ln);
    }

    static void make_idle(const ModelCv& cv, const Work& k, int l, Lane& ln)
    {
        const Index n = cv.problem.n, p = cv.problem.cols(), q = cv.problem.q;
        ln = Lane{};
        ln.seg = -1;
        ln.phase = kIdle;
        ln.b = 1.0;
        for (Index i = 0; i < n; ++i) k.u[i * L + l] = 0.0;
        for (Index j = 0; j < p; ++j) {
            k.mx[j * L + l] = 0.0;
            k.f[j * L + l] = 1.0;
            k.wold[j * L + l] = 1.0;
        }
        for (Index e = 0; e < n * q; ++e) k.Y[e * L + l] = 0.0;
    }

    // The settled component of lane l with its loadings in hand: predicts
    // the left-out rows, deflates the lane's Y and moves on.
    static bool end_component(const ModelCv& cv, const Work& k, int l, Lane& ln)
    {
        const Index n = cv.problem.n, p = cv.problem.cols(), q = cv.problem.q;
        const Index nseg = cv.problem.segments.count, out = ln.out;
        int* status = cv.out.status + ln.seg + Index{ln.h} * nseg;
        if (ln.unsettled) *status |= kHitPassLimit;
        const double* Th = k.T + Index{ln.h} * n * L;
        const double* Ph = k.P + Index{ln.h} * p * L;
        double* x0 = lane_x0(k, l, cv);
        double* yhat = lane_yhat(k, l, cv);
        bool finite = component_finite(ln.tt, k.cfin + l, q, Ph + l, k.wfin + l, p, L);
        // The left-out rows' scores go to the lane's u, free until the next
        // component starts.
        if (finite) {
            for (Index o = 0; o < out; ++o) {
                double s = 0.0;
                for (Index j = 0; j < p; ++j) s = s + x0[o + j * out] * k.wfin[j * L + l];
                finite = finite && std::isfinite(s);
                k.u[o * L + l] = s;
            }
        }
        if (finite) {
            add_component<false>(out, p, q, k.u + l, k.cfin + l, Ph + l, L, yhat, x0);
            for (Index r = 0; r < q; ++r) {
                const double c = k.cfin[r * L + l];
                double* y = k.Y + r * n * L;
                for (Index i = 0; i < n; ++i) y[i * L + l] = y[i * L + l] - Th[i * L + l] * c;
            }
        }
        record_component(cv.out.models, shape_of(cv), ln.seg, ln.h, ln.rows, out, finite, k.u + l,
                         ln.tt, k.wfin + l, Ph + l, k.cfin + l, L, status, ln.ended);
        write_slab(cv, k, l, ln, ln.h + 1);
        ++ln.h;
        return start_component(cv, k, l, ln);
    }

    // What a model handed back carries, in its packed order: what a pass
    // reads of it, not what a pass forms anew.  each(v, count, lanewise)
    // for every piece, v interleaved over the lanes or lane l's own.
    template <typename Each>
    static void state_pieces(const ModelCv& cv, const Work& k, int l, Each each)
    {
        const Index n = cv.problem.n, p = cv.problem.cols(), q = cv.problem.q;
        const Index a = cv.problem.ncomp;
        each(k.u, n, true);
        each(k.wold, p, true);
        each(k.wfin, p, true);
        each(k.mx, p, true);
        each(k.f, p, true);
        each(k.cfin, q, true);
        each(k.my, q, true);
        each(k.Y, n * q, true);
        each(k.T, n * a, true);
        each(k.P, p * a, true);
        each(lane_x0(k, l, cv), k.widest * p, false);
        each(lane_yhat(k, l, cv), k.widest * q, false);
    }

    static Index state_doubles(const ModelCv& cv, Index widest)
    {
        Work k{};
        k.widest = widest;
        Index size = 0;
        state_pieces(cv, k, 0, [&size](double*, Index count, bool) { size += count; });
        return size;
    }

    // Lane l's model to packed room (Out) or from it.
    template <bool Out>
    static void move_lane(const ModelCv& cv, const Work& k, int l, double* packed)
    {
        double* at = packed;
        state_pieces(cv, k, l, [&at, l](double* v, Index count, bool lanewise) {
            const Index step = lanewise ? L : 1, lane = lanewise ? l : 0;
            for (Index e = 0; e < count; ++e) {
                if (Out)
                    at[e] = v[e * step + lane];
                else
                    v[e * step + lane] = at[e];
            }
            at += count;
        });
    }

    // One run of the lanes: each lane's model, where the next segment comes
    // from, and the masks of the rows the lanes leave out.
    struct Run {
        Run(const ModelCv& cv_, Index widest, bool x_finite_, FitSource source_,
            const ModelControl& control_, double* space, bool resuming)
            : cv(cv_),
              x_finite(x_finite_),
              source(source_),
              control(control_),
              k(carve(space, cv_, widest)),
              bounded(cv_.problem),
              dry(resuming)
        {
            // A lane reads its scores and loadings only for the components
            // it has fitted; the others are masked, but should hold numbers.
            const Index n = cv.problem.n, p = cv.problem.cols();
            for (Index e = 0; e < L * (n + p) * cv.problem.ncomp; ++e) k.T[e] = 0.0;
            // The segments as the lanes' masks see them, the widest of this
            // call.
            bounded.segments.widest = static_cast<int>(widest);
            shape.problem = &bounded;
        }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        const ModelCv& cv;
        const bool x_finite;
        const FitSource source;
        const ModelControl& control;
        const Work k;
        Problem bounded;
        CvProblem shape{};
        // Models are handed back only once the source is dry.
        bool dry;
        bool busy[L] = {};
        Lane lane[L];
        Index seg[L];
        int h[L];
        Skips s;

        // The one place where a segment's model ends: its lane asks for the
        // next (a segment may also end as it starts, with nothing to fit).
        // A model handed back ends in the run that resumes it.
        void ended() const
        {
            if (cv.finished) cv.finished->fetch_add(1, std::memory_order_relaxed);
        }

        bool next_segment(int l)
        {
            if (busy[l]) ended();
            busy[l] = false;
            while (!dry) {
                const Index sg = source.take(source.state);
                if (sg < 0) {
                    dry = true;
                    break;
                }
                if (start_segment(cv, k, l, lane[l], static_cast<int>(sg))) {
                    busy[l] = true;
                    return true;
                }
                ended();
            }
            make_idle(cv, k, l, lane[l]);
            return false;
        }

        // Every lane takes the model handed to it or the next segment;
        // whether any has a model to fit.
        bool start(const ModelState* resume, int resume_count)
        {
            bool any = false;
            for (int l = 0; l < L; ++l) {
                if (l >= resume_count) {
                    any = next_segment(l) || any;
                    continue;
                }
                const ModelState& m = resume[l];
                Lane& ln = lane[l];
                static_cast<ModelStep&>(ln) = m;
                ln.rows = cv.problem.segments.rows + cv.problem.segments.start[m.seg];
                ln.out = cv.problem.segments.start[m.seg + 1] - cv.problem.segments.start[m.seg];
                move_lane<false>(cv, k, l, m.data);
                busy[l] = true;
                any = true;
            }
            F::lane_masks(s);
            s.entry = k.skips;
            return any;
        }

        void regather()
        {
            for (int l = 0; l < L; ++l) {
                seg[l] = lane[l].seg;
                h[l] = lane[l].phase == kIdle ? 0 : lane[l].h;
            }
            F::gather(shape, seg, k.skips, s.count);
        }

        // One pass of every lane: w = X_h'u / b (for a lane on its
        // loadings, X_h't / t't), t = X_h w with its t't in tt, c = Y_h't /
        // t't, and u = Y_h c / c'c with its u'u in bn; delta is w's change.
        void pass(V& tt, V& delta, V& bn) const
        {
            const Index n = cv.problem.n, p = cv.problem.cols(), q = cv.problem.q;
            int most = 0;
            for (int l = 0; l < L; ++l) most = h[l] > most ? h[l] : most;
            // t is free until X w, and holds the quotients meanwhile.
            V bv;
            for (int l = 0; l < L; ++l) bv.set(l, lane[l].b);
            // Workers with nothing left (so the source is dry) share the two
            // products of X: columns of X'x and rows of X v are sums of
            // their own, so any split of them leaves every bit as it is.
            Crew* crew = control.crew && control.crew->helpers() > 0 ? control.crew : nullptr;
            const int alone = alone_lane();
            V nw;
            deflated_transposed(cv, k, k.u, bv, s, x_finite, h, most, k.w, k.t, crew, alone, nw);
            for (int l = 0; l < L; ++l) {
                if (lane[l].phase != kLoading) continue;
                double* Ph = k.P + Index{lane[l].h} * p * L;
                for (Index j = 0; j < p; ++j) Ph[j * L + l] = k.w[j * L + l];
            }
            V norm;
            for (int l = 0; l < L; ++l)
                norm.set(l, lane[l].phase == kFitting ? R_pow(nw[l], 0.5) : std::sqrt(nw[l]));
            V shift{};
            // P_a'w for the earlier components too, while w is at hand.
            const bool dots = most <= 4;
            switch (dots ? most : 0) {
            case 1: Products::template normalize<1>(cv, k, norm, shift, delta); break;
            case 2: Products::template normalize<2>(cv, k, norm, shift, delta); break;
            case 3: Products::template normalize<3>(cv, k, norm, shift, delta); break;
            case 4: Products::template normalize<4>(cv, k, norm, shift, delta); break;
            default: Products::template normalize<0>(cv, k, norm, shift, delta); break;
            }
            // t = X_h w: X v less its mean, less the earlier components'
            // scores times P_a'w.
            if (alone >= 0) {
                typename F::LoneProducts args{cv.problem.X, cv.Xt, n, p, k.v, alone, k.t};
                F::lone_product(F::lone_direct_part, args, n, crew);
            } else if (crew) {
                typename F::SharedProducts args{cv.problem.X, n, p, k.v, nullptr, false, k.t};
                crew->share(F::direct_part, &args, static_cast<int>(n / 32 > 1 ? n / 32 : 1));
            }
            if (alone >= 0 || crew ||
                !tiled_scores(cv, k, s, h, most, cv.problem.prep.center, shift, dots, tt)) {
                if (alone < 0 && !crew)
                    F::template direct<false>(cv.problem.X, n, p, k.v, V::zero(), k.t);
                finish_scores(k, n, p, s, h, most, cv.problem.prep.center, shift, dots, tt);
            }
            // u holds the quotients t / t't meanwhile when Y takes several
            // sweeps.
            y_transposed(k.t, tt, k.u, k.Y, n, q, s, k.c);
            V cc{};
            for (Index r = 0; r < q; ++r) {
                const V c = load(k.c + r * L);
                cc = cc + c * c;
            }
            bn = y_direct(k.Y, n, q, k.c, cc, s, k.u);
        }

        // A model left alone on the lanes takes a register of its own sums
        // at a time, not one lane of every register: its lane, or -1.
        int alone_lane() const
        {
            if (!cv.Xt || !x_finite) return -1;
            int count = 0, alone = -1;
            for (int l = 0; l < L; ++l)
                if (lane[l].phase != kIdle) {
                    ++count;
                    alone = l;
                }
            return count == 1 ? alone : -1;
        }

        // After a pass: every lane on its loadings ends its component, every
        // fitting lane counts the pass and, once settled, turns to its
        // loadings.  Whether any lane has a model to fit; `changed` when a
        // lane's segment or component moved, `fitting` when one fits on.
        bool end_pass(const V& tt, const V& delta, const V& bn, bool& changed, bool& fitting)
        {
            const Index p = cv.problem.cols();
            bool any = false;
            for (int l = 0; l < L; ++l) {
                Lane& ln = lane[l];
                if (ln.phase == kIdle) continue;
                if (ln.phase == kLoading) {
                    changed = true;
                    if (end_component(cv, k, l, ln) || next_segment(l)) any = true;
                    continue;
                }
                ln.b = bn[l];
                ++ln.passes;
                cv.out.passes[ln.seg + Index{ln.h} * cv.problem.segments.count] = ln.passes;
                // A broken component ends at once (it then adds nothing).
                const PassEnd end = p <= 0 ? PassEnd::settled : settle(delta[l], ln.passes);
                if (end == PassEnd::go_on) {
                    any = true;
                    fitting = true;
                    continue;
                }
                ln.unsettled = end == PassEnd::unsettled;
                keep_settled(l, tt[l]);
                changed = true;
                any = true;
            }
            return any;
        }

        // The settled fit of lane l: its scores, weights and c kept, its
        // loadings on the next pass.
        void keep_settled(int l, double t_t)
        {
            const Index n = cv.problem.n, p = cv.problem.cols(), q = cv.problem.q;
            Lane& ln = lane[l];
            ln.tt = t_t;
            double* Th = k.T + Index{ln.h} * n * L;
            Index o = 0;
            for (Index i = 0; i < n; ++i) {
                double v = k.t[i * L + l];
                if (o < ln.out && ln.rows[o] == i) {
                    v = 0.0;
                    ++o;
                }
                Th[i * L + l] = v;
                k.u[i * L + l] = v;
            }
            ln.b = ln.tt;
            for (Index j = 0; j < p; ++j) k.wfin[j * L + l] = k.w[j * L + l];
            for (Index r = 0; r < q; ++r) k.cfin[r * L + l] = k.c[r * L + l];
            ln.phase = kLoading;
        }

        // Narrower lanes cost less per pass for the models left: once the
        // source is dry and half the lanes or fewer are busy, the models go
        // to the handed-back room.  Whether they went.
        bool hand_back() const
        {
            if (!dry || !control.handed || L <= 2) return false;
            int occupied = 0;
            for (int l = 0; l < L; ++l) occupied += lane[l].phase != kIdle;
            if (occupied > L / 2) return false;
            int m = 0;
            for (int l = 0; l < L; ++l) {
                const Lane& ln = lane[l];
                if (ln.phase == kIdle) continue;
                ModelState& st = control.handed[m++];
                static_cast<ModelStep&>(st) = ln;
                move_lane<true>(cv, k, l, st.data);
            }
            *control.handed_count = m;
            return true;
        }
    };

    static bool run(const ModelCv& cv, Index widest, bool x_finite, FitSource source,
                    const ModelState* resume, int resume_count, const ModelControl& control,
                    double* space)
    {
        Run r(cv, widest, x_finite, source, control, space, resume_count > 0);
        bool any = r.start(resume, resume_count);
        r.regather();
        while (any) {
            V tt, delta{}, bn;
            r.pass(tt, delta, bn);
            bool changed = false, fitting = false;
            any = r.end_pass(tt, delta, bn, changed, fitting);
            if (fitting && control.check) control.check->check(control.check->data);
            if (any && r.hand_back()) return true;
            if (changed) r.regather();
        }
        return false;
    }
};

}  // namespace
}  // namespace quorvex::pls

#endif
