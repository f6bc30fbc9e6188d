// The products of the whole models' lanes (model_lanes.h) on the one
// shared, undeflated X: X'u and X w over every lane's kept rows, and each
// lane's own centring, scaling and earlier components taken off the result
// (X_h'u = X'u - m sum(u) - P (T'u); the arithmetic is set out with
// bouclew in quorvex.h), with the lanes' work space.  Row-indexed vectors
// are unpacked (n entries per lane, the left-out ones unused; in Y and the
// scores they are kept at +0.0), interleaved as v[k * L + lane].  Include
// after lane_fits.h, inside the same target pragmas (model_lanes.h does).
#ifndef QUORVEX_MODEL_PRODUCTS_H
#define QUORVEX_MODEL_PRODUCTS_H

#include "pls/runner/carve.h"
#include "pls/lanes/lane_fits.h"
#include "pls/models/whole_model.h"

#include <cstddef>
#include <type_traits>

namespace quorvex::pls {
namespace {

template <int W, int G>
struct ModelProducts {
    using F = LaneFits<W, G>;
    using Index = std::ptrdiff_t;
    using V = typename F::V;
    using M = typename F::M;
    using Skips = typename F::Skips;
    using Skip = typename F::Skip;
    static constexpr int L = F::L;

    struct Work {
        double *u, *t;                 // n x L
        double *w, *wold, *wfin, *v;   // p x L
        double *mx, *f;                // p x L
        double *c, *cfin, *my;         // q x L
        double* Y;                     // n x q x L
        double* T;                     // n x ncomp x L
        double* P;                     // p x ncomp x L
        double* z;                     // ncomp x L: sums of the pass, one per component
        double *x0, *yhat;             // per lane: widest x p, widest x q
        Skip* skips;                   // L x widest
        Index widest;
    };

    // The lanes' work space: counted on a Carve over nothing, carved on
    // one over the block.
    static Work plan(Carve& at, const ModelCv& cv, Index widest)
    {
        const Index n = cv.problem.n, p = cv.problem.cols(), q = cv.problem.q;
        const Index a = cv.problem.ncomp;
        Work k{};
        k.widest = widest;
        k.u = at.take(L * n);
        k.t = at.take(L * n);
        k.w = at.take(L * p);
        k.wold = at.take(L * p);
        k.wfin = at.take(L * p);
        k.v = at.take(L * p);
        k.mx = at.take(L * p);
        k.f = at.take(L * p);
        k.c = at.take(L * q);
        k.cfin = at.take(L * q);
        k.my = at.take(L * q);
        k.Y = at.take(L * n * q);
        k.T = at.take(L * n * a);
        k.P = at.take(L * p * a);
        k.z = at.take(L * a);
        k.x0 = at.take(L * widest * p);
        k.yhat = at.take(L * widest * q);
        k.skips = at.objects<Skip>(L * widest);
        return k;
    }

    static Index doubles(const ModelCv& cv, Index widest)
    {
        Carve count;
        plan(count, cv, widest);
        return count.doubles();
    }

    static Work carve(double* block, const ModelCv& cv, Index widest)
    {
        Carve at(block);
        return plan(at, cv, widest);
    }

    QUORVEX_INLINE static V load(const double* x) { return F::load(x); }
    QUORVEX_INLINE static void store(double* x, const V& v) { F::store(x, v); }

    // A sweep of the rows 0..n-1 that every lane sums over its kept rows
    // only: run(from, to) over the rows no lane drops, then masked(at, drop)
    // at each dropped row, whose lanes in `drop` keep their sums.
    template <typename Run, typename Masked>
    QUORVEX_INLINE static void kept_rows(Index n, const Skips& s, Run run, Masked masked)
    {
        Index k = 0;
        for (Index e = 0; e < s.count; ++e) {
            const Index at = s.entry[e].row;
            run(k, at);
            masked(at, s.drop[s.entry[e].lane]);
            k = at + 1;
        }
        run(k, n);
    }

    // c[r] = kept sum of quot[i] * Y[r][i] for every r, up to four columns
    // of Y to a sweep of the rows (their sums held in registers).  In the
    // first sweep quot[i] is formed here as t[i] / tt (and stored when more
    // sweeps follow), so that the quotients need no sweep of their own.
    template <int C>
    static void y_sweep(const double* t, const V& tt, double* quot, const double* y, Index n,
                        const Skips& s, double* c, bool first, bool more)
    {
        const Index stride = n * L;
        const bool keep = first && more;
        V acc[C];
        for (int r = 0; r < C; ++r) acc[r] = V::zero();
        auto factor = [&](Index i, V& f) QUORVEX_INLINE_LAMBDA {
            if (!first) {
                f = load(quot + i * L);
                return;
            }
            f = load(t + i * L) / tt;
            if (keep) store(quot + i * L, f);
        };
        auto run = [&](Index from, Index to) QUORVEX_INLINE_LAMBDA {
            for (Index i = from; i < to; ++i) {
                V f;
                factor(i, f);
#pragma GCC unroll 4
                for (int r = 0; r < C; ++r) acc[r] = acc[r] + f * load(y + r * stride + i * L);
            }
        };
        kept_rows(n, s, run, [&](Index at, const M& drop) QUORVEX_INLINE_LAMBDA {
            V f;
            factor(at, f);
#pragma GCC unroll 4
            for (int r = 0; r < C; ++r)
                acc[r] = F::keep_unless(drop, acc[r], acc[r] + f * load(y + r * stride + at * L));
        });
        for (int r = 0; r < C; ++r) store(c + r * L, acc[r]);
    }

    // c = Y't / tt over the kept rows, each c[r] summed over increasing rows
    // from +0.0 of the quotients t[i] / tt (formed once, in the first sweep;
    // `quot` is scratch for them when Y takes more than one sweep).
    static void y_transposed(const double* t, const V& tt, double* quot, const double* Y, Index n,
                             Index q, const Skips& s, double* c)
    {
        for (Index r0 = 0; r0 < q; r0 += 4) {
            const double* y = Y + r0 * n * L;
            double* cr = c + r0 * L;
            const bool first = r0 == 0, more = r0 + 4 < q;
            switch (q - r0 < 4 ? q - r0 : 4) {
            case 1: y_sweep<1>(t, tt, quot, y, n, s, cr, first, more); break;
            case 2: y_sweep<2>(t, tt, quot, y, n, s, cr, first, more); break;
            case 3: y_sweep<3>(t, tt, quot, y, n, s, cr, first, more); break;
            default: y_sweep<4>(t, tt, quot, y, n, s, cr, first, more); break;
            }
        }
    }

    // u = Y c / cc, row by row (each u[i] summed over increasing r from
    // +0.0); returns the kept sum of u[i]^2.
    static V y_direct(const double* Y, Index n, Index q, const double* c, V cc, const Skips& s,
                      double* u)
    {
        const Index stride = n * L;
        V f[8];
        if (q > 8) {
            for (Index i = 0; i < n; ++i) store(u + i * L, V::zero());
            for (Index r = 0; r < q; ++r) {
                const V g = load(c + r * L) / cc;
                for (Index i = 0; i < n; ++i)
                    store(u + i * L, load(u + i * L) + g * load(Y + r * stride + i * L));
            }
            return F::sum_of_squares(u, n, s);
        }
        for (Index r = 0; r < q; ++r) f[r] = load(c + r * L) / cc;
        auto row = [&](Index i) {
            V a = V::zero();
            for (Index r = 0; r < q; ++r) a = a + f[r] * load(Y + r * stride + i * L);
            store(u + i * L, a);
            return a;
        };
        V acc{};
        Index k = 0;
        for (Index e = 0; e < s.count; ++e) {
            const Index at = s.entry[e].row;
            for (; k < at; ++k) {
                const V a = row(k);
                acc = acc + a * a;
            }
            const V a = row(k);
            acc = F::keep_unless(s.drop[s.entry[e].lane], acc, acc + a * a);
            k = at + 1;
        }
        for (; k < n; ++k) {
            const V a = row(k);
            acc = acc + a * a;
        }
        return acc;
    }

    // Kept sums over the rows of the quotients (with Total) and of their
    // products with C columns of T, n x L apart, each its own sum in
    // increasing row order; one sweep of the rows for all of them, so that
    // their additions overlap instead of waiting on one another.  With
    // `divide`, the quotients x[i] / d are formed here, and stored in quot
    // unless it is null.
    template <bool Total, int C>
    static void kept_sweep(bool divide, const double* x, const V& d, double* quot, const double* T,
                           Index n, const Skips& s, V& total, double* z)
    {
        V sum{};
        V acc[C > 0 ? C : 1];
        for (int c = 0; c < C; ++c) acc[c] = V::zero();
        const Index stride = n * L;
        auto factor = [&](Index i, V& f) QUORVEX_INLINE_LAMBDA {
            if (divide) {
                f = load(x + i * L) / d;
                if (quot) store(quot + i * L, f);
            } else {
                f = load(quot + i * L);
            }
        };
        auto run = [&](Index from, Index to) QUORVEX_INLINE_LAMBDA {
            for (Index i = from; i < to; ++i) {
                V f;
                factor(i, f);
                if (Total) sum = sum + f;
#pragma GCC unroll 4
                for (int c = 0; c < C; ++c) acc[c] = acc[c] + f * load(T + c * stride + i * L);
            }
        };
        kept_rows(n, s, run, [&](Index at, const M& drop) QUORVEX_INLINE_LAMBDA {
            V f;
            factor(at, f);
            if (Total) sum = F::keep_unless(drop, sum, sum + f);
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c)
                acc[c] = F::keep_unless(drop, acc[c], acc[c] + f * load(T + c * stride + at * L));
        });
        if (Total) total = sum;
        for (int c = 0; c < C; ++c) store(z + c * L, acc[c]);
    }

    // Calls sweep(Total, C, a) for the groups of kept sums: with `total`,
    // first the sum of the quotients with those of up to three components
    // (Total true, a = 0), then the components left four to a group from
    // component a (Total false); Total and C std::integral_constants.
    template <class Sweep>
    QUORVEX_INLINE static void sum_groups(bool total, int most, Sweep&& sweep)
    {
        using Yes = std::true_type;
        using No = std::false_type;
        int a = 0;
        if (total) {
            const int c = most < 3 ? most : 3;
            switch (c) {
            case 0: sweep(Yes{}, std::integral_constant<int, 0>{}, 0); break;
            case 1: sweep(Yes{}, std::integral_constant<int, 1>{}, 0); break;
            case 2: sweep(Yes{}, std::integral_constant<int, 2>{}, 0); break;
            default: sweep(Yes{}, std::integral_constant<int, 3>{}, 0); break;
            }
            a = c;
        }
        for (; a < most; a += 4) {
            switch (most - a) {
            case 1: sweep(No{}, std::integral_constant<int, 1>{}, a); break;
            case 2: sweep(No{}, std::integral_constant<int, 2>{}, a); break;
            case 3: sweep(No{}, std::integral_constant<int, 3>{}, a); break;
            default: sweep(No{}, std::integral_constant<int, 4>{}, a); break;
            }
        }
    }

    // quot = x / d (none when quot is null), and into S the kept sum of the
    // quotients (when `total`) and into z[a] that of their products with
    // T_a, for a < most: up to four sums to a sweep, the first of which
    // forms the quotients (and without quot, every sweep forms them anew).
    static void kept_sums(const double* x, const V& d, double* quot, const double* T, Index n,
                          const Skips& s, bool total, int most, V& S, double* z)
    {
        S = V::zero();
        bool divide = true;
        sum_groups(total, most, [&](auto Total, auto C, int a) QUORVEX_INLINE_LAMBDA {
            kept_sweep<decltype(Total)::value, decltype(C)::value>(
                divide, x, d, quot, T + Index{a} * n * L, n, s, S, z + Index{a} * L);
            divide = quot == nullptr;
        });
        if (divide && quot)
            for (Index i = 0; i < n; ++i) store(quot + i * L, load(x + i * L) / d);
    }

    // y[c] = P_a'w for the C components a from `first` on, P_a'w summed
    // over increasing j from +0.0 each; one sweep of the columns for all.
    template <int C>
    static void loading_dots(const Work& k, Index p, int first, double* y)
    {
        V acc[C];
        for (int c = 0; c < C; ++c) acc[c] = V::zero();
        const double* P = k.P + Index{first} * p * L;
        for (Index j = 0; j < p; ++j) {
            const V w = load(k.w + j * L);
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) acc[c] = acc[c] + load(P + c * p * L + j * L) * w;
        }
        for (int c = 0; c < C; ++c) store(y + c * L, acc[c]);
    }

    // z[a] = P_a'w for every a < most, four components to a sweep of the
    // columns.
    static void all_loading_dots(const Work& k, Index p, int most)
    {
        for (int a0 = 0; a0 < most; a0 += 4) {
            double* z = k.z + Index{a0} * L;
            switch (most - a0 < 4 ? most - a0 : 4) {
            case 1: loading_dots<1>(k, p, a0, z); break;
            case 2: loading_dots<2>(k, p, a0, z); break;
            case 3: loading_dots<3>(k, p, a0, z); break;
            default: loading_dots<4>(k, p, a0, z); break;
            }
        }
    }

    // One sweep of the rows for up to four of the earlier components: each
    // t[i] less the mean's share (`shifted`), then less T_a[i] (P_a'w) for each
    // a in turn, in the lanes that have component a; with `squares`, also the
    // kept sum of t[i]^2 of the finished scores into tt.  Each entry takes
    // the same operations in the same order as separate sweeps would.
    template <int C>
    static void score_sweep(const Work& k, Index n, const Skips& s, const M* skip, const V* y,
                            const double* const* Ta, bool shifted, const V& shift, bool squares,
                            V& tt)
    {
        auto row = [&](Index i, V& t) QUORVEX_INLINE_LAMBDA {
            t = load(k.t + i * L);
            if (shifted) t = t - shift;
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c)
                t = F::keep_unless(skip[c], t, t - load(Ta[c] + i * L) * y[c]);
            store(k.t + i * L, t);
        };
        if (!squares) {
            V t;
            for (Index i = 0; i < n; ++i) row(i, t);
            return;
        }
        V acc{};
        kept_rows(
            n, s,
            [&](Index from, Index to) QUORVEX_INLINE_LAMBDA {
                for (Index i = from; i < to; ++i) {
                    V t;
                    row(i, t);
                    acc = acc + t * t;
                }
            },
            [&](Index at, const M& drop) QUORVEX_INLINE_LAMBDA {
                V t;
                row(at, t);
                acc = F::keep_unless(drop, acc, acc + t * t);
            });
        tt = acc;
    }

    // t = X_h w from t = X v: t less the mean's share (when `shifted`), less
    // T_a (P_a'w) for every a < most in turn in the lanes that have
    // component a, four components to a sweep of the rows; into tt the
    // kept sum of the finished t^2, taken in the last sweep.  `dots`: z
    // holds the loading dots P_a'w already.
    static void finish_scores(const Work& k, Index n, Index p, const Skips& s, const int* h,
                              int most, bool shifted, const V& shift, bool dots, V& tt)
    {
        if (!dots) all_loading_dots(k, p, most);
        component_groups(k, h, most, k.T, n,
                         [&](auto C, const M* skip, const V* y, const double* const* Ta,
                             bool first, bool last) QUORVEX_INLINE_LAMBDA {
                             score_sweep<decltype(C)::value>(k, n, s, skip, y, Ta,
                                                             first && shifted, shift, last, tt);
                         });
    }

    // Calls sweep(C, skip, z, at, first, last) for the earlier components a
    // < most in groups of up to four, in increasing order (one call with C
    // = 0 when there are none): C a std::integral_constant with the group's
    // size, and for each c < C, skip[c] the lanes without component a0 + c,
    // z[c] its loading dots k.z and at[c] its column of `base` (`rows`
    // entries of L lanes to a component).
    template <class Sweep>
    QUORVEX_INLINE static void component_groups(const Work& k, const int* h, int most,
                                                const double* base, Index rows, Sweep&& sweep)
    {
        int a0 = 0;
        for (;;) {
            const int C = most - a0 < 4 ? most - a0 : 4;
            M skip[4];
            V z[4];
            const double* at[4];
            for (int c = 0; c < C; ++c) {
                skip[c] = without_component(h, a0 + c);
                z[c] = load(k.z + Index{a0 + c} * L);
                at[c] = base + Index{a0 + c} * rows * L;
            }
            const bool first = a0 == 0, last = a0 + C >= most;
            switch (C) {
            case 0: sweep(std::integral_constant<int, 0>{}, skip, z, at, first, last); break;
            case 1: sweep(std::integral_constant<int, 1>{}, skip, z, at, first, last); break;
            case 2: sweep(std::integral_constant<int, 2>{}, skip, z, at, first, last); break;
            case 3: sweep(std::integral_constant<int, 3>{}, skip, z, at, first, last); break;
            default: sweep(std::integral_constant<int, 4>{}, skip, z, at, first, last); break;
            }
            if (last) return;
            a0 += C;
        }
    }

    // One tile of X v's rows [k0, k0 + m) in sums, finished into t: less the
    // mean's share (`shifted`), less T_a (P_a'w) for the C earlier
    // components in turn, and its kept t^2 added to tt (dropped rows:
    // entries [i0, i1)).
    template <int C>
    static void finish_tile(const ModelCv& cv, const Work& k, const Skips& s, const M* skip,
                            const V* y, const double* sums, Index k0, Index m, Index i0, Index i1,
                            bool shifted, const V& shift, V& tt)
    {
        const Index n = cv.problem.n;
        V acc = tt;
        Index r = 0;
        for (Index e = i0;; ++e) {
            const Index to = e < i1 ? s.entry[e].row - k0 : m;
            for (; r <= to && r < m; ++r) {
                V t = load(sums + r * L);
                if (shifted) t = t - shift;
#pragma GCC unroll 8
                for (int a = 0; a < C; ++a)
                    t = F::keep_unless(skip[a], t,
                                       t - load(k.T + (Index{a} * n + k0 + r) * L) * y[a]);
                store(k.t + (k0 + r) * L, t);
                if (r < to)
                    acc = acc + t * t;
                else
                    acc = F::keep_unless(s.drop[s.entry[e].lane], acc, acc + t * t);
            }
            if (e >= i1) break;
        }
        tt = acc;
    }

    // t = X_h w with X v a tile of rows at a time, each tile finished while
    // it is at hand (finish_tile), for up to four earlier components; the
    // same operations on each entry, and tt's terms in the same order, as
    // X v followed by finish_scores.  False, with nothing done, for more.
    // `dots`: z holds the loading dots already.
    static bool tiled_scores(const ModelCv& cv, const Work& k, const Skips& s, const int* h,
                             int most, bool shifted, const V& shift, bool dots, V& tt)
    {
        if (most > 4) return false;
        const Index n = cv.problem.n, p = cv.problem.cols();
        constexpr Index kTile = F::kDirectTile;
        if (!dots) all_loading_dots(k, p, most);
        tt = V::zero();
        alignas(64) double sums[kTile * L];
        Index from = 0;
        for (Index k0 = 0; k0 < n; k0 += kTile) {
            const Index m = (n - k0 < kTile) ? n - k0 : kTile;
            F::template direct_rows<false>(cv.problem.X + k0, n, m, p, k.v, V::zero(), sums);
            const Index i0 = F::first_at(s, from, k0);
            const Index i1 = F::first_at(s, i0, k0 + m);
            from = i1;
            // Up to four components: one group, C = most.
            component_groups(k, h, most, k.T, n,
                             [&](auto C, const M* skip, const V* y, const double* const*, bool,
                                 bool) QUORVEX_INLINE_LAMBDA {
                                 finish_tile<decltype(C)::value>(cv, k, s, skip, y, sums, k0, m,
                                                                 i0, i1, shifted, shift, tt);
                             });
        }
        return true;
    }

    // C column sums of X over each lane's kept rows, increasing row order.
    template <int C>
    static void kept_columns(const double* x, Index n, const Skips& s, V* acc)
    {
        for (int c = 0; c < C; ++c) acc[c] = V::zero();
        auto run = [&](Index from, Index to) {
            for (Index i = from; i < to; ++i)
#pragma GCC unroll 8
                for (int c = 0; c < C; ++c) acc[c] = acc[c] + V::splat(x[i + c * n]);
        };
        kept_rows(n, s, run, [&](Index at, const M& drop) {
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c)
                acc[c] = F::keep_unless(drop, acc[c], acc[c] + V::splat(x[at + c * n]));
        });
    }

    // The means start_segment forms, for up to L segments from s0 at once:
    // each lane sums its own kept rows, with the same additions in the same
    // order, and divides by their number.
    static void segment_means(const ModelCv& cv, Index widest, int s0, int count, double* space,
                              double* out)
    {
        const Index n = cv.problem.n, p = cv.problem.cols();
        Skip* skips = ::new (static_cast<void*>(space)) Skip[L * (widest > 0 ? widest : 1)];
        Index seg[L];
        for (int l = 0; l < L; ++l) seg[l] = l < count ? s0 + l : -1;
        // The segments as the lanes' masks see them, the widest of this call.
        Problem bounded = cv.problem;
        bounded.segments.widest = static_cast<int>(widest);
        CvProblem shape{};
        shape.problem = &bounded;
        Skips s;
        F::lane_masks(s);
        s.entry = skips;
        F::gather(shape, seg, skips, s.count);
        double m[L];
        for (int l = 0; l < count; ++l)
            m[l] = static_cast<double>(
                n - (cv.problem.segments.start[s0 + l + 1] - cv.problem.segments.start[s0 + l]));
        constexpr int C = 8;
        V acc[C];
        auto put = [&](Index j0, int cols) {
            for (int c = 0; c < cols; ++c)
                for (int l = 0; l < count; ++l) out[Index{l} * p + j0 + c] = acc[c][l] / m[l];
        };
        Index j = 0;
        for (; j + C <= p; j += C) {
            kept_columns<C>(cv.problem.X + j * n, n, s, acc);
            put(j, C);
        }
        for (; j < p; ++j) {
            kept_columns<1>(cv.problem.X + j * n, n, s, acc);
            put(j, 1);
        }
    }

    // Lanes that have fewer than a + 1 earlier components keep their value.
    static M without_component(const int* h, int a)
    {
        M m{};
        for (int l = 0; l < L; ++l) m.g[l / W][l % W] = h[l] <= a ? -1 : 0;
        return m;
    }

    // x = x / d, less its centring and scaling, less the earlier components:
    // out[j] = (((X'x / d)[j] - mx[j] * S) * f[j]) - sum over a of P[j, a] * z[a],
    // z[a] the kept sum of (x / d) * T[., a]: X_h'x / d for every lane.
    // The kept sums of kept_sums over the rows [k0, k0 + m) of one slice of
    // quotients vd (dropped rows: entries [i0, i1)), each sum carried on
    // from where the slices before left it in S and z, in the same order.
    template <bool Total, int C>
    static void slice_sweep(const double* vd, Index k0, Index m, const double* T, Index n,
                            const Skips& s, Index i0, Index i1, V& S, double* z)
    {
        V sum = S;
        V acc[C > 0 ? C : 1];
        for (int c = 0; c < C; ++c) acc[c] = load(z + c * L);
        const double* t = T + k0 * L;
        const Index stride = n * L;
        Index k = 0;
        for (Index e = i0;; ++e) {
            const Index to = e < i1 ? s.entry[e].row - k0 : m;
            for (; k < to; ++k) {
                const V f = load(vd + k * L);
                if (Total) sum = sum + f;
#pragma GCC unroll 4
                for (int c = 0; c < C; ++c) acc[c] = acc[c] + f * load(t + c * stride + k * L);
            }
            if (e >= i1) break;
            const M& drop = s.drop[s.entry[e].lane];
            const V f = load(vd + k * L);
            if (Total) sum = F::keep_unless(drop, sum, sum + f);
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c)
                acc[c] = F::keep_unless(drop, acc[c], acc[c] + f * load(t + c * stride + k * L));
            k = to + 1;
        }
        if (Total) S = sum;
        for (int c = 0; c < C; ++c) store(z + c * L, acc[c]);
    }

    static void slice_sums(const double* vd, Index k0, Index m, const double* T, Index n,
                           const Skips& s, Index i0, Index i1, bool total, int most, V& S,
                           double* z)
    {
        sum_groups(total, most, [&](auto Total, auto C, int a) QUORVEX_INLINE_LAMBDA {
            slice_sweep<decltype(Total)::value, decltype(C)::value>(
                vd, k0, m, T + Index{a} * n * L, n, s, i0, i1, S, z + Index{a} * L);
        });
    }

    // X'x / d and the kept sums of the quotients x / d, a slice of rows at a
    // time: the slice's quotients are formed once, on the stack, and serve
    // the kept sums and every column while they are at hand.  Every sum
    // takes the same terms in the same order as in kept_sums and in the
    // lanes' transposed product.
    static void sliced_transposed(const ModelCv& cv, const Work& k, const double* x, const V& d,
                                  const Skips& s, bool x_finite, int most, V& S, double* out)
    {
        const Index n = cv.problem.n, p = cv.problem.cols();
        S = V::zero();
        for (int a = 0; a < most; ++a) store(k.z + Index{a} * L, V::zero());
        F::sliced(cv.problem.X, n, p, x, d, s, x_finite, out,
                  [&](const double* vd, Index k0, Index m, Index i0, Index i1) {
                      slice_sums(vd, k0, m, k.T, n, s, i0, i1, cv.problem.prep.center, most,
                                 S, k.z);
                  });
    }

    // w = w / norm, v = w times the column factors, the mean's share
    // shift = mx'v, the change delta = |w - wold|^2 (wold then w), and the
    // first C loading dots P_a'w into z, each sum over increasing j from
    // +0.0 as loading_dots takes it: one sweep of the columns.
    template <int C>
    static void normalize(const ModelCv& cv, const Work& k, const V& norm, V& shift, V& delta)
    {
        const Index p = cv.problem.cols();
        V sh{}, de{};
        V acc[C > 0 ? C : 1];
        for (int c = 0; c < C; ++c) acc[c] = V::zero();
        for (Index j = 0; j < p; ++j) {
            const V w = load(k.w + j * L) / norm;
            store(k.w + j * L, w);
            V v = w;
            if (cv.problem.prep.scaled) v = w * load(k.f + j * L);
            store(k.v + j * L, v);
            if (cv.problem.prep.center) sh = sh + load(k.mx + j * L) * v;
            const V e = w - load(k.wold + j * L);
            store(k.wold + j * L, w);
            de = de + e * e;
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) acc[c] = acc[c] + load(k.P + (c * p + j) * L) * w;
        }
        shift = sh;
        delta = de;
        for (int c = 0; c < C; ++c) store(k.z + c * L, acc[c]);
    }

    // One sweep of the columns of X'x / d for up to four of the earlier
    // components: with `first`, less the mean's share and times the column
    // factors, then less P_a z_a for each a in turn where the lane has
    // component a; with `last`, the sum of the finished entries' squares
    // into nw.  Each entry takes the same operations in the same order as
    // a sweep per step would.
    template <int C>
    static void column_sweep(const ModelCv& cv, const Work& k, double* out, const M* skip,
                             const V* z, const double* const* Pa, bool first, const V& S,
                             bool last, V& nw)
    {
        const Index p = cv.problem.cols();
        const bool center = first && cv.problem.prep.center;
        const bool scaled = first && cv.problem.prep.scaled;
        if (C == 0 && !center && !scaled && !last) return;
        V acc = V::zero();
        for (Index j = 0; j < p; ++j) {
            V g = load(out + j * L);
            if (center) g = g - load(k.mx + j * L) * S;
            if (scaled) g = g * load(k.f + j * L);
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c)
                g = F::keep_unless(skip[c], g, g - load(Pa[c] + j * L) * z[c]);
            store(out + j * L, g);
            if (last) acc = acc + g * g;
        }
        if (last) nw = acc;
    }

    // `alone`: the one busy lane when it takes the lone products, else -1.
    // Into nw the sum over the columns of the result's squares.
    static void deflated_transposed(const ModelCv& cv, const Work& k, const double* x, V d,
                                    const Skips& s, bool x_finite, const int* h, int most,
                                    double* out, double* quotients, Crew* crew, int alone, V& nw)
    {
        const Index n = cv.problem.n, p = cv.problem.cols();
        V S;
        if (!crew && alone < 0) {
            sliced_transposed(cv, k, x, d, s, x_finite, most, S, out);
        } else {
            // Each x[k] / d formed once, for X'x, the sum and every z[a].
            kept_sums(x, d, quotients, k.T, n, s, cv.problem.prep.center, most, S, k.z);
            if (x_finite) F::zero_dropped(quotients, 0, s, 0, s.count);
        }
        if (alone >= 0) {
            typename F::LoneProducts args{cv.problem.X, cv.Xt, n, p, quotients, alone, out};
            F::lone_product(F::lone_transposed_part, args, p, crew);
        } else if (crew) {
            typename F::SharedProducts args{cv.problem.X, n, p, quotients, &s, x_finite, out};
            crew->share(F::transposed_part, &args, static_cast<int>(p / 16 > 1 ? p / 16 : 1));
        }
        component_groups(k, h, most, k.P, p,
                         [&](auto C, const M* skip, const V* z, const double* const* Pa,
                             bool first, bool last) QUORVEX_INLINE_LAMBDA {
                             column_sweep<decltype(C)::value>(cv, k, out, skip, z, Pa, first, S,
                                                              last, nw);
                         });
    }
};

}  // namespace
}  // namespace quorvex::pls

#endif
