// Entry points to the side-by-side cross-validation fits, one per lane count
// and instruction set, and the choice among them.
#ifndef QUORVEX_LANE_ENTRY_H
#define QUORVEX_LANE_ENTRY_H

#include "pls/cv_problem.h"
#include "pls/engine.h"
#include "pls/whole_model.h"

#include <cstddef>

namespace quorvex::pls {

// Segments first, first + 1, ..., last - 1 to one caller.
struct SegmentRange {
    std::ptrdiff_t next;
    std::ptrdiff_t last;
};
FitSource segments_of(SegmentRange& range);

// Fits the segments `source` hands out (after the `resume` fits, at most as
// many as there are lanes), with `space` holding at least
// lane_workspace(lanes, problem) doubles.
using LaneRun = RunEnd (*)(const CvProblem& problem, FitSource source, const FitState* resume,
                           int resume_count, const LaneControl& control, double* space);

// Doubles of workspace for `lanes` fits side by side.
std::ptrdiff_t lane_workspace(int lanes, const CvProblem& problem);

// The routine for `lanes` fits side by side on the instruction set this
// process runs on, or null: 2 and 4 everywhere, 8 where AVX2 runs.
LaneRun lane_run(int lanes);
// The widest lane count lane_run offers here.
int widest_lanes();

// Built for the baseline instruction set: 2 and 4 lanes.
extern const LaneRun run_lanes_2;
extern const LaneRun run_lanes_4;
// Built for AVX2 where the compiler can target it (4 and 8 lanes); null
// elsewhere.
extern const LaneRun run_lanes_4_avx2;
extern const LaneRun run_lanes_8_avx2;

// Whole left-out models side by side: the segments `source` hands out, each
// fitted to the end, with `space` holding model_workspace(lanes, ...)
// doubles; `widest` bounds the rows of one segment, `x_finite` says that
// every entry of X is finite.  Once the source is dry, the products of X
// are shared with whoever waits on `crew` (may be null).
using ModelRun = void (*)(const ModelCv& cv, std::ptrdiff_t widest, bool x_finite,
                          FitSource source, const PassCheck* check, Crew* crew, double* space);
std::ptrdiff_t model_workspace(int lanes, const ModelCv& cv, std::ptrdiff_t widest);
// As lane_run: 2 and 4 everywhere, 8 where AVX2 runs.
ModelRun model_run(int lanes);

extern const ModelRun run_models_2;
extern const ModelRun run_models_4;
extern const ModelRun run_models_4_avx2;
extern const ModelRun run_models_8_avx2;

}  // namespace quorvex::pls

#endif
