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

Problem rows_alone(const double* X, const double* Y, int n, int p, int q)
{
    Problem pb;
    pb.X = X;
    pb.Y = Y;
    pb.n = n;
    pb.p = p;
    pb.q = q;
    pb.segments = Segments::each_row(n);
    pb.ncomp = 1;
    return pb;
}

CvProblem leave_one_out_problem(const Problem& problem, double* E, LastRowFit* last)
{
    CvProblem P{};
    P.problem = &problem;
    P.x_finite = kernels::all_finite(problem.X, Index{problem.n} * problem.cols());
    P.y_finite = kernels::all_finite(problem.Y, Index{problem.n} * (problem.q > 0 ? problem.q : 0));
    P.E = E;
    P.last = last;
    return P;
}

void cross_validate(const Problem& problem, const LastRowFit& work, double* E)
{
    // The fits start from the first response column, so without one there is
    // nothing to fit and nothing to write.
    if (problem.n <= 0 || problem.q < 1) return;
    LastRowFit last = work;
    const CvProblem P = leave_one_out_problem(problem, E, &last);
    for (int lanes = widest_lanes(); lanes >= 2; lanes /= 2) {
        if (lane_workspace(lanes, P) > kLaneSpace) continue;
        alignas(64) double space[kLaneSpace];
        SegmentRange all{0, problem.n};
        const LaneControl control{check_host, nullptr, nullptr, nullptr, nullptr, nullptr};
        lane_run(lanes)(P, segments_of(all), nullptr, 0, control, space);
        return;
    }
    cross_validate_one_by_one(problem, work, E);
}

void cross_validate_one_by_one(const Problem& problem, const LastRowFit& work, double* E)
{
    const double* X = problem.X;
    const double* Y = problem.Y;
    const int n = problem.n, p = problem.p, q = problem.q;
    if (n <= 0 || q < 1) return;
    const Index rows = n;
    double* ucv = work.ucv;
    for (Index i = 0; i < rows; ++i) {
        for (Index j = 0; j < p; ++j) work.woldcv[j] = 1.0;
        double b = 0.0;
        Index packed = 0;
        for (Index k = 0; k < rows; ++k) {
            if (k == i) continue;
            ucv[packed++] = Y[k];
            b = b + Y[k] * Y[k];
        }
        nipals_passes(X, Y, n, p, q, static_cast<int>(i), ucv, b, work.woldcv, work.wcv,
                      work.dwcv, work.ccv, work.tcv);

        // Predict the left-out row from its own X row and the fit without it.
        double th = 0.0;
        for (Index j = 0; j < p; ++j) th = th + X[i + j * rows] * work.wcv[j];
        for (Index l = 0; l < q; ++l) {
            work.yhcv[l] = work.ccv[l] * th;
            const double e = Y[i + l * rows] - work.yhcv[l];
            E[i + l * rows] = e * e;
        }
    }
}

}  // namespace quorvex::pls
