// One component's cross-validation as the fits side by side see it: which
// rows each fit leaves out, how each fit prepares its data, where the
// results go, and how a run is told to stop or to hand its fits back.
#ifndef QUORVEX_CV_PROBLEM_H
#define QUORVEX_CV_PROBLEM_H

#include "pls/problem/problem.h"

#include <atomic>
#include <cstddef>

namespace quorvex::pls {

// Where the fit of row n - 1 goes in the plain leave-one-out routines, whose
// callers receive it in their work arrays.
struct LastRowFit {
    double *wcv, *woldcv, *dwcv, *tcv, *ucv, *ccv, *yhcv;
};

// Status bits of a left-out fit.
constexpr int kHitPassLimit = 1;  // stopped by the pass limit, not converged
constexpr int kDegenerate = 2;    // prediction not finite; the component adds nothing

// The problem's data, sizes, segments and preparation (its ncomp unused),
// by pointer so that a team's stages can take one problem after another;
// the rest is one component's own.
struct CvProblem {
    const Problem* problem;
    int start_column;  // u starts from this response column
    // With centring, the column sums over all rows.
    const double* xsum;
    const double* ysum;
    // Every entry of X (of Y) is finite: the fits may then add a dropped
    // row's term as a zero instead of stepping over it.
    bool x_finite;
    bool y_finite;
    // Where a prediction is not finite, predict with the component adding
    // nothing (the plain routines keep the NaN).
    bool mend_degenerate;
    // Outputs, per left-out row: E = residual squared, R = residual (or
    // null); per segment: passes and status (or null).
    double* E;
    double* R;
    int* passes;
    int* status;
    LastRowFit* last;  // or null
    // Lowered by one as each fit ends (or null), for a caller that waits
    // for the fits of this problem among others'.
    std::atomic<std::ptrdiff_t>* unfinished;
};

// Hands out the segments to fit, one per call, -1 when none is left.  A
// plain function pointer, so that sources built for other instruction sets
// share one copy of whatever it does.
struct FitSource {
    std::ptrdiff_t (*take)(void* state);
    void* state;
};

// A fit between two passes: everything its next pass depends on.
struct FitState {
    int stage;  // which of a team's problems it belongs to
    int segment;
    int passes;
    double b;
    double* u;     // n entries (those of the left-out rows unused)
    double* wold;  // p entries
};

class Crew;

struct LaneControl {
    // Called once per continuing fit after each pass; true stops the run at
    // once, leaving its fits unfinished.  Null: nothing is called.
    bool (*pass_done)(void* data) = nullptr;
    void* data = nullptr;
    // Once the source is dry and no more than half of the lanes are busy,
    // hand the busy fits back in `handed` (room for half the lanes) so that
    // narrower lanes can finish them; null: run to the end.
    FitState* handed = nullptr;
    int* handed_count = nullptr;
    // Idle workers that may help once the source is dry; null: none.
    Crew* crew = nullptr;
    // Workers without fits.  Once the source is dry, a run with two busy
    // lanes or more hands all of them back while this is positive (`handed`
    // then has room for every lane), so that they can be spread out among
    // the workers.  Null: never.
    const std::atomic<int>* idle = nullptr;
};

// What a run ended with.
enum class RunEnd { finished, stopped, handed_back };

}  // namespace quorvex::pls

#endif
