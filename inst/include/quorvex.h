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

/* Numbers the extensions report, for callers that read them. */
#define QUORVEX_PASS_LIMIT 3001    /* the most NIPALS passes of one fit */
#define QUORVEX_HIT_PASS_LIMIT 1   /* status bit: stopped by the pass limit */
#define QUORVEX_DEGENERATE 2       /* status bit: not finite, adds nothing */
#define QUORVEX_EXHAUSTED 4        /* status bit (bouclew): Y already explained */
#define QUORVEX_NO_MEMORY (-2)     /* start or status: no work space was had */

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
 * With more threads, the leave-one-out fits of each component run on worker
 * threads, which take rows as their fits end.  Meanwhile the calling thread
 * runs R_CheckUserInterrupt every few milliseconds; should the host leave it
 * (R's longjmp, guarded by R_UnwindProtect), the workers are stopped between
 * passes, joined and their memory freed first.  R_pow is called from the
 * workers; R's is a pure function.
 *
 * Once no row is left to start, the fits still running are shared out
 * again among the workers as they run out of fits, in narrower sets, and
 * workers with none left help with the products of the others.
 *
 * Cost: each worker holds about L * (4n + 5p + q) doubles, L being the
 * fits it runs side by side (8 with AVX2, else 4): about 420 KiB at
 * n = 1000, p = 500 with AVX2.  If that memory or a thread cannot be had,
 * the fits run on fewer threads, down to the calling thread alone; the
 * results do not change.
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

/* ---- Extensions: segments, preparation per fit, pass counts -------------- */

/*
 * Cross-validation by segments.  Segment s (0-based, s < *nseg) leaves out
 * rows segrows[segstart[s]], ..., segrows[segstart[s + 1] - 1]: 0-based row
 * numbers, increasing within a segment, no row in two segments.  Leave-one-
 * out is nseg = n, segstart = 0, 1, ..., n and segrows = 0, ..., n - 1.  Every
 * product of a left-out fit skips its segment's rows; sums run over the
 * remaining rows in increasing order; the segment's rows are predicted.
 *
 * *center != 0: each left-out fit centres X and Y on its remaining rows
 * (their column means, each the column sum over all rows less the left-out
 * rows' entries, divided by the remaining count) and predicts on that
 * footing, yhat = mean + c * th.  *center == 0: no centring inside the fits.
 * *scaled != 0: column j of X is multiplied by xfac[j + s * p] in the fit of
 * segment s.  A fit that reaches the pass limit without converging has
 * status bit 1; a left-out row whose prediction is not finite is predicted
 * with the component adding nothing (the mean, or 0 without centring), and
 * its segment has status 2 (a fit whose iteration is no longer finite stops
 * at once, so never with bit 1).  passes[s] holds the NIPALS passes run
 * (at most 3001).
 *
 * The fits allocate their work space on the heap, once per call, and run on
 * up to *threads threads as bouclenp's do; the results do not depend on the
 * threads.  If memory cannot be had, status[*first] (bouclecv) or start[h]
 * (bouclef, h the component it could not fit; the components before it are
 * complete) is set to -2 and the outputs are incomplete.
 *
 * bouclef on several threads runs each component's fit on all rows on the
 * calling thread while the workers fit the left-out rows.  With more than
 * one component it also keeps a copy of X and Y (when n * p <= 2^26), so
 * that the workers take the next component's fits while the last ones of
 * the component before still run; without that memory it fits the
 * components in turn.  Same results either way.
 */

/*
 * One component: the fits of segments *first, ..., *last - 1, starting from
 * response column *start (0-based).  R (n x q) receives y - yhat of every
 * left-out row of those segments, E its square; other rows are untouched.
 * Callers that split the segments among calls and sum E in row order get the
 * same bits as one call.
 */
QUORVEX_API void bouclecv(const double *X, const double *Y, const int *n,
                          const int *p, const int *q, const int *start,
                          const int *nseg, const int *segstart,
                          const int *segrows, const int *first, const int *last,
                          const int *center, const int *scaled,
                          const double *xfac, double *R, double *E, int *passes,
                          int *status, const int *threads);

/*
 * The whole fit, as boucle but by segments: RSS (q x (ncomp + 1), column 0
 * given), C, PRESS, Q2 (q x ncomp), P, W (p x ncomp), T, U (n x ncomp); X and
 * Y are deflated in place.  Component h starts from start[h], the first
 * response column of the deflated Y that is not all zero; start[h] = -1 when
 * none is left, and components h and after are not fitted.  *validate == 0
 * skips the cross-validation (PRESS, Q2, cvpasses, cvstatus untouched).
 * fitpasses, fitstatus (ncomp): the whole-data fits; cvpasses, cvstatus
 * (nseg x ncomp): the left-out fits.  PRESS sums E over the rows in
 * increasing order.  With leave-one-out segments, *center == *scaled == 0
 * and the first response column never all zero, the outputs are the bits
 * of boucle.
 */
QUORVEX_API void bouclef(double *X, double *Y, const int *n, const int *p,
                         const int *q, const int *ncomp, const int *nseg,
                         const int *segstart, const int *segrows,
                         const int *center, const int *scaled,
                         const double *xfac, const int *validate, double *RSS,
                         double *C, double *PRESS, double *Q2, double *P,
                         double *W, double *T, double *U, int *start,
                         int *fitpasses, int *fitstatus, int *cvpasses,
                         int *cvstatus, const int *threads);

/* ---- Extension: cross-validation of the whole model --------------------- */

/*
 * Every left-out fit of segments *first, ..., *last - 1 (segments as above)
 * is the whole model, components 1 to *ncomp, fitted on the segment's
 * remaining rows alone (K, in increasing order, m of them).  Preparation:
 * mx[j] and my[r] are the remaining rows' column means of X and Y when
 * *center != 0 (each the sum over K in increasing order, divided by m),
 * else 0; f[j] = xfac[j + s * p] when *scaled != 0, else 1.  Y is copied,
 * Y1 = Y - my on K; the left-out rows are x = (X - mx) * f (each step
 * rounded; no step where there is no centring or scaling).
 *
 * The deflated X is never formed: component h (earlier components' scores
 * T[., a] on K and loadings P[., a], a < h) takes its products on the
 * undeflated rows K of X and removes the rest from the result.  For a
 * vector x on K and a divisor d, with every sum from +0.0 over increasing
 * index:
 *   D(x, d)[j] = ((sum_K (x[i] / d) * X[i, j]) - mx[j] * S) * f[j],
 *     S = sum_K x[i] / d (the mx step only with centring, the f step only
 *     with scaling), then, for a = 0, 1, ..., h - 1 in turn,
 *     D[j] = D[j] - P[j, a] * z[a], z[a] = sum_K (x[i] / d) * T[i, a].
 * NIPALS from u = the first column of Yh not all zero on K, b = u'u, wold = 1:
 *   w = D(u, b); w = w / R_pow(w'w, 0.5); v[j] = w[j] * f[j] (w without
 *   scaling); t[i] = (sum_j X[i, j] * v[j]) - sum_j mx[j] * v[j] (the shift
 *   with centring only), then for a < h in turn t[i] = t[i] - T[i, a] * y[a],
 *   y[a] = sum_j P[j, a] * w[j]; tt = t't; c = Yh't / tt, terms
 *   (t[i] / tt) * Yh[i, r]; u = Yh c / c'c, terms (c[r] / c'c) * Yh[i, r];
 *   b = u'u; until the squared change of w is below 1e-12 (at most 3001
 *   passes, as bouclef).  Loadings P[., h] = D(t, tt); Y(h+1) = Yh - t c'.
 * The left-out rows are predicted after every component: th = x w (from
 * +0.0, increasing j), yhat = yhat + c * th, x = x - th * p.  Up to
 * rounding this is bouclef on an explicitly prepared, deflated copy of the
 * remaining rows; the bits are those of the steps above, on any threads.
 *
 * Out, for the left-out rows of those segments only (other rows untouched):
 * pred (n x q x (ncomp + 1)), slab a the prediction with a components (slab
 * 0 the remaining rows' mean, or 0 without centring), in the units of Y;
 * xres (n x (ncomp + 1)), the squared norm of the row's X residual after a
 * components.  passes, status (nseg x ncomp) per segment and component:
 * status bit 1 the pass limit, bit 2 a fit or prediction not finite, bit 4
 * the remaining rows' Y already explained; with bit 2 or 4 the component
 * and those after it add nothing (an iteration whose change of the weights
 * turns NaN stops at once, so bit 2 comes without bit 1).  If memory cannot be had, status[*first]
 * is -2 and nothing else is written.  Runs on up to *threads threads; the
 * results do not depend on the threads or on how the segments are split
 * among calls.
 *
 * What each segment's model knows, for the same rows and segments only
 * (component a from 0; "model" = segment s's model):
 *   tcv (n x ncomp): tcv[i + a * n] = th of left-out row i on component a,
 *     the very value its prediction and deflation take;
 *   tss (nseg x ncomp): tss[s + a * nseg] = the model's tt of component a
 *     (t't over K, the divisor of its c and its loadings).
 * With *keep != 0 also (with *keep == 0 these five are not touched and may
 * be one entry long):
 *   wseg, pseg (p x ncomp x nseg), cseg (q x ncomp x nseg): w, P[., a] and
 *     c of component a at [j + a * p + s * p * ncomp] (c: [r + a * q + s *
 *     q * ncomp]), in the model's preparation;
 *   xcen (p x nseg), ycen (q x nseg): mx and my at [j + s * p], [r + s * q]
 *     (0 without centring).
 * A component the model does not fit (status bit 2 or 4, and every one
 * after it) has th = tt = 0 and w = P[., a] = c = 0, so its predictions
 * stay as they are.  A row x of X (original units, as X is given) is then
 * predicted as pred does it:
 *   x_0[j] = (x[j] - xcen[j + s * p]) * xfac[j + s * p] (centre first, then
 *     scale, each rounded; the factor only with *scaled != 0);
 *   for a = 0, ..., ncomp - 1: t_a = sum_j x_a[j] * w_a[j] (from +0.0,
 *     increasing j), yhat[r] = yhat[r] + c_a[r] * t_a, x_{a+1}[j] = x_a[j] -
 *     t_a * p_a[j];  yhat starting from ycen[., s];
 * for a left-out row this gives tcv and pred to the bit.
 */
QUORVEX_API void bouclew(const double *X, const double *Y, const int *n,
                         const int *p, const int *q, const int *ncomp,
                         const int *nseg, const int *segstart,
                         const int *segrows, const int *first, const int *last,
                         const int *center, const int *scaled,
                         const double *xfac, double *pred, double *xres,
                         int *passes, int *status, const int *threads,
                         double *tcv, double *tss, const int *keep, double *wseg,
                         double *pseg, double *cseg, double *xcen, double *ycen);

/* ---- Extension: missing cells ------------------------------------------ */

/*
 * X and Y may hold missing cells, NaN (R's NA is one); every other entry
 * must be finite.  A missing cell is left out of every product, and each
 * product is rescaled by the weights of the cells present.  For a vector u
 * over the rows, column j of X gives
 *   w[j] = (sum_{i present in j} u[i] * X[i, j]) / b[j],
 *   b[j] = sum_{i present in j} u[i]^2,
 * and for a vector w over the columns, row i gives
 *   t[i] = (sum_{j present in i} X[i, j] * w[j]) / a[i],
 *   a[i] = sum_{j present in i} w[j]^2,
 * every sum from +0.0 in increasing index order, one division per column
 * or row.  A column or row with every cell present takes the complete-data
 * form instead, so that complete data give the complete-data bits: w[j] =
 * sum_i (u[i] / u'u) * X[i, j]; t[i] = sum_j X[i, j] * w[j] for X, u[i] =
 * sum_r (c[r] / c'c) * Y[i, r] for Y.  The NIPALS passes
 * of a component then run as boucler's: w from u, w / R_pow(w'w, 0.5), t
 * from w on X's rows, c from t on Y's columns, u from c on Y's rows, until
 * the squared change of w is below 1e-12, at most 3001 passes; a change
 * that turns NaN ends them at once.  Component h starts from u = the first
 * column of the deflated Y with a present cell not zero (its missing cells
 * taken as 0) and wold = 1.  Loadings P[., h] are the column products of t
 * on X; RSS[r] sums (Y[i, r] - t[i] c[r])^2 over the present cells; X and Y
 * are deflated on their present cells (X - t p', Y - t c'), the missing
 * ones stay missing.  A row or column of X or Y with no cell present gets
 * a product of 0 (nothing to sum, nothing divided).
 */

/*
 * The fit on all rows, as bouclef with *validate == 0: RSS (q x
 * (ncomp + 1), column 0 given), C (q x ncomp), P, W (p x ncomp), T, U
 * (n x ncomp), start, fitpasses, fitstatus (ncomp); X and Y deflated in
 * place.  start[h] = -1 when no response has a present cell left that is
 * not zero; components h and after are not fitted.  Work space from the
 * heap; without it start[0] = -2 and nothing else is written.
 */
QUORVEX_API void bouclemf(double *X, double *Y, const int *n, const int *p,
                          const int *q, const int *ncomp, double *RSS,
                          double *C, double *P, double *W, double *T,
                          double *U, int *start, int *fitpasses,
                          int *fitstatus);

/*
 * The whole-model cross-validation of bouclew with missing cells.  For
 * segment s the remaining rows K (in increasing order) are copied, column
 * j of X centred on its present cells of K (mean = their sum from +0.0 in
 * increasing row order, divided by their count) when *center != 0 and
 * multiplied by xfac[j + s * p] when *scaled != 0, each step rounded; Y
 * centred the same way, not scaled.  The copy is fitted, components 1 to
 * *ncomp, by the rules above (no deflation-by-correction: the copy itself
 * is deflated).  The left-out rows, prepared the same way, are predicted
 * after every component from their cells present: th = the row product of
 * w (complete rows plainly), yhat = yhat + c * th, x = x - th * p on the
 * present cells.  pred (n x q x (ncomp + 1)): every response is predicted,
 * present or not; slab 0 is the centres of K (0 without centring).  xres
 * (n x (ncomp + 1)): the sum of squares of the row's present residual
 * cells.  passes, status (nseg x ncomp) and the out-of-memory signal as
 * bouclew's.  Every column of X and Y needs a present cell in every K: the
 * caller checks.  Runs on up to *threads threads, one segment per thread
 * at a time; the results do not depend on the threads or on how the
 * segments are split among calls.
 *
 * tcv, tss, *keep, wseg, pseg, cseg, xcen, ycen as bouclew's, with th the
 * row product above (cells present), tt = t't over K (the divisor of the
 * columns with every cell present), xcen and ycen the centres of the
 * present cells.  The recipe for a row x is bouclew's with its missing
 * cells left missing: t_a the row product of x_a and w_a over the cells
 * present (a complete row plainly), x_{a+1} = x_a - t_a * p_a on those
 * cells.
 */
QUORVEX_API void bouclem(const double *X, const double *Y, const int *n,
                         const int *p, const int *q, const int *ncomp,
                         const int *nseg, const int *segstart,
                         const int *segrows, const int *first, const int *last,
                         const int *center, const int *scaled,
                         const double *xfac, double *pred, double *xres,
                         int *passes, int *status, const int *threads,
                         double *tcv, double *tss, const int *keep, double *wseg,
                         double *pseg, double *cseg, double *xcen, double *ycen);

/*
 * The scores of rows E (n x p, NaN = missing, every other entry finite) on
 * the components W, P (p x ncomp) of a fit, as bouclemf and bouclem score
 * their rows: for h = 0, ..., ncomp - 1 in turn, T[i, h] = the row product
 * of E and W[., h] above over row i's cells present (a row with every cell
 * present plainly, sum_j E[i, j] * W[j, h]; a row with no cell present 0),
 * then E = E - T[., h] P[., h]' on the present cells, the missing ones
 * staying missing.  T is n x ncomp; E is left deflated by every component.
 * *status = 0, or -2 with nothing written when no work space could be had.
 */
QUORVEX_API void scoresm(double *E, const int *n, const int *p,
                         const int *ncomp, const double *W, const double *P,
                         double *T, int *status);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEX_H */
