// Kept out of line, like the library's kernels, so that neither side of a
// comparison is inlined into the benchmark loop.
#include "literal_kernels.h"

namespace literal {

// out[r] = sum_k (v[k] / d) * A[r*len + k]; returns sum_r out[r]^2.
double multpps(const double* A, const double* v, double d, int len, int cnt,
               double* out)
{
    double norm = 0.0;
    for (Index r = 0; r < cnt; ++r) {
        double s = 0.0;
        for (Index k = 0; k < len; ++k) s = s + (v[k] / d) * A[r * len + k];
        out[r] = s;
        norm = norm + s * s;
    }
    return norm;
}

// multpps without row `skip` of A; v is packed over the kept rows.
double multpp(const double* A, const double* v, double d, int len, int cnt, int skip,
              double* out)
{
    double norm = 0.0;
    for (Index r = 0; r < cnt; ++r) {
        double s = 0.0;
        Index j = 0;
        for (Index k = 0; k < len; ++k) {
            if (k == skip) continue;
            s = s + (v[j] / d) * A[r * len + k];
            ++j;
        }
        out[r] = s;
        norm = norm + s * s;
    }
    return norm;
}

// out = A v over the rows other than `skip`, packed (row j of an nr x nc
// matrix read across its columns, stride nr).
double multmat(const double* A, const double* v, int nr, int nc, int skip, double* out)
{
    double norm = 0.0;
    Index o = 0;
    for (Index j = 0; j < nr; ++j) {
        if (j == skip) continue;
        double s = 0.0;
        for (Index k = 0; k < nc; ++k) s = s + A[j + k * nr] * v[k];
        out[o++] = s;
        norm = norm + s * s;
    }
    return norm;
}

// out = A v / d over the kept rows, terms (v[k] / d) * A[j + k*nr].
double multmat2(const double* A, const double* v, double d, int nr, int nc, int skip,
                double* out)
{
    double norm = 0.0;
    Index o = 0;
    for (Index j = 0; j < nr; ++j) {
        if (j == skip) continue;
        double s = 0.0;
        for (Index k = 0; k < nc; ++k) s = s + (v[k] / d) * A[j + k * nr];
        out[o++] = s;
        norm = norm + s * s;
    }
    return norm;
}

}  // namespace literal
