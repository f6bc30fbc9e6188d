// Residual sums of squares, column sums, the finiteness check and rank-one
// deflation, applied by the driver once per component.
#include "host/strict_fp.h"
#include "host/export.h"
#include "kernels/kernels.h"

#include <cfloat>
#include <cmath>

namespace quorvex::kernels {

void residual_sums_of_squares(const double* A, const double* t, const double* v, int len,
                              int cnt, double* out)
{
    const Index rows = len > 0 ? len : 0;
    for (Index r = 0; r < cnt; ++r) {
        const double* a = A + r * rows;
        double s = 0.0;
        for (Index k = 0; k < rows; ++k) {
            const double e = a[k] - t[k] * v[r];
            s = s + e * e;
        }
        out[r] = s;
    }
}

void column_sums(const double* A, int len, int cnt, double* out)
{
    const Index rows = len > 0 ? len : 0;
    for (Index r = 0; r < cnt; ++r) {
        const double* a = A + r * rows;
        double s = 0.0;
        for (Index k = 0; k < rows; ++k) s = s + a[k];
        out[r] = s;
    }
}

bool all_finite(const double* A, Index count)
{
    // A NaN fails the comparison too; no branch per entry, so the loop runs
    // in vector registers.
    bool finite = true;
    for (Index k = 0; k < count; ++k) finite &= std::fabs(A[k]) <= DBL_MAX;
    return finite;
}

// Every entry is updated once and independently, so the columns are walked
// one after another (contiguous) rather than row by row.
void subtract_outer_product(double* A, const double* t, const double* v, int nr, int nc)
{
    if (nr <= 0 || nc <= 0) return;
    const Index rows = nr;
    for (Index k = 0; k < nc; ++k) {
        double* a = A + k * rows;
        const double vk = v[k];
        for (Index i = 0; i < rows; ++i) a[i] = a[i] - t[i] * vk;
    }
}

}  // namespace quorvex::kernels

using namespace quorvex::kernels;

extern "C" {

QUORVEX_API void multsom(const double* A, const double* t, const double* v, int len, int cnt,
                         double* out)
{
    residual_sums_of_squares(A, t, v, len, cnt, out);
}

QUORVEX_API void colSums(const double* A, int len, int cnt, double* out)
{
    column_sums(A, len, cnt, out);
}

QUORVEX_API void matmoins(double* A, const double* t, const double* v, int nr, int nc)
{
    subtract_outer_product(A, t, v, nr, nc);
}

}  // extern "C"
