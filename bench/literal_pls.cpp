/*
 * Fits the components one after another on column-major X and Y. For each, nipals iterates on the
 * full data, then once more per left-out row, and the squared prediction errors feed PRESS and Q2.
 * Deflation closes the step, so the next component starts from the residuals, which overwrite X
 * and Y. Work is added to, not reset.
 */
#include "literal_pls.h"

#include "literal_kernels.h"

#include <cstddef>

// The host services, from the stand-in host as for the library.
extern "C" {
double R_pow(double x, double y);
void R_CheckUserInterrupt(void);
}

namespace literal {

using namespace quorvex::testing::literal;
using Index = std::ptrdiff_t;

namespace {

// Passes on X, Y without row `skip` (none when -1) from u with u'u = b.
double nipals(const double* X, const double* Y, int n, int p, int q, int skip, double* u,
              double b, double* wold, double* w, double* dw, double* c, double* t, Work& work)
{
    const Index rows = (skip >= 0 && skip < n) ? n - 1 : n;
    double tt = 0.0;
    for (int pass = 1;; ++pass) {
        ++work.passes;
        // Two sweeps over X and two over Y: with n = 10, one row skipped, p = 3 and q = 2, a pass
        // adds 2 * 9 * 5 = 90.
        work.entries += 2.0 * static_cast<double>(rows) * (p + q);
        const double nw = skip < 0 ? multpps(X, u, b, n, p, w) : multpp(X, u, b, n, p, skip, w);
        // Keep this to one R_pow call per pass: the benchmark host counts passes by it.
        const double s = R_pow(nw, 0.5);
        for (Index j = 0; j < p; ++j) w[j] = w[j] / s;
        tt = multmat(X, w, n, p, skip, t);
        const double cc = skip < 0 ? multpps(Y, t, tt, n, q, c) : multpp(Y, t, tt, n, q, skip, c);
        b = multmat2(Y, c, cc, n, q, skip, u);
        if (p <= 0) break;
        double delta = 0.0;
        for (Index j = 0; j < p; ++j) {
            const double e = w[j] - wold[j];
            dw[j] = e;
            wold[j] = w[j];
            delta = delta + e * e;
        }
        // delta is a squared distance, so this stops once w moves by less than 1e-6. A NaN delta
        // fails the test and runs on to the limit.
        if (delta < 1e-12) break;
        // Tested after the pass has run, so pass 3001 is the last possible.
        if (pass > 3000) break;
        R_CheckUserInterrupt();
    }
    return tt;
}

}  // namespace

// The caller fills the first q entries of RSS, which has room for ncomp + 1 groups of q.
int boucle(double* X, double* Y, int n, int p, int q, int ncomp, double* wold, double* dw,
           double* wcv, double* woldcv, double* dwcv, double* tcv, double* ucv, double* ccv,
           double* yhcv, double* E, double* RSS, double* C, double* PRESS, double* Q2,
           double* P, double* W, double* T, double* U, Work& work)
{
    if (ncomp <= 0 || q < 1) return 0;
    for (Index h = 0; h < ncomp; ++h) {
        double* u = U + h * n;
        double* w = W + h * p;
        double* c = C + h * q;
        double* t = T + h * n;
        double* ld = P + h * p;

        // The component on all rows.
        double b = 0.0;
        for (Index i = 0; i < n; ++i) {
            u[i] = Y[i];
            b = b + u[i] * u[i];
        }
        for (Index j = 0; j < p; ++j) wold[j] = 1.0;
        const double tt = nipals(X, Y, n, p, q, -1, u, b, wold, w, dw, c, t, work);

        // Loadings and residual sums of squares.
        multpps(X, t, tt, n, p, ld);
        multsom(Y, t, c, n, q, RSS + (h + 1) * q);

        // Leave-one-out: fit without row i, predict row i.
        for (Index i = 0; i < n; ++i) {
            for (Index j = 0; j < p; ++j) woldcv[j] = 1.0;
            double bcv = 0.0;
            Index o = 0;
            // ucv is packed, without a gap: for n = 4 and i = 1, rows 0, 2, 3 land in slots 0, 1,
            // 2.
            for (Index k = 0; k < n; ++k) {
                if (k == i) continue;
                ucv[o++] = Y[k];
                bcv = bcv + Y[k] * Y[k];
            }
            nipals(X, Y, n, p, q, static_cast<int>(i), ucv, bcv, woldcv, wcv, dwcv, ccv, tcv,
                   work);
            double th = 0.0;
            for (Index j = 0; j < p; ++j) th = th + X[i + j * n] * wcv[j];
            for (Index l = 0; l < q; ++l) {
                yhcv[l] = ccv[l] * th;
                const double e = Y[i + l * n] - yhcv[l];
                E[i + l * n] = e * e;
            }
        }
        colSums(E, n, q, PRESS + h * q);
        // Divides by the RSS from before this component, whose own is at h + 1: PRESS 2 over RSS 8
        // gives 0.75.
        for (Index r = 0; r < q; ++r) Q2[h * q + r] = 1.0 - PRESS[h * q + r] / RSS[h * q + r];

        // Deflation, row by row as defined.
        matmoins(X, t, ld, n, p);
        matmoins(Y, t, c, n, q);
        R_CheckUserInterrupt();
    }
    return ncomp;
}

}  // namespace literal
