/*
 * Plain loops over column-major matrices, in two directions: multpps, multppsc and multpp form one
 * sum per column, multmat and multmat2 one per row. Each sum starts at 0.0 and adds its terms in
 * increasing index order, which together with the placing of the division fixes the rounding.
 * Reordering a loop or factoring out a divisor can therefore change the last bits. Output arrays
 * must not overlap the inputs, which are read again for every entry.
 */
#include "literal_kernels.h"

#include <cstddef>

namespace quorvex::testing::literal {

using Index = std::ptrdiff_t;

double multpps(const double* A, const double* v, double d, int len, int cnt, double* out)
{
    double norm = 0.0;
    for (Index r = 0; r < cnt; ++r) {
        double s = 0.0;
        // The division is done per term, before the product; dividing the finished sum by d
        // instead could round differently.
        for (Index k = 0; k < len; ++k) s = s + (v[k] / d) * A[r * len + k];
        out[r] = s;
        norm = norm + s * s;
    }
    return norm;
}

void multppsc(const double* A, const double* v, double d, int len, int cnt, double* out)
{
    for (Index r = 0; r < cnt; ++r) {
        double s = 0.0;
        for (Index k = 0; k < len; ++k) s = s + (v[k] / d) * A[r * len + k];
        out[r] = s;
    }
}

double multpp(const double* A, const double* v, double d, int len, int cnt, int skip,
              double* out)
{
    double norm = 0.0;
    for (Index r = 0; r < cnt; ++r) {
        double s = 0.0;
        Index j = 0;
        for (Index k = 0; k < len; ++k) {
            if (k == skip) continue;
            // v has len - 1 entries: with len = 4 and skip = 2, row 3 of A pairs with v[2].
            s = s + (v[j] / d) * A[r * len + k];
            ++j;
        }
        out[r] = s;
        norm = norm + s * s;
    }
    return norm;
}

double multmat(const double* A, const double* v, int nr, int nc, int skip, double* out)
{
    double norm = 0.0;
    Index next = 0;
    for (Index j = 0; j < nr; ++j) {
        // A skip outside 0 to nr - 1, such as -1, keeps every row; otherwise out receives nr - 1
        // packed entries.
        if (j == skip) continue;
        double s = 0.0;
        for (Index k = 0; k < nc; ++k) s = s + A[j + k * nr] * v[k];
        out[next++] = s;
        norm = norm + s * s;
    }
    return norm;
}

double multmat2(const double* A, const double* v, double d, int nr, int nc, int skip,
                double* out)
{
    double norm = 0.0;
    Index next = 0;
    for (Index j = 0; j < nr; ++j) {
        if (j == skip) continue;
        double s = 0.0;
        for (Index k = 0; k < nc; ++k) s = s + (v[k] / d) * A[j + k * nr];
        out[next++] = s;
        norm = norm + s * s;
    }
    return norm;
}

void multsom(const double* A, const double* t, const double* v, int len, int cnt, double* out)
{
    for (Index r = 0; r < cnt; ++r) {
        double s = 0.0;
        for (Index k = 0; k < len; ++k) {
            // The residual is formed on the fly and A stays unchanged, so this has to run before
            // matmoins subtracts the same product.
            const double e = A[r * len + k] - t[k] * v[r];
            s = s + e * e;
        }
        out[r] = s;
    }
}

void colSums(const double* A, int len, int cnt, double* out)
{
    for (Index r = 0; r < cnt; ++r) {
        double s = 0.0;
        for (Index k = 0; k < len; ++k) s = s + A[r * len + k];
        out[r] = s;
    }
}

void matmoins(double* A, const double* t, const double* v, int nr, int nc)
{
    for (Index i = 0; i < nr; ++i)
        for (Index k = 0; k < nc; ++k) A[i + k * nr] = A[i + k * nr] - t[i] * v[k];
}

}  // namespace quorvex::testing::literal
