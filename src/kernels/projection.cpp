// Matrix-vector products of a NIPALS pass, optionally without one row.
//
// Each output entry is one running sum, from +0.0, over its terms in
// increasing row (or column) order.  The loops below visit the matrix in a
// different order from that of the plain definition, to stream columns and
// to keep several independent sums in flight, but every individual sum sees
// the same terms, computed the same way, in the same order: the results are
// the same bits.
#include "host/strict_fp.h"
#include "host/export.h"
#include "kernels/kernels.h"
#include "kernels/lanes.h"

namespace quorvex::kernels {
namespace {

// Rows per slice of the divided vector kept on the stack.
constexpr Index kSlice = 256;

// Adds, for r < cnt, the terms (v[k] / d) * A[r*stride + k] for k < m to
// out[r], in increasing k.  Each v[k] / d is formed once per slice instead of
// once per column; up to eight columns are summed side by side, so that their
// independent sums overlap instead of waiting on one another.
void add_divided_dots(const double* A, Index stride, Index cnt, const double* v, Index m,
                      double d, double* out)
{
    double vd[kSlice];
    for (Index k0 = 0; k0 < m; k0 += kSlice) {
        const Index len = (m - k0 < kSlice) ? m - k0 : kSlice;
        for (Index k = 0; k < len; ++k) vd[k] = v[k0 + k] / d;
        Index r = 0;
        // Eight columns at a time, two per register: each lane carries the
        // sum of one column.  Two rows are loaded per column and split into
        // lanes, so each sum still takes its terms one row after another.
        for (; r + 8 <= cnt; r += 8) {
            const double* a = A + r * stride + k0;
            const Index s1 = stride, s2 = 2 * stride, s3 = 3 * stride, s4 = 4 * stride;
            const Index s5 = 5 * stride, s6 = 6 * stride, s7 = 7 * stride;
            Pair p01 = Pairs::load(out + r), p23 = Pairs::load(out + r + 2);
            Pair p45 = Pairs::load(out + r + 4), p67 = Pairs::load(out + r + 6);
            Index k = 0;
            for (; k + 2 <= len; k += 2) {
                const Pair f = Pairs::splat(vd[k]), g = Pairs::splat(vd[k + 1]);
                const Pair x0 = Pairs::load(a + k), x1 = Pairs::load(a + k + s1);
                const Pair x2 = Pairs::load(a + k + s2), x3 = Pairs::load(a + k + s3);
                const Pair x4 = Pairs::load(a + k + s4), x5 = Pairs::load(a + k + s5);
                const Pair x6 = Pairs::load(a + k + s6), x7 = Pairs::load(a + k + s7);
                p01 = p01 + f * low_lanes(x0, x1);
                p23 = p23 + f * low_lanes(x2, x3);
                p45 = p45 + f * low_lanes(x4, x5);
                p67 = p67 + f * low_lanes(x6, x7);
                p01 = p01 + g * high_lanes(x0, x1);
                p23 = p23 + g * high_lanes(x2, x3);
                p45 = p45 + g * high_lanes(x4, x5);
                p67 = p67 + g * high_lanes(x6, x7);
            }
            for (; k < len; ++k) {
                const Pair f = Pairs::splat(vd[k]);
                p01 = p01 + f * Pair{a[k], a[k + s1]};
                p23 = p23 + f * Pair{a[k + s2], a[k + s3]};
                p45 = p45 + f * Pair{a[k + s4], a[k + s5]};
                p67 = p67 + f * Pair{a[k + s6], a[k + s7]};
            }
            Pairs::store(out + r, p01);
            Pairs::store(out + r + 2, p23);
            Pairs::store(out + r + 4, p45);
            Pairs::store(out + r + 6, p67);
        }
        for (; r + 2 <= cnt; r += 2) {
            const double* a = A + r * stride + k0;
            Pair p01 = Pairs::load(out + r);
            for (Index k = 0; k < len; ++k)
                p01 = p01 + Pairs::splat(vd[k]) * Pair{a[k], a[k + stride]};
            Pairs::store(out + r, p01);
        }
        for (; r < cnt; ++r) {
            const double* a = A + r * stride + k0;
            double s = out[r];
            for (Index k = 0; k < len; ++k) s = s + vd[k] * a[k];
            out[r] = s;
        }
    }
}

double sum_of_squares(const double* x, Index m)
{
    double s = 0.0;
    for (Index k = 0; k < m; ++k) s = s + x[k] * x[k];
    return s;
}

void fill_zero(double* x, Index m)
{
    for (Index k = 0; k < m; ++k) x[k] = 0.0;
}

// One term of a direct product: (v[k] / d) * a when divided, a * v[k] else,
// with f the already formed factor.
template <bool Divided>
inline double term(double f, double a)
{
    return Divided ? f * a : a * f;
}

// The same term for two rows at once.
template <bool Divided>
inline Pair term(Pair f, Pair a)
{
    return Divided ? f * a : a * f;
}

// Adds the terms of four columns, in column order, to m consecutive outputs:
// dst[j] gets c0[j], c1[j], c2[j], c3[j] times their factors, two rows per
// register.
template <bool Divided>
inline void add_four_columns(const double* c0, const double* c1, const double* c2,
                             const double* c3, double f0, double f1, double f2, double f3,
                             Index m, double* dst)
{
    const Pair g0 = Pairs::splat(f0), g1 = Pairs::splat(f1);
    const Pair g2 = Pairs::splat(f2), g3 = Pairs::splat(f3);
    Index j = 0;
    for (; j + 2 <= m; j += 2) {
        Pair s = Pairs::load(dst + j);
        s = s + term<Divided>(g0, Pairs::load(c0 + j));
        s = s + term<Divided>(g1, Pairs::load(c1 + j));
        s = s + term<Divided>(g2, Pairs::load(c2 + j));
        s = s + term<Divided>(g3, Pairs::load(c3 + j));
        Pairs::store(dst + j, s);
    }
    for (; j < m; ++j) {
        double s = dst[j];
        s = s + term<Divided>(f0, c0[j]);
        s = s + term<Divided>(f1, c1[j]);
        s = s + term<Divided>(f2, c2[j]);
        s = s + term<Divided>(f3, c3[j]);
        dst[j] = s;
    }
}

template <bool Divided>
inline void add_one_column(const double* c, double f, Index m, double* dst)
{
    const Pair g = Pairs::splat(f);
    Index j = 0;
    for (; j + 2 <= m; j += 2)
        Pairs::store(dst + j, Pairs::load(dst + j) + term<Divided>(g, Pairs::load(c + j)));
    for (; j < m; ++j) dst[j] = dst[j] + term<Divided>(f, c[j]);
}

// Adds every column's terms, in increasing column order, to the packed out:
// rows [0, head) land in out[0, head), rows [tail, nr) right after them.
// Both stretches of a group of columns are done together, so the matrix is
// swept once, column after column.
template <bool Divided>
void add_columns(const double* A, Index nr, Index nc, const double* v, double d, Index head,
                 Index tail, double* out)
{
    const Index rest = nr - tail;
    Index k = 0;
    for (; k + 4 <= nc; k += 4) {
        const double f0 = Divided ? v[k] / d : v[k];
        const double f1 = Divided ? v[k + 1] / d : v[k + 1];
        const double f2 = Divided ? v[k + 2] / d : v[k + 2];
        const double f3 = Divided ? v[k + 3] / d : v[k + 3];
        const double* c0 = A + k * nr;
        const double* c1 = c0 + nr;
        const double* c2 = c1 + nr;
        const double* c3 = c2 + nr;
        add_four_columns<Divided>(c0, c1, c2, c3, f0, f1, f2, f3, head, out);
        add_four_columns<Divided>(c0 + tail, c1 + tail, c2 + tail, c3 + tail, f0, f1, f2, f3,
                                  rest, out + head);
    }
    for (; k < nc; ++k) {
        const double f = Divided ? v[k] / d : v[k];
        const double* c = A + k * nr;
        add_one_column<Divided>(c, f, head, out);
        add_one_column<Divided>(c + tail, f, rest, out + head);
    }
}

template <bool Divided>
double direct_product_impl(const double* A, const double* v, double d, int nr, int nc,
                           int skip, double* out)
{
    if (nr <= 0) return 0.0;
    const Index rows = nr;
    const Index cols = nc > 0 ? nc : 0;
    const bool drop = skip >= 0 && skip < nr;
    const Index head = drop ? skip : rows;
    const Index tail = drop ? head + 1 : rows;
    const Index kept = head + (rows - tail);
    fill_zero(out, kept);
    add_columns<Divided>(A, rows, cols, v, d, head, tail, out);
    return sum_of_squares(out, kept);
}

}  // namespace

double transposed_product(const double* A, const double* v, double d, int len, int cnt,
                          int skip, double* out)
{
    if (cnt <= 0) return 0.0;
    const Index stride = len;
    fill_zero(out, cnt);
    if (len > 0) {
        if (skip >= 0 && skip < len) {
            // Rows before the left-out one pair with v[k], rows after it with v[k - 1].
            add_divided_dots(A, stride, cnt, v, skip, d, out);
            add_divided_dots(A + skip + 1, stride, cnt, v + skip, stride - skip - 1, d, out);
        } else {
            add_divided_dots(A, stride, cnt, v, stride, d, out);
        }
    }
    return sum_of_squares(out, cnt);
}

double direct_product(const double* A, const double* v, double d, bool divide, int nr,
                      int nc, int skip, double* out)
{
    return divide ? direct_product_impl<true>(A, v, d, nr, nc, skip, out)
                  : direct_product_impl<false>(A, v, d, nr, nc, skip, out);
}

}  // namespace quorvex::kernels

using namespace quorvex::kernels;

extern "C" {

QUORVEX_API double multpps(const double* A, const double* v, double d, int len, int cnt,
                           double* out)
{
    return transposed_product(A, v, d, len, cnt, -1, out);
}

QUORVEX_API void multppsc(const double* A, const double* v, double d, int len, int cnt,
                          double* out)
{
    transposed_product(A, v, d, len, cnt, -1, out);
}

QUORVEX_API double multpp(const double* A, const double* v, double d, int len, int cnt,
                          int skip, double* out)
{
    return transposed_product(A, v, d, len, cnt, skip, out);
}

QUORVEX_API double multmat(const double* A, const double* v, int nr, int nc, int skip,
                           double* out)
{
    return direct_product(A, v, 1.0, false, nr, nc, skip, out);
}

QUORVEX_API double multmat2(const double* A, const double* v, double d, int nr, int nc,
                            int skip, double* out)
{
    return direct_product(A, v, d, true, nr, nc, skip, out);
}

}  // extern "C"
