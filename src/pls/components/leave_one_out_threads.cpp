// Leave-one-out cross-validation on several threads: the rows are the
// segments of cross_validate_segments, with the fit of row n - 1 going to
// the caller's work arrays as in the one-thread routine.
#include "host/strict_fp.h"
#include "host/export.h"
#include "pls/engine.h"

namespace quorvex::pls {

void cross_validate_threads(const double* X, const double* Y, int n, int p, int q,
                            double* wcv, double* woldcv, double* dwcv, double* tcv, double* ucv,
                            double* ccv, double* yhcv, double* E, int threads)
{
    if (n <= 0 || q < 1) return;
    if (threads > 1) {
        LastRowFit last{wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv};
        const CvProblem P = leave_one_out_problem(X, Y, n, p, q, E, &last);
        if (cross_validate_segments(P, 0, n, threads, nullptr)) return;
    }
    // One thread, or no memory for workers: the one-thread routine needs none.
    cross_validate(X, Y, n, p, q, wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv, E);
}

}  // namespace quorvex::pls
