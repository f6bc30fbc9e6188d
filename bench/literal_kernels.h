// The five projection kernels written exactly as they are defined: one
// output entry at a time, each a running sum from +0.0 over its terms in
// increasing index order, every quotient v[k] / d formed where its term is.
// They give the same bits as the library's kernels, which only visit the
// matrix in another order; the benchmarks time both side by side.
#ifndef QUORVEX_BENCH_LITERAL_KERNELS_H
#define QUORVEX_BENCH_LITERAL_KERNELS_H

#include <cstddef>

namespace literal {

using Index = std::ptrdiff_t;

// out[r] = sum_k (v[k] / d) * A[r*len + k]; returns sum_r out[r]^2.
double multpps(const double* A, const double* v, double d, int len, int cnt,
               double* out);

// multpps without row `skip` of A; v is packed over the kept rows.
double multpp(const double* A, const double* v, double d, int len, int cnt, int skip,
              double* out);

// out = A v over the rows other than `skip`, packed (row j of an nr x nc
// matrix read across its columns, stride nr).
double multmat(const double* A, const double* v, int nr, int nc, int skip, double* out);

// out = A v / d over the kept rows, terms (v[k] / d) * A[j + k*nr].
double multmat2(const double* A, const double* v, double d, int nr, int nc, int skip,
                double* out);

}  // namespace literal

#endif
