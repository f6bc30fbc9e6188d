// The whole fit (boucle) written straight from its definition on top of the
// literal kernels: NIPALS passes, leave-one-out fits and deflation, with the
// products in their plain loop order.  It gives the same bits as the
// library, and it counts the NIPALS passes it runs, which the benchmarks
// report (the library's own run has the same count, being the same bits).
#ifndef QUORVEX_BENCH_LITERAL_PLS_H
#define QUORVEX_BENCH_LITERAL_PLS_H

namespace literal {

struct Work {
    long long passes = 0;  // NIPALS passes, full data and leave-one-out alike
    double entries = 0.0;  // matrix entries the passes read (four sweeps each)
};

// Same arguments and results as the library's boucle (the unused one left
// out), plus the work counter.
int boucle(double* X, double* Y, int n, int p, int q, int ncomp, double* wold, double* dw,
           double* wcv, double* woldcv, double* dwcv, double* tcv, double* ucv, double* ccv,
           double* yhcv, double* E, double* RSS, double* C, double* PRESS, double* Q2,
           double* P, double* W, double* T, double* U, Work& work);

}  // namespace literal

#endif
