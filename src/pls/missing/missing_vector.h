// A left-out model of bouclem with the products of X in vector lanes: the
// same operations on every cell as the plain rules of missing_rules.h, in
// the same order, so the same bits.
//
// A model keeps its own deflated X, by rows and by columns, when the
// workers' copies fit (MissingShared::deflated), and deflates it in place
// after every component as the plain rules do.  Otherwise its deflated cell
// is formed again where a product needs it, from the shared X, the model's
// centres and scale factors and its earlier scores and loadings:
// ((x - mean) * f) - t_1 p_1 - t_2 p_2 ..., the very roundings the plain
// rules' deflation in place makes, one at a time.  Each sum still runs over
// one row or one column from +0.0 in increasing order: the lanes hold
// neighbouring columns (by rows) for X'u and neighbouring rows (by columns)
// for X w.  A missing cell leaves its lane's sum as it is, as the plain
// rules skip it.
//
// The plain rules tell a missing cell by the deflated value being NaN.  The
// kept copies do the same, and a present cell of X that turns NaN there
// sends the model back to the plain rules (which of its products are
// complete is settled from X).  Formed again, the mask is that of X
// itself; such a cell then makes the product it enters NaN, and any NaN in
// a product sends the model back to the plain rules too.
//
// Y is small: each model keeps its own copy, deflated in place, and its
// products follow the plain rules cell by cell.  A column of Y with every
// cell present divides by t't, so its quotients t / t't are formed once
// for all such columns.
//
// Row-indexed vectors are unpacked (nn entries, the left-out rows' unused
// and kept at +0.0 where later sums could read them).  Include inside the
// target pragmas of the copy being compiled.
#ifndef QUORVEX_MISSING_VECTOR_H
#define QUORVEX_MISSING_VECTOR_H

#include "kernels/registers.h"
#include "pls/lanes/lane_registers.h"
#include "pls/runner/carve.h"
#include "pls/missing/missing_rules.h"
#include "pls/missing/missing_vector_entry.h"
#include "pls/models/segment_models.h"
#include "pls/models/whole_model.h"

#include <cmath>
#include <cstring>

namespace quorvex::pls {
namespace {

// W doubles to a vector, held as registers of N (the instruction set's
// own width, or the baseline's for the plain copies): a lane set, so that
// no vector of W doubles is returned on its own, nor crosses a call in
// registers (see Lanes in lane_registers.h).  Its loads, stores, splats
// and selections are the library's one vocabulary over its registers
// (Packet, kernels/registers.h), register by register.
template <int W, int N = W>
struct MissingVector {
    using V = Lanes<N, W / N>;
    using Mask = ::quorvex::pls::Mask<N, W / N>;
    using Ops = LaneOps<N, W / N>;
    static constexpr int K = 4;  // vectors of sums in flight per sweep

    QUORVEX_INLINE static V load(const double* a) { return Ops::load(a); }
    QUORVEX_INLINE static Mask load_mask(const long long* a)
    {
        Mask v;
#pragma GCC unroll 4
        for (int i = 0; i < W / N; ++i) v.g[i] = Packet<N>::load_mask(a + i * N);
        return v;
    }
    QUORVEX_INLINE static void store(double* a, const V& v) { Ops::store(a, v); }
    QUORVEX_INLINE static V splat(double x) { return V::splat(x); }
    QUORVEX_INLINE static V select(const Mask& m, const V& a, const V& b)
    {
        return ::quorvex::pls::choose(m, a, b);
    }
    QUORVEX_INLINE static Mask present(const V& x) { return ::quorvex::pls::present(x); }

    struct Work {
        double *mx, *f;           // pp
        double *T, *P;            // nn x ncomp, pp x ncomp
        double *u, *v2, *t, *qt, *vq_rows;  // nn
        double *w, *w2, *wold, *pl;  // pp
        double* Y;                // nn x q
        double *c, *vq, *ycol;    // q
        double* ycen;             // q: the centres of Y
        long long* yfull;         // nn
        long long* colfull;       // pp: every kept cell of the column present
        long long* colany;        // pp: a kept cell of the column present
        double *x0, *yhat;        // widest x p, widest x q
        double *th, *od;          // widest
        double *Dr, *Dc;          // nn x pp by rows and by columns, or null
    };

    // Counted on a Carve over nothing, carved on one over the model's room.
    static Work plan(Carve& at, const MissingShared& sh)
    {
        const Index nn = sh.nn, pp = sh.pp, q = sh.problem.q, a = sh.problem.ncomp;
        const Index wd = sh.widest;
        Work k{};
        k.mx = at.take(pp);
        k.f = at.take(pp);
        k.T = at.take(nn * a);
        k.P = at.take(pp * a);
        k.u = at.take(nn);
        k.v2 = at.take(nn);
        k.t = at.take(nn);
        k.qt = at.take(nn);
        k.vq_rows = at.take(nn);
        k.w = at.take(pp);
        k.w2 = at.take(pp);
        k.wold = at.take(pp);
        k.pl = at.take(pp);
        k.Y = at.take(nn * q);
        k.c = at.take(q);
        k.vq = at.take(q);
        k.ycol = at.take(q);
        k.ycen = at.take(q);
        k.yfull = at.objects<long long>(nn);
        k.colfull = at.objects<long long>(pp);
        k.colany = at.objects<long long>(pp);
        k.x0 = at.take(wd * sh.problem.cols());
        k.yhat = at.take(wd * q);
        k.th = at.take(wd);
        k.od = at.take(wd);
        k.Dr = sh.deflated ? at.take(nn * pp) : nullptr;
        k.Dc = sh.deflated ? at.take(nn * pp) : nullptr;
        return k;
    }

    static Index doubles(const MissingShared& sh)
    {
        Carve count;
        plan(count, sh);
        return count.doubles();
    }

    static Work carve(double* block, const MissingShared& sh)
    {
        Carve at(block);
        return plan(at, sh);
    }

    // Every kept row of the segment, in increasing order.
    template <class F>
    static void kept(Index n, const int* rows, Index out, F&& f)
    {
        Index from = 0;
        for (Index o = 0; o <= out; ++o) {
            const Index to = o < out ? Index{rows[o]} : n;
            for (Index i = from; i < to; ++i) f(i);
            from = to + 1;
        }
    }

    struct Model {
        const MissingShared* sh;
        Work k;
        const int* rows;
        Index out;
        int h;  // components deflated so far
    };

    // Columns j0 .. j0 + C * W of out[j] = the sum over kept present i of
    // v[i] * x_h[i, j], divided by b[j] = the sum of v2[i] over the same
    // cells; a column with every kept cell present sums (v[i] / v'v) *
    // x_h[i, j] = vq[i] * x_h[i, j] instead, as the complete data's.  One
    // sweep of the rows for both.  Kept: the model's deflated X by rows
    // holds x_h, else each cell is formed again.  (The sums stay in
    // registers: no lambda, the lanes' loops unrolled.)
    template <int C, bool Kept>
    static void column_block(const Model& M, const double* v, const double* v2, const double* vq,
                             Index j0, double* out)
    {
        const MissingShared& sh = *M.sh;
        const Index pp = sh.pp, nn = sh.nn, n = sh.problem.n, nout = M.out;
        const int* rows = M.rows;
        const double* Xr = sh.Xr + j0;
        const double* T = M.k.T;
        const double* P = M.k.P + j0;
        const int h = M.h;
        V b[C], o[C], mx[C], f[C];
        Mask full[C];
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) {
            b[c] = V{};
            o[c] = V{};
            mx[c] = load(M.k.mx + j0 + c * W);
            f[c] = load(M.k.f + j0 + c * W);
            full[c] = load_mask(M.k.colfull + j0 + c * W);
        }
        Index from = 0;
        for (Index e = 0; e <= nout; ++e) {
            const Index to = e < nout ? Index{rows[e]} : n;
            for (Index i = from; i < to; ++i) {
                const V vi = splat(v[i]), qi = splat(vq[i]), s = splat(v2[i]);
                const double* x = (Kept ? M.k.Dr + j0 : Xr) + i * pp;
                V y[C];
                if (Kept) {
#pragma GCC unroll 8
                    for (int c = 0; c < C; ++c) y[c] = load(x + c * W);
                } else {
#pragma GCC unroll 8
                    for (int c = 0; c < C; ++c) y[c] = (load(x + c * W) - mx[c]) * f[c];
                    for (int a = 0; a < h; ++a) {
                        const V ta = splat(T[i + a * nn]);
#pragma GCC unroll 8
                        for (int c = 0; c < C; ++c) y[c] = y[c] - ta * load(P + a * pp + c * W);
                    }
                }
#pragma GCC unroll 8
                for (int c = 0; c < C; ++c) {
                    const Mask here = present(Kept ? y[c] : load(x + c * W));
                    b[c] = select(here, b[c] + s, b[c]);
                    o[c] = select(here, o[c] + select(full[c], qi, vi) * y[c], o[c]);
                }
            }
            from = to + 1;
        }
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) {
            const Mask plain = full[c] | ~load_mask(M.k.colany + j0 + c * W);
            store(out + j0 + c * W, select(plain, o[c], o[c] / b[c]));
        }
    }

    // The column products of v on the model's X (p entries of out); false
    // when one is NaN.
    static bool columns(const Model& M, const double* v, double* v2, double* out)
    {
        const MissingShared& sh = *M.sh;
        // (Every row's square and quotient: the left-out rows' and those
        // past n go unread.)
        for (Index i = 0; i < sh.nn; i += W) store(v2 + i, load(v + i) * load(v + i));
        double vv = 0.0;
        kept(sh.problem.n, M.rows, M.out, [&](Index i) { vv = vv + v2[i]; });
        double* vq = M.k.vq_rows;
        const V d = splat(vv);
        for (Index i = 0; i < sh.nn; i += W) store(vq + i, load(v + i) / d);
        Index j0 = 0;
        if (sh.deflated) {
            for (; j0 + K * W <= sh.pp; j0 += K * W) column_block<K, true>(M, v, v2, vq, j0, out);
            for (; j0 < sh.pp; j0 += W) column_block<1, true>(M, v, v2, vq, j0, out);
        } else {
            for (; j0 + K * W <= sh.pp; j0 += K * W) column_block<K, false>(M, v, v2, vq, j0, out);
            for (; j0 < sh.pp; j0 += W) column_block<1, false>(M, v, v2, vq, j0, out);
        }
        for (Index j = 0; j < sh.problem.cols(); ++j)
            if (out[j] != out[j]) return false;
        return true;
    }

    // Rows i0 .. i0 + C * W of t[i] = the sum over present j of x_h[i, j] *
    // w[j], divided by d[i] = the sum of w2[j] over the same cells unless
    // the row has every cell present.  One sweep of the columns for both.
    // Kept: the model's deflated X by columns holds x_h.
    template <int C, bool Kept>
    static void row_block(const Model& M, const double* w, const double* w2, Index i0, double* t)
    {
        const MissingShared& sh = *M.sh;
        const Index nn = sh.nn, pp = sh.pp, p = sh.problem.cols();
        const double* Xc = sh.Xc + i0;
        const double* T = M.k.T + i0;
        const double* P = M.k.P;
        const int h = M.h;
        V d[C], o[C];
        Mask full[C];
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) {
            d[c] = V{};
            o[c] = V{};
            full[c] = load_mask(sh.xfull + i0 + c * W);
        }
        for (Index j = 0; j < p; ++j) {
            const V wj = splat(w[j]), s = splat(w2[j]), mx = splat(M.k.mx[j]),
                    f = splat(M.k.f[j]);
            const double* x = (Kept ? M.k.Dc + i0 : Xc) + j * nn;
            V y[C];
            if (Kept) {
#pragma GCC unroll 8
                for (int c = 0; c < C; ++c) y[c] = load(x + c * W);
            } else {
#pragma GCC unroll 8
                for (int c = 0; c < C; ++c) y[c] = (load(x + c * W) - mx) * f;
                for (int a = 0; a < h; ++a) {
                    const V pa = splat(P[j + a * pp]);
#pragma GCC unroll 8
                    for (int c = 0; c < C; ++c) y[c] = y[c] - load(T + a * nn + c * W) * pa;
                }
            }
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c) {
                const Mask here = present(Kept ? y[c] : load(x + c * W));
                d[c] = select(here, d[c] + s, d[c]);
                o[c] = select(here, o[c] + y[c] * wj, o[c]);
            }
        }
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) {
            const Mask plain = full[c] | ~load_mask(sh.xany + i0 + c * W);
            store(t + i0 + c * W, select(plain, o[c], o[c] / d[c]));
        }
    }

    // t = the row products of w on the model's X, the left-out rows' set to
    // +0.0; the kept sum of t[i]^2 in *tt.  False when a kept t is NaN.
    static bool rows(const Model& M, const double* w, double* w2, double* t, double* tt)
    {
        const MissingShared& sh = *M.sh;
        for (Index j = 0; j < sh.problem.cols(); ++j) w2[j] = w[j] * w[j];
        Index i0 = 0;
        if (sh.deflated) {
            for (; i0 + K * W <= sh.nn; i0 += K * W) row_block<K, true>(M, w, w2, i0, t);
            for (; i0 < sh.nn; i0 += W) row_block<1, true>(M, w, w2, i0, t);
        } else {
            for (; i0 + K * W <= sh.nn; i0 += K * W) row_block<K, false>(M, w, w2, i0, t);
            for (; i0 < sh.nn; i0 += W) row_block<1, false>(M, w, w2, i0, t);
        }
        for (Index o = 0; o < M.out; ++o) t[M.rows[o]] = 0.0;
        for (Index i = sh.problem.n; i < sh.nn; ++i) t[i] = 0.0;
        double s = 0.0;
        bool number = true;
        kept(sh.problem.n, M.rows, M.out, [&](Index i) {
            number = number && t[i] == t[i];
            s = s + t[i] * t[i];
        });
        *tt = s;
        return number;
    }

    // Which columns of the model's Y have every kept cell present.
    static void mark_columns(const Model& M)
    {
        const MissingShared& sh = *M.sh;
        for (Index r = 0; r < sh.problem.q; ++r) {
            const double* y = M.k.Y + r * sh.nn;
            bool full = true;
            kept(sh.problem.n, M.rows, M.out, [&](Index i) { full = full && !absent(y[i]); });
            M.k.ycol[r] = full ? 1.0 : 0.0;
        }
    }

    // c[r] = the sum over kept present i of t[i] * Y[i, r], divided by b[r]
    // = the sum of t[i]^2 over the same cells; a column with every kept cell
    // present sums (t[i] / t't) * Y[i, r].
    static void y_columns(const Model& M, const double* t, double tt, double* c)
    {
        const MissingShared& sh = *M.sh;
        const Index nn = sh.nn;
        bool any_full = false;
        for (Index r = 0; r < sh.problem.q; ++r) any_full = any_full || M.k.ycol[r] != 0.0;
        if (any_full) {
            const V d = splat(tt);
            for (Index i = 0; i < nn; i += W) store(M.k.qt + i, load(t + i) / d);
        }
        // Up to four columns in one sweep of the kept rows: their sums are
        // apart, so their additions overlap.
        Index r0 = 0;
        for (; r0 + 4 <= sh.problem.q; r0 += 4) y_group<4>(M, t, r0, c);
        switch (sh.problem.q - r0) {
        case 3: y_group<3>(M, t, r0, c); break;
        case 2: y_group<2>(M, t, r0, c); break;
        case 1: y_group<1>(M, t, r0, c); break;
        default: break;
        }
    }

    // Columns r0 .. r0 + G of y_columns.
    template <int G>
    static void y_group(const Model& M, const double* t, Index r0, double* c)
    {
        const MissingShared& sh = *M.sh;
        const Index nn = sh.nn;
        const double* y[G];
        bool full[G], any[G];
        double o[G], s[G];
        for (int g = 0; g < G; ++g) {
            y[g] = M.k.Y + (r0 + g) * nn;
            full[g] = M.k.ycol[r0 + g] != 0.0;
            any[g] = false;
            o[g] = s[g] = 0.0;
        }
        const double* qt = M.k.qt;
        kept(sh.problem.n, M.rows, M.out, [&](Index i) {
            for (int g = 0; g < G; ++g) {
                const double v = y[g][i];
                if (full[g]) {
                    o[g] = o[g] + qt[i] * v;
                } else if (!absent(v)) {
                    any[g] = true;
                    s[g] = s[g] + t[i] * t[i];
                    o[g] = o[g] + t[i] * v;
                }
            }
        });
        for (int g = 0; g < G; ++g) c[r0 + g] = !full[g] && any[g] ? o[g] / s[g] : o[g];
    }

    // u[i] = sum over r of (c[r] / c'c) * Y[i, r] on a row of Y with every
    // cell present; on the others the sum over present r of Y[i, r] * c[r],
    // divided by a[i] = the sum of c[r]^2 over the same cells.
    static void y_rows(const Model& M, const double* c, double* u)
    {
        const MissingShared& sh = *M.sh;
        const Index nn = sh.nn, q = sh.problem.q;
        double cc = 0.0;
        for (Index r = 0; r < q; ++r) cc = cc + c[r] * c[r];
        for (Index r = 0; r < q; ++r) M.k.vq[r] = c[r] / cc;
        for (Index i0 = 0; i0 < nn; i0 += W) {
            const Mask full = load_mask(M.k.yfull + i0);
            V a{}, o{};
            Mask seen{};
            for (Index r = 0; r < q; ++r) {
                const V yv = load(M.k.Y + r * nn + i0);
                const Mask here = present(yv);
                seen = seen | here;
                a = select(here, a + splat(c[r] * c[r]), a);
                const V term = select(full, splat(M.k.vq[r]) * yv, yv * splat(c[r]));
                o = select(full | here, o + term, o);
            }
            store(u + i0, select(full | ~seen, o, o / a));
        }
    }

    // The model's deflated X less t p', by columns and by rows: the
    // roundings of forming each cell again.  False when a cell present in X
    // turns NaN, which the plain rules would take for a missing one.  (The
    // rows and columns past n and p stay missing: t and p are +0.0 there.)
    static bool deflate_kept(const Model& M, const double* t, const double* pl)
    {
        const MissingShared& sh = *M.sh;
        const Index nn = sh.nn, pp = sh.pp;
        // (A cell of the copy is missing where X's is, as long as none has
        // turned NaN: that is what each deflation checks.)
        Mask lost{};
        for (Index j = 0; j < sh.problem.cols(); ++j) {
            double* d = M.k.Dc + j * nn;
            const V pj = splat(pl[j]);
            for (Index i = 0; i < nn; i += W) {
                const V was = load(d + i);
                const V e = was - load(t + i) * pj;
                store(d + i, e);
                lost = lost | (present(was) & ~present(e));
            }
        }
        for (Index i = 0; i < sh.problem.n; ++i) {
            double* d = M.k.Dr + i * pp;
            const V ti = splat(t[i]);
            for (Index j = 0; j < pp; j += W) store(d + j, load(d + j) - ti * load(pl + j));
        }
        for (int l = 0; l < W; ++l)
            if (lost[l]) return false;
        return true;
    }

    // The NIPALS passes of one component from u (passes_of's loop), the last
    // pass's t't in *scores; false when a product leaves the vector form.
    static bool passes_of(const Model& M, const PassCheck* check, int* passes, bool* unsettled,
                          bool* broken, double* scores)
    {
        const MissingShared& sh = *M.sh;
        const Work& k = M.k;
        const Index p = sh.problem.cols();
        *unsettled = false;
        *broken = false;
        for (int pass = 1;; ++pass) {
            *passes = pass;
            if (!columns(M, k.u, k.v2, k.w)) return false;
            double nw = 0.0;
            for (Index j = 0; j < p; ++j) nw = nw + k.w[j] * k.w[j];
            const V norm = splat(R_pow(nw, 0.5));
            for (Index j = 0; j < sh.pp; j += W) store(k.w + j, load(k.w + j) / norm);
            double tt = 0.0;
            if (!rows(M, k.w, k.w2, k.t, &tt)) return false;
            y_columns(M, k.t, tt, k.c);
            y_rows(M, k.c, k.u);
            *scores = tt;
            if (passes_end(weight_change(k.w, k.wold, nullptr, p), pass, unsettled, broken)) break;
            check->check(check->data);
        }
        return true;
    }

    // The model's centring and scaling of X, and which columns have every
    // kept cell present and which have one (those past p count as full,
    // adding nothing and dividing by nothing): one sweep of the kept rows,
    // the lanes holding neighbouring columns, each sum in increasing row
    // order as a column's own loop would take it.  False when a centre or a
    // factor is not finite.
    static bool prepare_columns(const Model& M, int s)
    {
        const MissingShared& sh = *M.sh;
        const Work& k = M.k;
        const Index n = sh.problem.n, p = sh.problem.cols(), pp = sh.pp;
        for (Index j0 = 0; j0 < pp; j0 += W) {
            V sum{}, count{};
            Mask all = ~Mask{}, any = Mask{};
            const V one = splat(1.0);
            kept(n, M.rows, M.out, [&](Index i) {
                const V x = load(sh.Xr + i * pp + j0);
                const Mask here = present(x);
                sum = select(here, sum + x, sum);
                count = select(here, count + one, count);
                all = all & here;
                any = any | here;
            });
            const V mean = sum / count;
            for (int l = 0; l < W; ++l) {
                const Index j = j0 + l;
                const bool real = j < p;
                k.mx[j] = real && sh.problem.prep.center ? mean[l] : 0.0;
                k.f[j] = real ? sh.problem.prep.factor(s, j, p) : 1.0;
                k.colfull[j] = !real || all[l] ? -1 : 0;
                k.colany[j] = real && any[l] ? -1 : 0;
                if (!std::isfinite(k.mx[j]) || !std::isfinite(k.f[j])) return false;
            }
        }
        return true;
    }

    // The model's own X, centred and scaled as its cells formed again would
    // be (the rows past n and the columns past p missing, as in the shared
    // copies), its vectors at +0.0, and its left-out rows prepared as the
    // kept ones, their completeness in ofull.
    static void prepare_rows(const Model& M, char* ofull)
    {
        const MissingShared& sh = *M.sh;
        const Work& k = M.k;
        const Index n = sh.problem.n, p = sh.problem.cols(), nn = sh.nn, pp = sh.pp;
        const Index out = M.out;
        if (sh.deflated) {
            for (Index j = 0; j < p; ++j) {
                const V mj = splat(k.mx[j]), fj = splat(k.f[j]);
                for (Index i = 0; i < nn; i += W)
                    store(k.Dc + i + j * nn, (load(sh.Xc + i + j * nn) - mj) * fj);
            }
            for (Index i = 0; i < n; ++i)
                for (Index j = 0; j < pp; j += W)
                    store(k.Dr + j + i * pp,
                          (load(sh.Xr + j + i * pp) - load(k.mx + j)) * load(k.f + j));
        }
        for (Index e = 0; e < nn * sh.problem.ncomp; ++e) k.T[e] = 0.0;
        for (Index e = 0; e < pp * sh.problem.ncomp; ++e) k.P[e] = 0.0;
        for (Index e = 0; e < nn; ++e) k.u[e] = k.v2[e] = k.t[e] = k.qt[e] = k.vq_rows[e] = 0.0;
        for (Index j = 0; j < pp; ++j) k.w[j] = k.w2[j] = k.wold[j] = k.pl[j] = 0.0;
        for (Index j = 0; j < p; ++j)
            for (Index o = 0; o < out; ++o) {
                double v = sh.problem.X[M.rows[o] + j * n];
                sh.problem.prep.prepare(v, k.mx[j], k.f[j]);
                k.x0[o + j * out] = v;
            }
        mark_full(k.x0, out, p, ofull);
    }

    // The model's own Y, centred on its present cells, and its left-out
    // rows' predictions with no component.
    static void prepare_responses(const Model& M)
    {
        const MissingShared& sh = *M.sh;
        const Work& k = M.k;
        const Index n = sh.problem.n, q = sh.problem.q, nn = sh.nn, out = M.out;
        for (Index i = 0; i < nn; ++i) k.yfull[i] = -1;
        for (Index r = 0; r < q; ++r) {
            const double* y = sh.problem.Y + r * n;
            double sum = 0.0;
            Index count = 0;
            kept(n, M.rows, out, [&](Index i) {
                if (!absent(y[i])) {
                    sum = sum + y[i];
                    ++count;
                }
            });
            const double my = sh.problem.prep.centre(sum, count);
            k.ycen[r] = my;
            double* dst = k.Y + r * nn;
            for (Index i = 0; i < nn; ++i) dst[i] = 0.0;
            kept(n, M.rows, out, [&](Index i) {
                dst[i] = y[i];
                sh.problem.prep.prepare_response(dst[i], my);
                if (absent(dst[i])) k.yfull[i] = 0;
            });
            for (Index o = 0; o < out; ++o) k.yhat[o + r * out] = my;
        }
    }

    // start_column's rule on this form's Y: all n rows (the left-out ones 0)
    // in columns of nn, where the plain model holds its m.  -1: none.
    static int start_column(const Model& M)
    {
        const MissingShared& sh = *M.sh;
        const Index n = sh.problem.n, nn = sh.nn;
        for (Index r = 0; r < sh.problem.q; ++r)
            for (Index i = 0; i < n; ++i) {
                const double y = M.k.Y[i + r * nn];
                if (!absent(y) && y != 0.0) return static_cast<int>(r);
            }
        return -1;
    }

    // The left-out rows' predictions and X residuals with a components.
    static void write_slab(const Model& M, int a)
    {
        const MissingShared& sh = *M.sh;
        write_left_out(M.rows, M.out, sh.problem.n, sh.problem.cols(), sh.problem.q, M.k.x0,
                       M.k.yhat, a, sh.out.xres, sh.out.pred);
    }

    // Component h of segment s's model from Y's column `first`: its passes,
    // its left-out rows, and, when it adds to the model, the deflation of
    // the model's X and Y.  False when a product leaves the vector form.
    static bool fit_component(Model& M, int s, int h, int first, const PassCheck* check,
                              const char* ofull, int* status, int* passes, int& ended)
    {
        const MissingShared& sh = *M.sh;
        const Work& k = M.k;
        const Index n = sh.problem.n, p = sh.problem.cols(), q = sh.problem.q, nn = sh.nn;
        const Index pp = sh.pp;
        for (Index i = 0; i < nn; ++i) {
            const double y = k.Y[i + first * nn];
            k.u[i] = absent(y) ? 0.0 : y;
        }
        for (Index j = 0; j < p; ++j) k.wold[j] = 1.0;
        bool unsettled = false, broken = false;
        double scores = 0.0;
        if (!passes_of(M, check, passes, &unsettled, &broken, &scores)) return false;
        if (unsettled) *status |= kHitPassLimit;
        if (!columns(M, k.t, k.v2, k.pl)) return false;
        double tt = 0.0;
        for (Index j = 0; j < p; ++j) tt = tt + k.pl[j] * k.pl[j];
        const ModelShape shape{n, p, q, sh.problem.ncomp, sh.problem.segments.count};
        const bool fitted =
            left_out_component(sh.out.models, shape, s, h, M.rows, M.out, tt, scores, k.w, k.pl,
                               k.c, ofull, k.x0, k.yhat, k.od, k.th, status, ended);
        if (!fitted) return true;
        double* Th = k.T + Index{M.h} * nn;
        double* Ph = k.P + Index{M.h} * pp;
        for (Index i = 0; i < nn; ++i) Th[i] = k.t[i];
        for (Index j = 0; j < p; ++j) Ph[j] = k.pl[j];
        ++M.h;
        if (sh.deflated && !deflate_kept(M, Th, Ph)) return false;
        for (Index r = 0; r < q; ++r) {
            double* y = k.Y + r * nn;
            const double cr = k.c[r];
            kept(n, M.rows, M.out, [&](Index i) {
                if (!absent(y[i])) y[i] = y[i] - k.t[i] * cr;
            });
        }
        mark_columns(M);
        return true;
    }

    static bool fit(const MissingShared& sh, int s, double* space, char* ofull,
                    const PassCheck* check)
    {
        const Index n = sh.problem.n, p = sh.problem.cols(), q = sh.problem.q;
        const Index nseg = sh.problem.segments.count;
        Model M{&sh, carve(space, sh), sh.problem.segments.rows + sh.problem.segments.start[s], 0, 0};
        M.out = sh.problem.segments.start[s + 1] - sh.problem.segments.start[s];
        if (!prepare_columns(M, s)) return false;
        prepare_rows(M, ofull);
        prepare_responses(M);
        mark_columns(M);
        const ModelShape shape{n, p, q, sh.problem.ncomp, sh.problem.segments.count};
        keep_centres(sh.out.models, shape, s, M.k.mx, M.k.ycen, 1);
        write_slab(M, 0);
        int ended = 0;
        for (int h = 0; h < sh.problem.ncomp; ++h) {
            int* status = sh.out.status + s + Index{h} * nseg;
            int* passes = sh.out.passes + s + Index{h} * nseg;
            *status = 0;
            *passes = 0;
            const int first = ended ? -1 : start_column(M);
            if (first < 0)
                record_unfitted(sh.out.models, shape, s, h, M.rows, M.out, status, ended);
            else if (!fit_component(M, s, h, first, check, ofull, status, passes, ended))
                return false;
            write_slab(M, h + 1);
        }
        return true;
    }
};

}  // namespace
}  // namespace quorvex::pls

#endif
