// Entry points to the side-by-side cross-validation fits: their pointer
// types (one table of them per instruction set, isa_table.h) and the
// routines the processor runs, looked up in the chosen table.
#ifndef QUORVEX_LANE_ENTRY_H
#define QUORVEX_LANE_ENTRY_H

#include "pls/problem/cv_problem.h"
#include "pls/engine.h"
#include "pls/models/whole_model.h"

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

// Where a whole left-out model stands between two passes.
struct ModelStep {
    int seg;        // -1: none
    int h;          // the component being fitted (0-based)
    int phase;
    int passes;
    int ended;      // kExhausted or kDegenerate once the model adds nothing
    bool unsettled;
    double b;
    double tt;      // t't of the settled component
};

// A whole left-out model between two passes, packed: everything its next
// pass depends on, so that other lanes can take it up.
struct ModelState : ModelStep {
    double* data;  // model_state_doubles(cv, widest)
};
std::ptrdiff_t model_state_doubles(const ModelCv& cv, std::ptrdiff_t widest);

struct ModelControl {
    const PassCheck* check;  // between passes (may be null)
    // Whoever waits on it shares the products of X (may be null).
    Crew* crew;
    // Once the source is dry and no more than half of the lanes are busy,
    // their models are handed back here (room for half the lanes), for
    // narrower lanes to finish; null: run to the end.
    ModelState* handed;
    int* handed_count;
};

// Whole left-out models side by side: the `resume` models (at most one per
// lane; the source is then taken as dry), then the segments `source` hands
// out, each fitted to the end, with `space` holding model_workspace(lanes,
// ...) doubles; `widest` bounds the rows of one segment, `x_finite` says
// that every entry of X is finite.  True when it handed models back.
using ModelRun = bool (*)(const ModelCv& cv, std::ptrdiff_t widest, bool x_finite,
                          FitSource source, const ModelState* resume, int resume_count,
                          const ModelControl& control, double* space);
std::ptrdiff_t model_workspace(int lanes, const ModelCv& cv, std::ptrdiff_t widest);
// As lane_run: 2 and 4 everywhere, 8 where AVX2 runs.
ModelRun model_run(int lanes);
// The fewest lanes worth running models in: 4 where AVX2 runs (one
// register, which costs less per pass than two lanes of the baseline's),
// else 2.
int narrowest_model_lanes();

// The column means of X over the remaining rows of `count` segments from s0
// on (count at most the lanes), segment by segment p apart in `out`: the
// means a model's start forms, for several segments in one sweep of X.
// `space` holds model_means_doubles(lanes, widest) doubles.
using ModelMeans = void (*)(const ModelCv& cv, std::ptrdiff_t widest, int s0, int count,
                            double* space, double* out);
// The widest such sweep the processor runs, and its lanes.
ModelMeans model_means(int& lanes);
std::ptrdiff_t model_means_doubles(int lanes, std::ptrdiff_t widest);

}  // namespace quorvex::pls

#endif
