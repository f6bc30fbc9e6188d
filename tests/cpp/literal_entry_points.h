// The three entry points written step by step as they are defined, on the
// literal kernels, with the same arguments as the library's and the same
// host calls (R_pow once per pass, R_CheckUserInterrupt after every pass that
// goes on and after every component).  Given the same inputs they leave every
// output and work array with the library's bits, and a counting host sees
// the same calls from both.  They also tally the NIPALS passes they run, for
// the benchmarks' operation counts.
#ifndef QUORVEX_TESTS_LITERAL_ENTRY_POINTS_H
#define QUORVEX_TESTS_LITERAL_ENTRY_POINTS_H

#include <cstdint>

namespace quorvex::testing::literal {

double boucler(const double* X, const double* Y, double* u, double* wold, const int* n,
               const int* p, const int* q, double* w, double* dw, double* c, double* t);

void bouclen(const double* X, const double* Y, const int* n, const int* p, const int* q,
             double* wcv, double* woldcv, double* dwcv, double* tcv, double* ucv, double* ccv,
             double* yhcv, double* E);

int boucle(double* X, double* Y, const int* n, const int* p, const int* q, const int* ncomp,
           double* wold, const void* unused, double* dw, double* wcv, double* woldcv,
           double* dwcv, double* tcv, double* ucv, double* ccv, double* yhcv, double* E,
           double* RSS, double* C, double* PRESS, double* Q2, double* P, double* W, double* T,
           double* U);

// Passes run by the functions above since the last reset, split by the rows
// a pass works on: all n (boucler) or n - 1 (the fits of bouclen).
struct PassTally {
    std::int64_t full_data = 0;
    std::int64_t left_out = 0;
};
PassTally& pass_tally();

}  // namespace quorvex::testing::literal

#endif
