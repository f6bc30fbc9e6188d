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

namespace quorvex::kernels {
namespace {

// Rows per slice of the divided vector kept on the stack.
constexpr Index kSlice = 256;

// Adds, for r < cnt, the terms (v[k] / d) * A[r*stride + k] for k < m to
// out[r], in increasing k.  Each v[k] / d is formed once per slice instead of
// once per column; four columns are summed side by side.
void add_divided_dots(const double* A, Index stride, Index cnt, const double* v, Index m,
                      double d, double* out)
{
    double vd[kSlice];
    for (Index k0 = 0; k0 < m; k0 += kSlice) {
        const Index len = (m - k0 < kSlice) ? m - k0 : kSlice;
        for (Index k = 0; k < len; ++k) vd[k] = v[k0 + k] / d;
        Index r = 0;
        for (; r + 4 <= cnt; r += 4) {
            const double* a0 = A + r * stride + k0;
            const double* a1 = a0 + stride;
            const double* a2 = a1 + stride;
            const double* a3 = a2 + stride;
            double s0 = out[r], s1 = out[r + 1], s2 = out[r + 2], s3 = out[r + 3];
            for (Index k = 0; k < len; ++k) {
                s0 = s0 + vd[k] * a0[k];
                s1 = s1 + vd[k] * a1[k];
                s2 = s2 + vd[k] * a2[k];
                s3 = s3 + vd[k] * a3[k];
            }
            out[r] = s0;
            out[r + 1] = s1;
            out[r + 2] = s2;
            out[r + 3] = s3;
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

// Adds to out[j - shift], for the rows j in [first, last), the terms of every
// column in increasing column order; one pass over out per four columns.
template <bool Divided>
void add_column_groups(const double* A, Index nr, Index nc, const double* v, double d,
                       Index first, Index last, Index shift, double* out)
{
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
        for (Index j = first; j < last; ++j) {
            double s = out[j - shift];
            s = s + term<Divided>(f0, c0[j]);
            s = s + term<Divided>(f1, c1[j]);
            s = s + term<Divided>(f2, c2[j]);
            s = s + term<Divided>(f3, c3[j]);
            out[j - shift] = s;
        }
    }
    for (; k < nc; ++k) {
        const double f = Divided ? v[k] / d : v[k];
        const double* c = A + k * nr;
        for (Index j = first; j < last; ++j) out[j - shift] = out[j - shift] + term<Divided>(f, c[j]);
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
    const Index kept = drop ? rows - 1 : rows;
    fill_zero(out, kept);
    if (drop) {
        add_column_groups<Divided>(A, rows, cols, v, d, 0, skip, 0, out);
        add_column_groups<Divided>(A, rows, cols, v, d, Index{skip} + 1, rows, 1, out);
    } else {
        add_column_groups<Divided>(A, rows, cols, v, d, 0, rows, 0, out);
    }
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
