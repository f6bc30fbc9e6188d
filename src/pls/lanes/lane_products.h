// The products of X and Y over the lanes of the side-by-side fits, each lane
// leaving out rows of its own, and the shares of them an idle crew takes.
//
// A lane's left-out row is dropped from its sums by a masked step at that
// row: the other lanes add their term, the lane itself keeps its sum
// untouched, so no 0 x Inf or NaN of the dropped row can leak in.  Where X
// is finite, the dropped rows' quotients are set to +0.0 instead and the
// columns run without stopping.  Every lane's sum takes the same terms in
// the same order as the sum of its fit alone; how the columns or rows are
// blocked, or shared out, changes no bit of it.
//
// The definitions are internal to each source that includes this header, so
// that a source built for a wider instruction set gets a copy of its own.
// Include the standard headers it needs before any target pragma.
#ifndef QUORVEX_LANE_PRODUCTS_H
#define QUORVEX_LANE_PRODUCTS_H

#include "pls/problem/cv_problem.h"
#include "pls/runner/crew.h"
#include "pls/lanes/lane_registers.h"

#include <cstddef>
#include <cstring>

namespace quorvex::pls {
namespace {

template <int W, int G>
struct LaneProducts : LaneOps<W, G> {
    using Ops = LaneOps<W, G>;
    using typename Ops::Index;
    using typename Ops::V;
    using typename Ops::M;
    using Ops::L;
    using Ops::splat;
    using Ops::load;
    using Ops::store;
    using Ops::keep_unless;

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
    // The direct products take the rows a tile at a time, so that the
    // tile's running sums stay in the first-level cache while the columns
    // stream past in long runs.
    static constexpr Index kDirectTile = 256;
    // The rows left out by the lanes, increasing, each with the lane that
    // drops it, and each lane's mask.
    struct Skip {
        Index row;
        Index lane;
    };
    struct Skips {
        const Skip* entry;
        Index count;
        M drop[L];
    };

    static void lane_masks(Skips& s)
    {
        for (int l = 0; l < L; ++l) {
            M m{};
            m.g[l / W][l % W] = -1;
            s.drop[l] = m;
        }
    }

    // First entry at or after row r, searching from `from`.
    static Index first_at(const Skips& s, Index from, Index r)
    {
        while (from < s.count && s.entry[from].row < r) ++from;
        return from;
    }

    // Sets a lane's quotient at each of its dropped rows among entries
    // [i0, i1) to +0.0, for a slice at k0.  Where A is finite, that lane's
    // term is then +-0.0, and a sum that starts from +0.0 (so is never -0.0)
    // is left with the same bits by adding it, just as the masked step
    // leaves it: the columns run without stopping at the dropped rows.
    static void zero_dropped(double* vd, Index k0, const Skips& s, Index i0, Index i1)
    {
        for (Index i = i0; i < i1; ++i) vd[(s.entry[i].row - k0) * L + s.entry[i].lane] = 0.0;
    }

    // out[r] = sum over k < len, k not dropped, of (v[k] / d) * A[k + r*len],
    // for r < cnt; v unpacked, one d per lane.  The quotients are formed a
    // slice of rows at a time, and each slice is handed to
    // slice(vd, k0, m, i0, i1) (its dropped rows entries [i0, i1), before
    // their quotients are cleared) while it is at hand.  `finite`: every
    // entry of A is finite.
    template <typename Slice>
    static void sliced(const double* A, Index len, Index cnt, const double* v, V d,
                       const Skips& s, bool finite, double* out, Slice slice)
    {
        for (Index r = 0; r < cnt; ++r) store(out + r * L, V::zero());
        double vd[kSlice * L];
        Index from = 0;
        for (Index k0 = 0; k0 < len; k0 += kSlice) {
            const Index m = (len - k0 < kSlice) ? len - k0 : kSlice;
            for (Index k = 0; k < m; ++k) store(vd + k * L, load(v + (k0 + k) * L) / d);
            const Index i0 = first_at(s, from, k0);
            const Index i1 = first_at(s, i0, k0 + m);
            from = i1;
            slice(static_cast<const double*>(vd), k0, m, i0, i1);
            if (finite) {
                zero_dropped(vd, k0, s, i0, i1);
                finite_columns(A, len, 0, cnt, vd, m, k0, out);
                continue;
            }
            Index r = 0;
            for (; r + kBlock <= cnt; r += kBlock)
                columns<kBlock>(A + r * len + k0, len, vd, m, k0, s, i0, i1, out + r * L);
            if (kBlock > 4)
                for (; r + 4 <= cnt; r += 4)
                    columns<4>(A + r * len + k0, len, vd, m, k0, s, i0, i1, out + r * L);
            for (; r < cnt; ++r)
                columns<1>(A + r * len + k0, len, vd, m, k0, s, i0, i1, out + r * L);
        }
    }

    // The same, and with `vsum` also the sum of v[k] / d over the kept k,
    // from the quotients formed here.
    static void transposed(const double* A, Index len, Index cnt, const double* v, V d,
                           const Skips& s, bool finite, double* out, V* vsum = nullptr)
    {
        V acc{};
        sliced(A, len, cnt, v, d, s, finite, out,
               [&](const double* vd, Index k0, Index m, Index i0, Index i1) {
                   if (vsum) acc = kept_sum(vd, m, k0, s, i0, i1, acc);
               });
        if (vsum) *vsum = acc;
    }

    // acc plus the sum of x[k] over the kept k of a slice at k0 whose dropped
    // rows are entries [i0, i1).
    static V kept_sum(const double* x, Index m, Index k0, const Skips& s, Index i0, Index i1,
                      V acc)
    {
        Index k = 0;
        for (Index i = i0; i < i1; ++i) {
            const Index at = s.entry[i].row - k0;
            for (; k < at; ++k) acc = acc + load(x + k * L);
            acc = keep_unless(s.drop[s.entry[i].lane], acc, acc + load(x + k * L));
            k = at + 1;
        }
        for (; k < m; ++k) acc = acc + load(x + k * L);
        return acc;
    }

    // C columns of `transposed` over one slice of rows [k0, k0 + m), whose
    // dropped rows are entries [i0, i1).
    template <int C>
    static void columns(const double* a, Index stride, const double* vd, Index m, Index k0,
                        const Skips& s, Index i0, Index i1, double* out)
    {
        V acc[C];
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) acc[c] = load(out + c * L);
        Index k = 0;
        for (Index i = i0; i < i1; ++i) {
            const Index at = s.entry[i].row - k0;
            for (; k < at; ++k) {
                const V f = load(vd + k * L);
#pragma GCC unroll 8
                for (int c = 0; c < C; ++c) acc[c] = acc[c] + f * splat(a[k + c * stride]);
            }
            const M& drop = s.drop[s.entry[i].lane];
            const V f = load(vd + k * L);
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c)
                acc[c] = keep_unless(drop, acc[c], acc[c] + f * splat(a[k + c * stride]));
            k = at + 1;
        }
        for (; k < m; ++k) {
            const V f = load(vd + k * L);
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c) acc[c] = acc[c] + f * splat(a[k + c * stride]);
        }
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) store(out + c * L, acc[c]);
    }

    // Columns [r0, r1) of `transposed` over one slice of rows at k0, where no
    // row is stepped over (the dropped rows' quotients are zero).  The lanes
    // are taken two at a time, in registers of two doubles whatever the
    // instruction set: a matrix entry is copied to both halves of a pair
    // register by a plain load, where filling a wider register takes more
    // work of the processor than the products it then serves.  Each lane's
    // sums are the same operations in the same order as in `columns`.
    typedef typename Register<2>::V Pair;
    static constexpr int kPairs = L / 2;
    // Running sums of as many columns as leave registers for the quotients.
    static constexpr int kPairBlock = kPairs >= 4 ? 3 : 12 / kPairs;

    // Where one register holds eight lanes, its broadcast serves eight fits
    // and the pairs would take four times the operations: whole registers.
    static constexpr bool kWholeRegisters = W >= 8;
    static constexpr int kWholeBlock = 12 / G;

    template <int C>
    static void whole_columns(const double* a, Index stride, const double* vd, Index m,
                              double* out)
    {
        V acc[C];
#pragma GCC unroll 12
        for (int c = 0; c < C; ++c) acc[c] = load(out + c * L);
        for (Index k = 0; k < m; ++k) {
            const V f = load(vd + k * L);
#pragma GCC unroll 12
            for (int c = 0; c < C; ++c) acc[c] = acc[c] + f * splat(a[k + c * stride]);
        }
#pragma GCC unroll 12
        for (int c = 0; c < C; ++c) store(out + c * L, acc[c]);
    }

    static void finite_columns(const double* A, Index stride, Index r0, Index r1,
                               const double* vd, Index m, Index k0, double* out)
    {
        Index r = r0;
        if (kWholeRegisters) {
            for (; r + kWholeBlock <= r1; r += kWholeBlock)
                whole_columns<kWholeBlock>(A + r * stride + k0, stride, vd, m, out + r * L);
            for (; r + 4 <= r1; r += 4)
                whole_columns<4>(A + r * stride + k0, stride, vd, m, out + r * L);
            for (; r < r1; ++r) whole_columns<1>(A + r * stride + k0, stride, vd, m, out + r * L);
            return;
        }
        for (; r + kPairBlock <= r1; r += kPairBlock)
            pair_columns<kPairBlock>(A + r * stride + k0, stride, vd, m, out + r * L);
        for (; r < r1; ++r) pair_columns<1>(A + r * stride + k0, stride, vd, m, out + r * L);
    }

    template <int C>
    static void pair_columns(const double* a, Index stride, const double* vd, Index m,
                             double* out)
    {
        Pair acc[C][kPairs];
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c)
#pragma GCC unroll 8
            for (int h = 0; h < kPairs; ++h)
                acc[c][h] = Packet<2>::load(out + c * L + 2 * h);
        for (Index k = 0; k < m; ++k) {
            Pair f[kPairs];
#pragma GCC unroll 8
            for (int h = 0; h < kPairs; ++h) f[h] = Packet<2>::load(vd + k * L + 2 * h);
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c) {
                const double x = a[k + c * stride];
                const Pair e = Packet<2>::splat(x);
#pragma GCC unroll 8
                for (int h = 0; h < kPairs; ++h) acc[c][h] = acc[c][h] + f[h] * e;
            }
        }
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c)
#pragma GCC unroll 8
            for (int h = 0; h < kPairs; ++h)
                Packet<2>::store(out + c * L + 2 * h, acc[c][h]);
    }

    // out[k] = sum over j < nc of A[k + j*nr] * v[j] (Divided: of (v[j] / d) *
    // A[k + j*nr]), for every row k, the dropped ones too: their entries are
    // never read.
    template <bool Divided>
    static void direct(const double* A, Index nr, Index nc, const double* v, V d, double* out)
    {
        direct_rows<Divided>(A, nr, nr, nc, v, d, out);
    }

    // The same for `rows` rows of a matrix whose columns are `stride` apart.
    template <bool Divided>
    static void direct_rows(const double* A, Index stride, Index rows, Index nc, const double* v,
                            V d, double* out)
    {
        for (Index k0 = 0; k0 < rows; k0 += kDirectTile) {
            const Index m = (rows - k0 < kDirectTile) ? rows - k0 : kDirectTile;
            double* o = out + k0 * L;
            for (Index k = 0; k < m; ++k) store(o + k * L, V::zero());
            const double* a = A + k0;
            Index j = 0;
            for (; j + kBlock <= nc; j += kBlock)
                add_columns<Divided, kBlock>(a + j * stride, stride, m, v + j * L, d, o);
            if (kBlock > 4)
                for (; j + 4 <= nc; j += 4)
                    add_columns<Divided, 4>(a + j * stride, stride, m, v + j * L, d, o);
            for (; j < nc; ++j) add_columns<Divided, 1>(a + j * stride, stride, m, v + j * L, d, o);
        }
    }

    // The two products of X, shared out among a crew: columns of X'u and
    // rows of X v are independent sums, so any split gives the same bits.
    struct SharedProducts {
        const double* X;
        Index n, p;
        const double* vec;
        const Skips* skips;
        bool finite;  // X finite, its dropped rows' quotients set to +0.0
        double* out;
    };

    // Columns of X'u from quotients formed once for all of them (vec holds
    // u / b here): each column's sum takes the same terms in the same order
    // as in `transposed`.
    static void transposed_part(void* args, int part, int parts)
    {
        const SharedProducts& a = *static_cast<const SharedProducts*>(args);
        const Index c0 = a.p * part / parts, c1 = a.p * (part + 1) / parts;
        const Skips& s = *a.skips;
        double* out = a.out;
        for (Index r = c0; r < c1; ++r) store(out + r * L, V::zero());
        Index from = 0;
        for (Index k0 = 0; k0 < a.n; k0 += kSlice) {
            const Index m = (a.n - k0 < kSlice) ? a.n - k0 : kSlice;
            const double* vd = a.vec + k0 * L;
            if (a.finite) {
                finite_columns(a.X, a.n, c0, c1, vd, m, k0, out);
                continue;
            }
            const Index i0 = first_at(s, from, k0);
            const Index i1 = first_at(s, i0, k0 + m);
            from = i1;
            Index r = c0;
            for (; r + kBlock <= c1; r += kBlock)
                columns<kBlock>(a.X + r * a.n + k0, a.n, vd, m, k0, s, i0, i1, out + r * L);
            if (kBlock > 4)
                for (; r + 4 <= c1; r += 4)
                    columns<4>(a.X + r * a.n + k0, a.n, vd, m, k0, s, i0, i1, out + r * L);
            for (; r < c1; ++r)
                columns<1>(a.X + r * a.n + k0, a.n, vd, m, k0, s, i0, i1, out + r * L);
        }
    }

    // Rows of X v.  The running sums stay in a buffer of the thread's own
    // and go out once at the end: the rows at either end of a part share
    // cache lines with the next parts', which would otherwise pass between
    // cores at every block of columns.
    static void direct_part(void* args, int part, int parts)
    {
        const SharedProducts& a = *static_cast<const SharedProducts*>(args);
        const Index r0 = a.n * part / parts, r1 = a.n * (part + 1) / parts;
        alignas(64) double sums[kDirectTile * L];
        for (Index k0 = r0; k0 < r1; k0 += kDirectTile) {
            const Index m = (r1 - k0 < kDirectTile) ? r1 - k0 : kDirectTile;
            direct_rows<false>(a.X + k0, a.n, m, a.p, a.vec, V::zero(), sums);
            std::memcpy(a.out + k0 * L, sums, static_cast<std::size_t>(m * L) * sizeof(double));
        }
    }

    // The two products for a lane that runs alone, in the lanes' layout but
    // with a native register taking W of that lane's sums at once: W
    // columns of X'x, from X's rows Xt, or W rows of X v.  Each sum takes
    // the same terms in the same order as in the lanes (the quotients of
    // dropped rows are +0.0, X finite); the other lanes' entries come out
    // +0.0.  Parts split the columns or rows at whole registers.
    struct LoneProducts {
        const double* X;   // n x p
        const double* Xt;  // p x n: row i of X at i * p
        Index n, p;
        const double* vec;  // n x L quotients, or p x L factors v
        int lane;
        double* out;  // p x L, or n x L
    };
    using Native = typename Register<W>::V;
    // Sums are chains of dependent adds: eight registers of them in flight
    // keep both adders of a core busy where four left them waiting half
    // the time.
    static constexpr int kLoneChains = 8;
    static constexpr Index kLoneBlock = kLoneChains * W;

    QUORVEX_INLINE static Native native_load(const double* x) { return Packet<W>::load(x); }
    static void lone_put(double* out, Index e, int lane, double v)
    {
        for (int l = 0; l < L; ++l) out[e * L + l] = 0.0;
        out[e * L + lane] = v;
    }
    // Parts cut at whole registers, so that a part of the few outputs of a
    // small product still takes its registers of sums side by side.
    static void lone_range(Index size, int part, int parts, Index& from, Index& to)
    {
        const Index blocks = (size + W - 1) / W;
        from = blocks * part / parts * W;
        to = blocks * (part + 1) / parts * W;
        if (to > size) to = size;
    }

    // R registers of sums, outputs [o, o + R W): each over k from +0.0 in
    // increasing order, the term's operands in the order the product's
    // other forms take them (vec first for X'vec).
    template <bool Transposed, int R>
    QUORVEX_INLINE static void lone_registers(const LoneProducts& a, const double* blocks,
                                              Index block_step, Index terms, Index o)
    {
        const int l = a.lane;
        Native acc[R] = {};
        for (Index k = 0; k < terms; ++k) {
            const Native f = Packet<W>::splat(a.vec[k * L + l]);
            const double* x = blocks + k * block_step + o;
#pragma GCC unroll 8
            for (int b = 0; b < R; ++b)
                acc[b] = acc[b] + (Transposed ? f * native_load(x + b * W)
                                              : native_load(x + b * W) * f);
        }
        for (int b = 0; b < R; ++b)
            for (int e = 0; e < W; ++e) lone_put(a.out, o + b * W + e, l, acc[b][e]);
    }

    // X'vec (transposed) or X vec of the lone lane, the outputs [o, o1) of
    // this part: blocks of outputs a native register of sums each, from
    // `blocks` (output o of term k at o + k * block_step), the fewer than W
    // left one sum each, side by side, from `rest` (at o * rest_out + k *
    // rest_term).
    template <bool Transposed>
    static void lone_part(const LoneProducts& a, const double* blocks, Index block_step,
                          const double* rest, Index rest_out, Index rest_term, Index outputs,
                          Index terms, int part, int parts)
    {
        const int l = a.lane;
        Index o, o1;
        lone_range(outputs, part, parts, o, o1);
        for (; o + kLoneBlock <= o1; o += kLoneBlock)
            lone_registers<Transposed, kLoneChains>(a, blocks, block_step, terms, o);
        // The registers left in at most three more sweeps of the terms: four,
        // two, then one at a time.
        for (; o + 4 * W <= o1; o += 4 * W)
            lone_registers<Transposed, 4>(a, blocks, block_step, terms, o);
        for (; o + 2 * W <= o1; o += 2 * W)
            lone_registers<Transposed, 2>(a, blocks, block_step, terms, o);
        for (; o + W <= o1; o += W) lone_registers<Transposed, 1>(a, blocks, block_step, terms, o);
        const Index left = o1 - o;
        if (left <= 0) return;
        double sum[W] = {};
        for (Index k = 0; k < terms; ++k) {
            const double v = a.vec[k * L + l];
            for (Index e = 0; e < left; ++e) {
                const double xk = rest[(o + e) * rest_out + k * rest_term];
                sum[e] = sum[e] + (Transposed ? v * xk : xk * v);
            }
        }
        for (Index e = 0; e < left; ++e) lone_put(a.out, o + e, l, sum[e]);
    }

    // X'vec from X's rows (Xt) in blocks and X's columns for the rest.
    static void lone_transposed_part(void* args, int part, int parts)
    {
        const LoneProducts& a = *static_cast<const LoneProducts*>(args);
        lone_part<true>(a, a.Xt, a.p, a.X, a.n, 1, a.p, a.n, part, parts);
    }

    // X vec from X's columns.
    static void lone_direct_part(void* args, int part, int parts)
    {
        const LoneProducts& a = *static_cast<const LoneProducts*>(args);
        lone_part<false>(a, a.X, a.n, a.X, 1, a.n, a.n, a.p, part, parts);
    }

    // One of the lone products on the crew when one helps (in parts of
    // whole blocks of its `outputs`), else all of it here.
    static void lone_product(void (*part)(void*, int, int), LoneProducts& args, Index outputs,
                             Crew* crew)
    {
        if (crew)
            crew->share(part, &args,
                        static_cast<int>(outputs / (2 * W) > 1 ? outputs / (2 * W) : 1));
        else
            part(&args, 0, 1);
    }

    // X'u / b into w (and the quotients' sum), on the crew when one helps;
    // `quotients` has room for n entries per lane.
    static void x_transposed(const CvProblem& P, Crew* crew, const double* u, V b,
                             const Skips& s, double* w, V* vsum, double* quotients)
    {
        const Index n = P.problem->n, p = P.problem->cols();
        if (!crew) return transposed(P.problem->X, n, p, u, b, s, P.x_finite, w, vsum);
        for (Index k = 0; k < n; ++k) store(quotients + k * L, load(u + k * L) / b);
        if (vsum) {
            V acc{};
            Index from = 0;
            for (Index k0 = 0; k0 < n; k0 += kSlice) {
                const Index m = (n - k0 < kSlice) ? n - k0 : kSlice;
                const Index i0 = first_at(s, from, k0);
                const Index i1 = first_at(s, i0, k0 + m);
                from = i1;
                acc = kept_sum(quotients + k0 * L, m, k0, s, i0, i1, acc);
            }
            *vsum = acc;
        }
        if (P.x_finite) zero_dropped(quotients, 0, s, 0, s.count);
        SharedProducts a{P.problem->X, n, p, quotients, &s, P.x_finite, w};
        crew->share(transposed_part, &a, static_cast<int>(p / 16 > 1 ? p / 16 : 1));
    }

    // X v into t, on the crew when one helps.
    static void x_direct(const CvProblem& P, Crew* crew, const double* v, double* t)
    {
        const Index n = P.problem->n, p = P.problem->cols();
        if (!crew) return direct<false>(P.problem->X, n, p, v, V::zero(), t);
        SharedProducts a{P.problem->X, n, p, v, nullptr, false, t};
        crew->share(direct_part, &a, static_cast<int>(n / 32 > 1 ? n / 32 : 1));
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
        for (Index i = 0; i < s.count; ++i) {
            const Index at = s.entry[i].row;
            for (; k < at; ++k) {
                const V e = load(x + k * L);
                acc = acc + e * e;
            }
            const V e = load(x + k * L);
            acc = keep_unless(s.drop[s.entry[i].lane], acc, acc + e * e);
            k = at + 1;
        }
        for (; k < m; ++k) {
            const V e = load(x + k * L);
            acc = acc + e * e;
        }
        return acc;
    }
    // The rows segment s leaves out.
    struct Rows {
        const int* rows;  // null: the single row `first`
        Index first;
        Index count;
        Index operator[](Index i) const { return rows ? Index{rows[i]} : first; }
    };
    static Rows rows_of(const Segments& S, Index s)
    {
        if (s < 0) return Rows{nullptr, -1, 0};
        if (!S.rows) return Rows{nullptr, s, 1};
        return Rows{S.rows + S.start[s], 0, Index{S.start[s + 1]} - S.start[s]};
    }

    // The lanes' dropped rows in increasing order: a merge of the lanes'
    // segments, each increasing already.
    static void gather(const CvProblem& P, const Index* seg, Skip* out, Index& count)
    {
        Rows r[L];
        Index at[L];
        for (int l = 0; l < L; ++l) {
            r[l] = rows_of(P.problem->segments, seg[l]);
            at[l] = 0;
        }
        count = 0;
        for (;;) {
            int best = -1;
            Index row = 0;
            for (int l = 0; l < L; ++l) {
                if (at[l] >= r[l].count) continue;
                const Index x = r[l][at[l]];
                if (best < 0 || x < row) {
                    best = l;
                    row = x;
                }
            }
            if (best < 0) return;
            out[count++] = Skip{row, best};
            ++at[best];
        }
    }
};

}  // namespace
}  // namespace quorvex::pls

#endif
