// The whole component loop computed on the test side: reference fits for the
// components and for every left-out row (on explicitly reduced copies), the
// literal kernels for loadings, residual sums of squares, PRESS and deflation.
// Keeps X and Y as they stood before every component and the interrupt
// checks every component should make.
#ifndef QUORVEX_TESTS_REFERENCE_DRIVER_H
#define QUORVEX_TESTS_REFERENCE_DRIVER_H

#include "reference_nipals.h"

#include <cstdint>
#include <vector>

namespace quorvex::testing {

struct ReferenceLeaveOneOut {
    Vec E;                        // n x q squared errors
    Vec yhat;                     // prediction of the last row
    ReferenceComponent last_fit;  // the fit without the last row
    std::int64_t passes = 0;      // over all rows
    std::int64_t interrupts = 0;  // over all rows
};

// Row i of E from a fit on f without row i, started from that copy's first
// response column and weights of 1.0.
ReferenceLeaveOneOut reference_leave_one_out(const Fixture& f);

struct ReferenceRun {
    int ncomp = 0;
    Vec W, T, C, U, P, RSS, PRESS, Q2, E;
    std::vector<Vec> X_before, Y_before;  // ncomp + 1 entries: before each, then after all
    std::vector<std::int64_t> interrupts;  // per component, its own end check included
    std::vector<std::int64_t> fit_interrupts;  // per component, its NIPALS fit only
    std::int64_t pow_calls = 0;
};

ReferenceRun reference_run(const Fixture& f, int ncomp, const Vec& rss_before_first);

// Sum of squares of every response column: the usual RSS before the first
// component.
Vec column_sums_of_squares(const Vec& Y, int n, int q);

}  // namespace quorvex::testing

#endif
