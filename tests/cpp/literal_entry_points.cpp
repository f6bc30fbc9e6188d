/*
 * Components are extracted one at a time from column-major matrices. For each one, boucle seeds u
 * from Y, lets boucler alternate between X and Y until the weights settle, and takes loadings and
 * residual sums from the resulting t and c. It then calls bouclen, which repeats the iteration
 * once per left-out row, and only after that subtracts the component from X and Y in place. That
 * order matters because both routines must see the same matrices, not yet reduced by the current
 * component. Squared lengths returned by one kernel serve as the divisor of the next.
 */
#include "literal_entry_points.h"

#include "literal_kernels.h"

#include <cstddef>

// The host services, whichever host the program is linked with.
extern "C" {
double R_pow(double x, double y);
void R_CheckUserInterrupt(void);
}

namespace quorvex::testing::literal {
namespace {

using Index = std::ptrdiff_t;

constexpr int kPassLimit = 3000;  // a pass counter above this ends the iteration
constexpr double kTolerance = 1e-12;

// Grows across calls until the caller clears it through the reference from pass_tally(); the
// increments are plain, so concurrent calls would race.
PassTally tally;

// The change test of a pass: dw = w - wold, wold = w; true when the squared
// change is below the tolerance.
bool weights_settled(const double* w, double* wold, double* dw, int p)
{
    double delta = 0.0;
    for (Index j = 0; j < p; ++j) {
        const double e = w[j] - wold[j];
        dw[j] = e;
        wold[j] = w[j];
        delta = delta + e * e;
    }
    // wold is already overwritten when this returns. A NaN difference makes the comparison false,
    // so such a fit runs on to the pass limit.
    return delta < kTolerance;
}

}  // namespace

PassTally& pass_tally() { return tally; }

double boucler(const double* X, const double* Y, double* u, double* wold, const int* n_,
               const int* p_, const int* q_, double* w, double* dw, double* c, double* t)
{
    const int n = *n_, p = *p_, q = *q_;
    double b = 0.0;
    // Only the first pass needs this sum; later passes take b from the multmat2 call that rebuilds
    // u.
    for (Index k = 0; k < n; ++k) b = b + u[k] * u[k];
    double tt = 0.0;
    for (int pass = 1;; ++pass) {
        ++tally.full_data;
        const double nw = multpps(X, u, b, n, p, w);
        // nw is a squared length: w = (3, 4) gives nw = 25, s = 5 and unit weights (0.6, 0.8).
        const double s = R_pow(nw, 0.5);
        for (Index j = 0; j < p; ++j) w[j] = w[j] / s;
        // Row index -1 matches no row, so all n rows are kept.
        tt = multmat(X, w, n, p, -1, t);
        const double cc = multpps(Y, t, tt, n, q, c);
        b = multmat2(Y, c, cc, n, q, -1, u);
        if (p <= 0) break;
        if (weights_settled(w, wold, dw, p)) break;
        // Tested after the pass has run, so pass 3000 still goes on and pass 3001 is the last.
        if (pass > kPassLimit) break;
        R_CheckUserInterrupt();
    }
    return tt;
}

void bouclen(const double* X, const double* Y, const int* n_, const int* p_, const int* q_,
             double* wcv, double* woldcv, double* dwcv, double* tcv, double* ucv, double* ccv,
             double* yhcv, double* E)
{
    const int n = *n_, p = *p_, q = *q_;
    if (n <= 0 || q < 1) return;
    for (int i = 0; i < n; ++i) {
        // Each left-out row starts from the same weights, so its fit owes nothing to the previous
        // row's.
        for (Index j = 0; j < p; ++j) woldcv[j] = 1.0;
        double b = 0.0;
        Index next = 0;
        for (Index k = 0; k < n; ++k) {
            if (k == i) continue;
            // ucv is packed without a gap: with n = 4 and i = 1 it holds Y[0], Y[2], Y[3], the
            // layout multpp expects.
            ucv[next++] = Y[k];
            b = b + Y[k] * Y[k];
        }
        for (int pass = 1;; ++pass) {
            ++tally.left_out;
            const double nw = multpp(X, ucv, b, n, p, i, wcv);
            const double s = R_pow(nw, 0.5);
            for (Index j = 0; j < p; ++j) wcv[j] = wcv[j] / s;
            const double tt = multmat(X, wcv, n, p, i, tcv);
            const double cc = multpp(Y, tcv, tt, n, q, i, ccv);
            b = multmat2(Y, ccv, cc, n, q, i, ucv);
            if (p <= 0) break;
            if (weights_settled(wcv, woldcv, dwcv, p)) break;
            if (pass > kPassLimit) break;
            R_CheckUserInterrupt();
        }
        double th = 0.0;
        // The left-out row's own score, from weights that were fitted without it.
        for (Index j = 0; j < p; ++j) th = th + X[i + j * n] * wcv[j];
        for (Index l = 0; l < q; ++l) {
            yhcv[l] = ccv[l] * th;
            const double e = Y[i + l * n] - yhcv[l];
            E[i + l * n] = e * e;
        }
    }
}

int boucle(double* X, double* Y, const int* n_, const int* p_, const int* q_, const int* ncomp_,
           double* wold, const void* /*unused*/, double* dw, double* wcv, double* woldcv,
           double* dwcv, double* tcv, double* ucv, double* ccv, double* yhcv, double* E,
           double* RSS, double* C, double* PRESS, double* Q2, double* P, double* W, double* T,
           double* U)
{
    const int ncomp = *ncomp_;
    if (ncomp <= 0) return 0;
    const int n = *n_, p = *p_, q = *q_;
    if (q < 1) return 0;
    for (Index h = 0; h < ncomp; ++h) {
        double* u = U + h * n;
        double* w = W + h * p;
        double* c = C + h * q;
        double* t = T + h * n;
        double* loading = P + h * p;
        for (Index i = 0; i < n; ++i) u[i] = Y[i];
        for (Index j = 0; j < p; ++j) wold[j] = 1.0;
        const double tt = boucler(X, Y, u, wold, n_, p_, q_, w, dw, c, t);
        multppsc(X, t, tt, n, p, loading);
        multsom(Y, t, c, n, q, RSS + (h + 1) * q);
        bouclen(X, Y, n_, p_, q_, wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv, E);
        colSums(E, n, q, PRESS + h * q);
        // RSS column h is the previous component's, as this one's went to column h + 1; for h = 0
        // the caller must have filled column 0. PRESS 20 over RSS 80 gives 0.75.
        for (Index r = 0; r < q; ++r) Q2[r + h * q] = 1.0 - PRESS[r + h * q] / RSS[r + h * q];
        matmoins(X, t, loading, n, p);
        matmoins(Y, t, c, n, q);
        R_CheckUserInterrupt();
    }
    return ncomp;
}

}  // namespace quorvex::testing::literal
