/*
 * quorvex: PLS2 regression by NIPALS with leave-one-out cross-validation.
 *
 * All matrices are column-major arrays of doubles: entry (i, j) of an
 * nr x nc matrix is A[i + j * nr].  Per-component outputs hold one column per
 * component; component h (from 0) starts at index h * rows.
 *
 * Arithmetic: every product, quotient, sum and difference is rounded to
 * double on its own; sums start at +0.0 and add terms in increasing index
 * order; a term with a divisor is (entry / divisor) * entry.  The results are
 * therefore the same bits whatever the optimisation level or target, with
 * one exception: where two NaNs of different payloads meet in a sum or
 * product, which of them comes out is not fixed (the compiler may swap the
 * operands of + and *, and the processor keeps the first one's).  A NaN
 * result stays NaN; only its payload and sign can differ.
 *
 * Nothing is checked and nothing allocated: the caller passes every array,
 * sized as documented below.  Zero divisors are not guarded, so infinities
 * and NaN run through the results.  A size <= 0 means an empty dimension.
 *
 * The library calls two services of its host (R): R_pow(x, 0.5) for the norm
 * of a weight vector and R_CheckUserInterrupt() after every NIPALS pass that
 * goes on and after every component of boucle().
 */
#ifndef QUORVEX_H
#define QUORVEX_H

#ifndef QUORVEX_API
#define QUORVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Projection kernels ------------------------------------------------
 * Blocked view (multpps, multppsc, multpp): A is cnt columns of len entries.
 * Row view (multmat, multmat2): A is nr x nc.
 * skip in [0, rows) leaves that row out; any other value (callers use -1)
 * leaves none out.  A vector indexed by the rows is then packed over the kept
 * rows: entry j belongs to the j-th kept row.
 * All but multppsc return the squared norm of out, summed in output order.
 */

/* out[r] = sum_k (v[k] / d) * A[r*len + k], r < cnt.  cnt <= 0 writes nothing. */
QUORVEX_API double multpps(const double *A, const double *v, double d, int len,
                           int cnt, double *out);
/* Same out as multpps, no norm. */
QUORVEX_API void multppsc(const double *A, const double *v, double d, int len,
                          int cnt, double *out);
/* multpps with row `skip` of A left out; v is packed (len - 1 entries). */
QUORVEX_API double multpp(const double *A, const double *v, double d, int len,
                          int cnt, int skip, double *out);
/* out = A v over the kept rows, packed: one entry per kept row. */
QUORVEX_API double multmat(const double *A, const double *v, int nr, int nc,
                           int skip, double *out);
/* out = A v / d over the kept rows, term (v[k] / d) * A[j + k*nr]. */
QUORVEX_API double multmat2(const double *A, const double *v, double d, int nr,
                            int nc, int skip, double *out);

/* ---- Residual, column-sum and deflation kernels ------------------------ */

/* out[r] = sum_k (A[r*len + k] - t[k] * v[r])^2, r < cnt; A is not changed. */
QUORVEX_API void multsom(const double *A, const double *t, const double *v,
                         int len, int cnt, double *out);
/* out[r] = sum_k A[r*len + k], r < cnt. */
QUORVEX_API void colSums(const double *A, int len, int cnt, double *out);
/* A <- A - t v' in place (A is nr x nc, t has nr entries, v has nc). */
QUORVEX_API void matmoins(double *A, const double *t, const double *v, int nr,
                          int nc);

/* ---- Entry points (every argument by pointer) -------------------------- */

/*
 * One PLS2 component of X (n x p) and Y (n x q) by NIPALS, starting from the
 * response score u (n entries) and comparing the first pass's weights with
 * wold (p entries).  Passes run until |w - wold|^2 < 1e-12, at most 3001.
 * Out: w (unit length, p), t = X w (n), c = Y't / t't (q), u = Y c / c'c (n),
 * all from the last pass; wold = w; dw = last change (p).  Returns t't.
 * X and Y are only read.  With q < 1 Y is never read: c stays empty and u
 * becomes zero, so the weights turn NaN and all 3001 passes run.
 */
QUORVEX_API double boucler(const double *X, const double *Y, double *u,
                           double *wold, const int *n, const int *p,
                           const int *q, double *w, double *dw, double *c,
                           double *t);

/*
 * Leave-one-out cross-validation of one component: for every row i, fits the
 * component without row i (starting from the first column of Y, weights
 * compared with 1.0) and stores E[i + l*n] = (Y[i + l*n] - yhcv[l])^2, where
 * yhcv = c * (row i of X times w).  Work arrays: wcv, woldcv, dwcv (p),
 * tcv, ucv (n - 1), ccv (q).  yhcv (q) ends with the prediction of row n - 1.
 * Returns at once, writing nothing, when n <= 0 or q < 1.
 */
QUORVEX_API void bouclen(const double *X, const double *Y, const int *n,
                         const int *p, const int *q, double *wcv,
                         double *woldcv, double *dwcv, double *tcv,
                         double *ucv, double *ccv, double *yhcv, double *E);

/*
 * Fits ncomp components one after another and cross-validates each; X and Y
 * are deflated in place by every component.  RSS is q x (ncomp + 1): column 0
 * (read, never written) is the residual sum of squares of each response
 * column before the first component; column h + 1 is written by component h.
 * Q2[r + h*q] = 1 - PRESS[r + h*q] / RSS[r + h*q].
 * Sizes: wold, dw, wcv, woldcv, dwcv p; tcv, ucv n - 1; ccv, yhcv q; E n*q;
 * C, PRESS, Q2 q*ncomp; P, W p*ncomp; T, U n*ncomp.  `unused` is never read
 * and may be null.  Returns the number of components fitted: ncomp, or 0 when
 * ncomp <= 0 (then nothing else is read) or q < 1 (then nothing is written).
 */
QUORVEX_API int boucle(double *X, double *Y, const int *n, const int *p,
                       const int *q, const int *ncomp, double *wold,
                       const void *unused, double *dw, double *wcv,
                       double *woldcv, double *dwcv, double *tcv, double *ucv,
                       double *ccv, double *yhcv, double *E, double *RSS,
                       double *C, double *PRESS, double *Q2, double *P,
                       double *W, double *T, double *U);

/* ---- Extensions: leave-one-out on several threads ----------------------- */

/*
 * These two extend the eleven routines above.  They take the arguments of
 * bouclen and boucle plus a thread count, and return exactly the same bits
 * in every output and work array (E, PRESS, Q2, ... and the work arrays,
 * which hold the fit of row n - 1 after the call).  *threads below 1 means
 * one; with one thread they are bouclen and boucle.
 *
 * With more threads, the leave-one-out fits run in rounds of rows on worker
 * threads.  Every round ends with all workers joined and their memory freed;
 * only then, on the calling thread, is R_CheckUserInterrupt called, so that
 * a host that never returns from it (R's longjmp) leaves nothing behind.  A
 * round lasts a few hundredths of a second: an interrupt takes effect within
 * about a tenth of a second, unless a single fit takes longer.  R_pow is
 * called from the workers; R's is a pure function.
 *
 * Cost: each worker holds L * (2n + 3p + q) doubles of its own for the length
 * of a round, L being the fits it runs side by side (8 with AVX2, else 4):
 * about 220 KiB at n = 1000, p = 500 with AVX2.  If that memory or a
 * thread cannot be had, the fits run on fewer threads, down to the calling
 * thread alone; the results do not change.
 */
QUORVEX_API void bouclenp(const double *X, const double *Y, const int *n,
                          const int *p, const int *q, double *wcv,
                          double *woldcv, double *dwcv, double *tcv,
                          double *ucv, double *ccv, double *yhcv, double *E,
                          const int *threads);

QUORVEX_API int bouclep(double *X, double *Y, const int *n, const int *p,
                        const int *q, const int *ncomp, double *wold,
                        const void *unused, double *dw, double *wcv,
                        double *woldcv, double *dwcv, double *tcv, double *ucv,
                        double *ccv, double *yhcv, double *E, double *RSS,
                        double *C, double *PRESS, double *Q2, double *P,
                        double *W, double *T, double *U, const int *threads);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEX_H */
