// Leave-one-out cross-validation of one component.  Row i is never copied
// out: every product skips it, and the score vectors are packed over the
// other n - 1 rows.
#include "host/strict_fp.h"
#include "host/export.h"
#include "pls/engine.h"
#include "host/host_services.h"
#include "kernels/kernels.h"
#include "pls/lanes/lane_entry.h"

#include <cstddef>

namespace quorvex::pls {

using Index = std::ptrdiff_t;

namespace {

// Workspace for fits side by side, on the stack: the routines allocate
// nothing.  128 KiB: eight lanes (with AVX2) while 2n + 3p + q <= 2048,
// four while it is <= 4096, two while <= 8192; larger data are fitted one
// row after another.  (The products keep another 32 KiB or less of their
// own while they run.)
constexpr Index kLaneSpace = 16384;

bool check_host(void*)
{
    R_CheckUserInterrupt();
    return false;
}

}  // namespace

CvProblem leave_one_out_problem(const double* X, const double* Y, int n, int p, int q,
                                double* E, LastRowFit* last)
{
    CvProblem P{};
    P.X = X;
    P.Y = Y;
    P.n = n;
    P.p = p;
    P.q = q;
    P.segments = Segments{nullptr, nullptr, n, 1};
    P.x_finite = kernels::all_finite(X, std::ptrdiff_t{n} * (p > 0 ? p : 0));
    P.y_finite = kernels::all_finite(Y, std::ptrdiff_t{n} * (q > 0 ? q : 0));
    P.E = E;
    P.last = last;
    return P;
}

void cross_validate(const double* X, const double* Y, int n, int p, int q, double* wcv,
                    double* woldcv, double* dwcv, double* tcv, double* ucv, double* ccv,
                    double* yhcv, double* E)
{
    // The fits start from the first response column, so without one there is
    // nothing to fit and nothing to write.
    if (n <= 0 || q < 1) return;
    LastRowFit last{wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv};
    const CvProblem P = leave_one_out_problem(X, Y, n, p, q, E, &last);
    for (int lanes = widest_lanes(); lanes >= 2; lanes /= 2) {
        if (lane_workspace(lanes, P) > kLaneSpace) continue;
        alignas(64) double space[kLaneSpace];
        SegmentRange all{0, n};
        const LaneControl control{check_host, nullptr, nullptr, nullptr, nullptr, nullptr};
        lane_run(lanes)(P, segments_of(all), nullptr, 0, control, space);
        return;
    }
    cross_validate_one_by_one(X, Y, n, p, q, wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv, E);
}

void cross_validate_one_by_one(const double* X, const double* Y, int n, int p, int q,
                               double* wcv, double* woldcv, double* dwcv, double* tcv,
                               double* ucv, double* ccv, double* yhcv, double* E)
{
    if (n <= 0 || q < 1) return;
    const Index rows = n;
    for (Index i = 0; i < rows; ++i) {
        for (Index j = 0; j < p; ++j) woldcv[j] = 1.0;
        double b = 0.0;
        Index packed = 0;
        for (Index k = 0; k < rows; ++k) {
            if (k == i) continue;
            ucv[packed++] = Y[k];
            b = b + Y[k] * Y[k];
        }
        nipals_passes(X, Y, n, p, q, static_cast<int>(i), ucv, b, woldcv, wcv, dwcv, ccv, tcv);

        // Predict the left-out row from its own X row and the fit without it.
        double th = 0.0;
        for (Index j = 0; j < p; ++j) th = th + X[i + j * rows] * wcv[j];
        for (Index l = 0; l < q; ++l) {
            yhcv[l] = ccv[l] * th;
            const double e = Y[i + l * rows] - yhcv[l];
            E[i + l * rows] = e * e;
        }
    }
}

}  // namespace quorvex::pls
