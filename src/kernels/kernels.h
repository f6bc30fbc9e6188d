// The dense kernels as the engine calls them: inside the library, with the
// row to leave out as an argument (skip outside [0, rows) keeps every row).
// The exported kernels are thin wrappers over these.
#ifndef QUORVEX_KERNELS_H
#define QUORVEX_KERNELS_H

#include <cstddef>

namespace quorvex::kernels {

using Index = std::ptrdiff_t;

// out[r] = sum over kept k of (v[j] / d) * A[r*len + k], v packed; returns
// the squared norm of out.
double transposed_product(const double* A, const double* v, double d, int len, int cnt,
                          int skip, double* out);

// out = A v (divide = false) or A v / d with terms (v[k] / d) * A[...]
// (divide = true), one entry per kept row; returns the squared norm of out.
double direct_product(const double* A, const double* v, double d, bool divide, int nr,
                      int nc, int skip, double* out);

void residual_sums_of_squares(const double* A, const double* t, const double* v, int len,
                              int cnt, double* out);
void column_sums(const double* A, int len, int cnt, double* out);
// No entry of A[0..count) is an infinity or a NaN.
bool all_finite(const double* A, Index count);
void subtract_outer_product(double* A, const double* t, const double* v, int nr, int nc);

}  // namespace quorvex::kernels

#endif
