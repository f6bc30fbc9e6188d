// The lanes, the whole models' lanes and the missing-cell vectors for the
// instruction set the library is compiled for (two doubles to a register),
// the baseline's table of them, and the work-space sizes every copy shares.
#include "host/strict_fp.h"
#include "pls/isa/target_copy.h"  // before any code, which its pragma is for
#include "pls/isa/isa_table.h"
#include "pls/lanes/lane_entry.h"
#include "pls/isa/copies.h"

namespace quorvex::pls {

namespace {

std::ptrdiff_t take_from_range(void* state)
{
    SegmentRange& r = *static_cast<SegmentRange*>(state);
    return r.next < r.last ? r.next++ : -1;
}

constexpr IsaTable baseline_own{
    {&LaneFits<2, 1>::run, &LaneFits<2, 2>::run, nullptr},
    {&ModelLanes<2, 1>::run, &ModelLanes<2, 2>::run, nullptr},
    {nullptr, &ModelLanes<2, 2>::segment_means, nullptr},
    {&MissingVector<2>::fit, nullptr, nullptr},
    2,
};

}  // namespace

const IsaTable* const baseline_table = &baseline_own;

FitSource segments_of(SegmentRange& range) { return FitSource{take_from_range, &range}; }

std::ptrdiff_t lane_workspace(int lanes, const CvProblem& problem)
{
    return std::ptrdiff_t{lanes} * lane_doubles(problem);
}

std::ptrdiff_t model_workspace(int lanes, const ModelCv& cv, std::ptrdiff_t widest)
{
    // Every lane count's room is L times that of one lane.
    return std::ptrdiff_t{lanes} * (ModelLanes<2, 1>::doubles(cv, widest) / 2);
}

std::ptrdiff_t model_state_doubles(const ModelCv& cv, std::ptrdiff_t widest)
{
    return ModelLanes<2, 1>::state_doubles(cv, widest);
}

std::ptrdiff_t model_means_doubles(int lanes, std::ptrdiff_t widest)
{
    return 2 * std::ptrdiff_t{lanes} * (widest > 0 ? widest : 1);
}

std::ptrdiff_t missing_vector_doubles(const MissingShared& sh)
{
    return MissingVector<2>::doubles(sh);
}

}  // namespace quorvex::pls
