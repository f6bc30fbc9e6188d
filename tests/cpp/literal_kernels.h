// The kernels written the plain way, one output entry at a time, exactly as
// their formulas read: the oracle that the library's blocked, reordered loops
// must match bit for bit.
#ifndef QUORVEX_TESTS_LITERAL_KERNELS_H
#define QUORVEX_TESTS_LITERAL_KERNELS_H

namespace quorvex::testing::literal {

// out[r] = sum over k < len of (v[k] / d) * A[r*len + k]; returns sum out[r]^2.
double multpps(const double* A, const double* v, double d, int len, int cnt, double* out);
// The same out as multpps, no norm.
void multppsc(const double* A, const double* v, double d, int len, int cnt, double* out);
// As multpps without row `skip`; v is indexed by a counter of the kept rows.
double multpp(const double* A, const double* v, double d, int len, int cnt, int skip,
              double* out);
// Next out entry, per row j != skip: sum over k < nc of A[j + k*nr] * v[k].
double multmat(const double* A, const double* v, int nr, int nc, int skip, double* out);
// As multmat with the term (v[k] / d) * A[j + k*nr].
double multmat2(const double* A, const double* v, double d, int nr, int nc, int skip,
                double* out);
// out[r] = sum over k < len of (A[r*len + k] - t[k] * v[r])^2.
void multsom(const double* A, const double* t, const double* v, int len, int cnt, double* out);
// out[r] = sum over k < len of A[r*len + k].
void colSums(const double* A, int len, int cnt, double* out);
// Row by row, then column by column: A[i + k*nr] -= t[i] * v[k].
void matmoins(double* A, const double* t, const double* v, int nr, int nc);

}  // namespace quorvex::testing::literal

#endif
