// Leave-one-out cross-validation on several threads: the rows are the
// segments of cross_validate_segments, with the fit of row n - 1 going to
// the caller's work arrays as in the one-thread routine.
#include "host/strict_fp.h"
#include "host/export.h"
#include "pls/engine.h"

namespace quorvex::pls {

void cross_validate_threads(const Problem& problem, const LastRowFit& work, double* E,
                            int threads)
{
    if (problem.n <= 0 || problem.q < 1) return;
    if (threads > 1) {
        LastRowFit last = work;
        const CvProblem P = leave_one_out_problem(problem, E, &last);
        if (cross_validate_segments(P, 0, problem.n, threads, nullptr)) return;
    }
    // One thread, or no memory for workers: the one-thread routine needs none.
    cross_validate(problem, work, E);
}

}  // namespace quorvex::pls
