// Leave-one-out fits run side by side, one per vector lane.
//
// Every fit of a component reads the same X and Y; only the left-out row
// differs.  Here L fits advance together, pass by pass: each load of X or Y
// serves all of them, and each lane still does exactly the arithmetic of its
// own fit, in the same order, rounded the same way (lane arithmetic is
// ordinary double arithmetic, one lane at a time).  A lane's left-out row is
// dropped from its sums by a masked step at that row: the other lanes add
// their term, the lane itself keeps its sum untouched, so no 0 × Inf or NaN
// of the dropped row can leak in.  When a fit ends, its lane takes the next
// row.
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
#include "pls/engine.h"
#include "pls/lane_entry.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// The helpers pass vectors by value between functions internal to one
// source, where no calling convention of another build is ever involved.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#define QUORVEX_INLINE inline __attribute__((always_inline))

namespace quorvex::pls {
namespace {

// One native register of W doubles.
template <int W>
struct Register;

template <>
struct Register<2> {
    typedef double V __attribute__((vector_size(2 * sizeof(double))));
    typedef long long M __attribute__((vector_size(2 * sizeof(long long))));
    QUORVEX_INLINE static V splat(double x) { return V{x, x}; }
};

template <>
struct Register<4> {
    typedef double V __attribute__((vector_size(4 * sizeof(double))));
    typedef long long M __attribute__((vector_size(4 * sizeof(long long))));
    QUORVEX_INLINE static V splat(double x) { return V{x, x, x, x}; }
};

// The lanes of all fits as G registers of W doubles each: every operation
// is done register by register.  More registers per set of fits let one
// load of a matrix entry serve more fits.
template <int W, int G>
struct Lanes {
    using R = Register<W>;
    typename R::V g[G];

    QUORVEX_INLINE static Lanes splat(double x)
    {
        Lanes r;
        const typename R::V v = R::splat(x);
#pragma GCC unroll 4
        for (int i = 0; i < G; ++i) r.g[i] = v;
        return r;
    }
    QUORVEX_INLINE static Lanes zero()
    {
        Lanes r;
#pragma GCC unroll 4
        for (int i = 0; i < G; ++i) r.g[i] = typename R::V{};
        return r;
    }
    QUORVEX_INLINE double operator[](int l) const { return g[l / W][l % W]; }
    QUORVEX_INLINE void set(int l, double x) { g[l / W][l % W] = x; }
};

#define QUORVEX_LANES_OP(op)                                                         \
    template <int W, int G>                                                          \
    QUORVEX_INLINE Lanes<W, G> operator op(const Lanes<W, G>& a, const Lanes<W, G>& b) \
    {                                                                                \
        Lanes<W, G> r;                                                               \
        _Pragma("GCC unroll 4") for (int i = 0; i < G; ++i) r.g[i] = a.g[i] op b.g[i]; \
        return r;                                                                    \
    }
QUORVEX_LANES_OP(+)
QUORVEX_LANES_OP(-)
QUORVEX_LANES_OP(*)
QUORVEX_LANES_OP(/)
#undef QUORVEX_LANES_OP

// Set bits in the lanes that keep their old value.
template <int W, int G>
struct Mask {
    typename Register<W>::M g[G];
};

template <int W, int G>
struct LaneFits {
    using Index = std::ptrdiff_t;
    using V = Lanes<W, G>;
    using M = Mask<W, G>;
    static constexpr int L = W * G;

    // Entries of the divided vector formed at a time, kept on the stack
    // (32 KiB for eight lanes): long runs down each column of the matrix.
    static constexpr Index kSlice = 512;
    // Columns summed side by side: as many running sums as sixteen registers
    // hold with room to spare.
    static constexpr int kBlock = 8 / G;
    // Rows interleaved in the direct products, whose column factors take
    // registers of their own: with two registers per set of fits, one row at
    // a time leaves all the factors in registers.
    static constexpr int kDirectRows = G == 1 ? 4 : 1;

    QUORVEX_INLINE static V splat(double x) { return V::splat(x); }
    QUORVEX_INLINE static V load(const double* x)
    {
        V v;
#pragma GCC unroll 4
        for (int i = 0; i < G; ++i) std::memcpy(&v.g[i], x + i * W, sizeof v.g[i]);
        return v;
    }
    QUORVEX_INLINE static void store(double* x, const V& v)
    {
#pragma GCC unroll 4
        for (int i = 0; i < G; ++i) std::memcpy(x + i * W, &v.g[i], sizeof v.g[i]);
    }

    // `fresh` where drop is clear, `old` where it is set.
    QUORVEX_INLINE static V keep_unless(const M& drop, const V& old, const V& fresh)
    {
        using Bits = typename Register<W>::M;
        using Doubles = typename Register<W>::V;
        V r;
#pragma GCC unroll 4
        for (int i = 0; i < G; ++i)  // vector casts reinterpret the bits
            r.g[i] = (Doubles)(((Bits)old.g[i] & drop.g[i]) | ((Bits)fresh.g[i] & ~drop.g[i]));
        return r;
    }

    // The rows left out by the lanes, increasing, each with the lanes that
    // drop it.
    struct Skips {
        Index row[L];
        M drop[L];
        int count;
    };

    static Skips skips_of(const Index* left_out)
    {
        Skips s{};
        s.count = 0;
        for (int l = 0; l < L; ++l) {
            if (left_out[l] < 0) continue;
            int at = s.count++;
            while (at > 0 && s.row[at - 1] > left_out[l]) {
                s.row[at] = s.row[at - 1];
                s.drop[at] = s.drop[at - 1];
                --at;
            }
            s.row[at] = left_out[l];
            M m{};
            m.g[l / W][l % W] = -1;
            s.drop[at] = m;
        }
        return s;
    }

    // out[r] = sum over k < len, k not dropped, of (v[k] / d) * A[k + r*len],
    // for r < cnt; v unpacked, one d per lane.
    static void transposed(const double* A, Index len, Index cnt, const double* v, V d,
                           const Skips& s, double* out)
    {
        for (Index r = 0; r < cnt; ++r) store(out + r * L, V::zero());
        double vd[kSlice * L];
        for (Index k0 = 0; k0 < len; k0 += kSlice) {
            const Index m = (len - k0 < kSlice) ? len - k0 : kSlice;
            for (Index k = 0; k < m; ++k) store(vd + k * L, load(v + (k0 + k) * L) / d);
            Index r = 0;
            for (; r + kBlock <= cnt; r += kBlock)
                columns<kBlock>(A + r * len + k0, len, vd, m, k0, s, out + r * L);
            if (kBlock > 4)
                for (; r + 4 <= cnt; r += 4)
                    columns<4>(A + r * len + k0, len, vd, m, k0, s, out + r * L);
            for (; r < cnt; ++r) columns<1>(A + r * len + k0, len, vd, m, k0, s, out + r * L);
        }
    }

    // C columns of `transposed` over one slice of rows [k0, k0 + m).
    template <int C>
    static void columns(const double* a, Index stride, const double* vd, Index m, Index k0,
                        const Skips& s, double* out)
    {
        V acc[C];
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) acc[c] = load(out + c * L);
        Index k = 0;
        for (int i = 0; i < s.count; ++i) {
            const Index at = s.row[i] - k0;
            if (at < 0 || at >= m) continue;
            for (; k < at; ++k) {
                const V f = load(vd + k * L);
#pragma GCC unroll 8
                for (int c = 0; c < C; ++c) acc[c] = acc[c] + f * splat(a[k + c * stride]);
            }
            const V f = load(vd + k * L);
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c)
                acc[c] = keep_unless(s.drop[i], acc[c], acc[c] + f * splat(a[k + c * stride]));
            ++k;
        }
        for (; k < m; ++k) {
            const V f = load(vd + k * L);
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c) acc[c] = acc[c] + f * splat(a[k + c * stride]);
        }
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) store(out + c * L, acc[c]);
    }

    // out[k] = sum over j < nc of A[k + j*nr] * v[j] (Divided: of (v[j] / d) *
    // A[k + j*nr]), for every row k, the dropped ones too: their entries are
    // never read.
    template <bool Divided>
    static void direct(const double* A, Index nr, Index nc, const double* v, V d, double* out)
    {
        // Rows a tile at a time, so that the tile's running sums stay in the
        // first-level cache while the columns stream past in long runs.
        constexpr Index kTile = 256;
        for (Index k0 = 0; k0 < nr; k0 += kTile) {
            const Index m = (nr - k0 < kTile) ? nr - k0 : kTile;
            double* o = out + k0 * L;
            for (Index k = 0; k < m; ++k) store(o + k * L, V::zero());
            const double* a = A + k0;
            Index j = 0;
            for (; j + kBlock <= nc; j += kBlock)
                add_columns<Divided, kBlock>(a + j * nr, nr, m, v + j * L, d, o);
            if (kBlock > 4)
                for (; j + 4 <= nc; j += 4) add_columns<Divided, 4>(a + j * nr, nr, m, v + j * L, d, o);
            for (; j < nc; ++j) add_columns<Divided, 1>(a + j * nr, nr, m, v + j * L, d, o);
        }
    }

    // C columns' terms, in column order, added to out[k] for k < m; column c
    // starts at a + c * stride.
    template <bool Divided, int C>
    static void add_columns(const double* a, Index stride, Index m, const double* v, V d,
                            double* out)
    {
        V f[C];
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) f[c] = Divided ? load(v + c * L) / d : load(v + c * L);
        Index k = 0;
        for (; k + kDirectRows <= m; k += kDirectRows) {
            V acc[kDirectRows];
#pragma GCC unroll 4
            for (int r = 0; r < kDirectRows; ++r) acc[r] = load(out + (k + r) * L);
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c) {
#pragma GCC unroll 4
                for (int r = 0; r < kDirectRows; ++r)
                    acc[r] = acc[r] + term<Divided>(f[c], a[k + r + c * stride]);
            }
#pragma GCC unroll 4
            for (int r = 0; r < kDirectRows; ++r) store(out + (k + r) * L, acc[r]);
        }
        for (; k < m; ++k) {
            V acc = load(out + k * L);
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c) acc = acc + term<Divided>(f[c], a[k + c * stride]);
            store(out + k * L, acc);
        }
    }

    template <bool Divided>
    QUORVEX_INLINE static V term(const V& f, double a)
    {
        return Divided ? f * splat(a) : splat(a) * f;
    }

    static V sum_of_squares(const double* x, Index m)
    {
        V s{};
        for (Index k = 0; k < m; ++k) {
            const V e = load(x + k * L);
            s = s + e * e;
        }
        return s;
    }

    // The same without the dropped rows.
    static V sum_of_squares(const double* x, Index m, const Skips& s)
    {
        V acc{};
        Index k = 0;
        for (int i = 0; i < s.count; ++i) {
            const Index at = s.row[i];
            if (at >= m) continue;
            for (; k < at; ++k) {
                const V e = load(x + k * L);
                acc = acc + e * e;
            }
            const V e = load(x + k * L);
            acc = keep_unless(s.drop[i], acc, acc + e * e);
            ++k;
        }
        for (; k < m; ++k) {
            const V e = load(x + k * L);
            acc = acc + e * e;
        }
        return acc;
    }

    struct Work {
        double* u;
        double* t;
        double* w;
        double* wold;
        double* dw;
        double* c;
    };

    // The workspace as lane_workspace counts it: u and t over n rows, w, wold
    // and dw over p columns, c over q, each for every lane.
    static Work carve(double* space, Index n, Index p)
    {
        Work k;
        k.u = space;
        k.t = k.u + L * n;
        k.w = k.t + L * n;
        k.wold = k.w + L * p;
        k.dw = k.wold + L * p;
        k.c = k.dw + L * p;
        return k;
    }

    // Leave-one-out errors into E of the rows `rows` hands out, with `space`
    // of lane_workspace(L, n, p, q) doubles.  The work arrays get the fit of row
    // n - 1 when that row is among them.  The host's interrupt check runs
    // once per continuing pass when `check` is set; a worker thread must not
    // call it.
    static void run(const double* X, const double* Y, int n_, int p_, int q_, RowSource rows,
                    bool check, double* space, double* wcv, double* woldcv, double* dwcv,
                    double* tcv, double* ucv, double* ccv, double* yhcv, double* E)
    {
        const Index n = n_, p = p_ > 0 ? p_ : 0, q = q_;
        const Work k = carve(space, n, p);
        Index row[L];       // the row a lane leaves out; -1 for a lane never used
        bool active[L];     // false once no row is left for the lane
        int passes[L];
        double b[L];

        // A lane without a row of its own runs a fit on all rows, so that its
        // numbers stay ordinary; nothing reads them.
        auto start = [&](int l, Index i) {
            row[l] = i;
            passes[l] = 0;
            for (Index j = 0; j < p; ++j) k.wold[j * L + l] = 1.0;
            double s = 0.0;
            for (Index r = 0; r < n; ++r) {
                k.u[r * L + l] = Y[r];
                if (r != i) s = s + Y[r] * Y[r];
            }
            b[l] = s;
        };
        bool any = false;
        for (int l = 0; l < L; ++l) {
            const Index i = rows.take(rows.state);
            active[l] = i >= 0;
            any = any || active[l];
            start(l, i);
        }

        while (any) {
            const Skips s = skips_of(row);

            // w = X'u / b, scaled to unit length.
            V bv;
            for (int l = 0; l < L; ++l) bv.set(l, b[l]);
            transposed(X, n, p, k.u, bv, s, k.w);
            const V nw = sum_of_squares(k.w, p);
            V norm;
            for (int l = 0; l < L; ++l)
                norm.set(l, active[l] ? R_pow(nw[l], 0.5) : std::sqrt(nw[l]));
            for (Index j = 0; j < p; ++j) store(k.w + j * L, load(k.w + j * L) / norm);

            // t = X w, c = Y't / t't, u = Y c / c'c.
            direct<false>(X, n, p, k.w, V::zero(), k.t);
            const V tt = sum_of_squares(k.t, n, s);
            transposed(Y, n, q, k.t, tt, s, k.c);
            const V cc = sum_of_squares(k.c, q);
            direct<true>(Y, n, q, k.c, cc, k.u);
            const V bn = sum_of_squares(k.u, n, s);
            for (int l = 0; l < L; ++l) b[l] = bn[l];

            V delta{};
            for (Index j = 0; j < p; ++j) {
                const V w = load(k.w + j * L);
                const V e = w - load(k.wold + j * L);
                store(k.dw + j * L, e);
                store(k.wold + j * L, w);
                delta = delta + e * e;
            }

            any = false;
            for (int l = 0; l < L; ++l) {
                if (!active[l]) continue;
                ++passes[l];
                const bool ended = p <= 0 || delta[l] < kTolerance || passes[l] > kPassLimit;
                if (!ended) {
                    if (check) R_CheckUserInterrupt();
                    any = true;
                    continue;
                }
                finish(X, Y, n, p, q, k, l, row[l], wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv, E);
                const Index i = rows.take(rows.state);
                if (i >= 0) {
                    start(l, i);
                    any = true;
                } else {
                    active[l] = false;
                }
            }
        }
    }

    // Predicts the left-out row i from its lane's fit; the fit of the last
    // row also goes to the caller's work arrays.
    static void finish(const double* X, const double* Y, Index n, Index p, Index q,
                       const Work& k, int l, Index i, double* wcv, double* woldcv, double* dwcv,
                       double* tcv, double* ucv, double* ccv, double* yhcv, double* E)
    {
        double th = 0.0;
        for (Index j = 0; j < p; ++j) th = th + X[i + j * n] * k.w[j * L + l];
        const bool last_row = i == n - 1;
        for (Index r = 0; r < q; ++r) {
            const double yh = k.c[r * L + l] * th;
            if (last_row) yhcv[r] = yh;
            const double e = Y[i + r * n] - yh;
            E[i + r * n] = e * e;
        }
        if (!last_row) return;
        for (Index j = 0; j < p; ++j) {
            wcv[j] = k.w[j * L + l];
            woldcv[j] = k.wold[j * L + l];
            dwcv[j] = k.dw[j * L + l];
        }
        for (Index r = 0; r < q; ++r) ccv[r] = k.c[r * L + l];
        for (Index r = 0; r < i; ++r) {
            tcv[r] = k.t[r * L + l];
            ucv[r] = k.u[r * L + l];
        }
    }
};

}  // namespace
}  // namespace quorvex::pls

#endif
