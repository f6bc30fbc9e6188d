// The PLS engine as its parts call each other inside the library.
#ifndef QUORVEX_ENGINE_H
#define QUORVEX_ENGINE_H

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

// The same, one fit after another.
void cross_validate_one_by_one(const double* X, const double* Y, int n, int p, int q,
                               double* wcv, double* woldcv, double* dwcv, double* tcv,
                               double* ucv, double* ccv, double* yhcv, double* E);

// Leave-one-out squared errors E (n x q) of one component.
void cross_validate(const double* X, const double* Y, int n, int p, int q, double* wcv,
                    double* woldcv, double* dwcv, double* tcv, double* ucv, double* ccv,
                    double* yhcv, double* E);

}  // namespace quorvex::pls

#endif
