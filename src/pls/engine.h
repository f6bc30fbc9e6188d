// The PLS engine as its parts call each other inside the library.
#ifndef QUORVEX_ENGINE_H
#define QUORVEX_ENGINE_H

#include <cstddef>

namespace quorvex::pls {

// Convergence: squared change of the weights below this ends the iteration.
constexpr double kTolerance = 1e-12;
// A pass with a higher count is the last, converged or not (3001 at most).
constexpr int kPassLimit = 3000;

// NIPALS passes on X and Y without row `skip` (none when outside [0, n)),
// from the packed response score u with u'u = b, until the weights settle.
// Leaves w, t, c, u of the last pass, wold = w and dw = the last change;
// returns t't.
double nipals_passes(const double* X, const double* Y, int n, int p, int q, int skip,
                     double* u, double b, double* wold, double* w, double* dw, double* c,
                     double* t);

// One component on all rows, starting from u and compared first with wold.
double fit_component(const double* X, const double* Y, double* u, double* wold, int n, int p,
                     int q, double* w, double* dw, double* c, double* t);

// Leave-one-out squared errors E (n x q) of one component.
void cross_validate(const double* X, const double* Y, int n, int p, int q, double* wcv,
                    double* woldcv, double* dwcv, double* tcv, double* ucv, double* ccv,
                    double* yhcv, double* E);

// The same, one fit after another (for data too large for the fits side by
// side).
void cross_validate_one_by_one(const double* X, const double* Y, int n, int p, int q,
                               double* wcv, double* woldcv, double* dwcv, double* tcv,
                               double* ucv, double* ccv, double* yhcv, double* E);

// The same on up to `threads` threads, same bits; the host's interrupt check
// runs between rounds of rows, on the calling thread only.  `pace` (may be
// null) carries the rows per worker and round from one call to the next.
void cross_validate_threads(const double* X, const double* Y, int n, int p, int q,
                            double* wcv, double* woldcv, double* dwcv, double* tcv, double* ucv,
                            double* ccv, double* yhcv, double* E, int threads,
                            std::ptrdiff_t* pace);

// ncomp components, each cross-validated by cross_validate_threads on
// `threads` threads (the one-thread routine when below 2); the arguments of
// boucle.
int fit_components(double* X, double* Y, int n, int p, int q, int ncomp, double* wold,
                   double* dw, double* wcv, double* woldcv, double* dwcv, double* tcv,
                   double* ucv, double* ccv, double* yhcv, double* E, double* RSS, double* C,
                   double* PRESS, double* Q2, double* P, double* W, double* T, double* U,
                   int threads);

}  // namespace quorvex::pls

#endif
