// The side-by-side cross-validation fits for the instruction set the library
// is compiled for, and the choice of the widest one the processor runs.
#include "host/strict_fp.h"
#include "pls/lane_entry.h"
#include "pls/lane_fits.h"
#include "pls/model_lanes.h"

namespace quorvex::pls {

namespace {

// Hands out the range's segments one per call in increasing order. Once next reaches last, every
// further call returns -1 and leaves the range as it is.
std::ptrdiff_t take_from_range(void* state)
{
    SegmentRange& r = *static_cast<SegmentRange*>(state);
    return r.next < r.last ? r.next++ : -1;
}

}  // namespace

// The source keeps a pointer to the range, so the range must outlive it, and drawing from the
// source advances the caller's own counter.
FitSource segments_of(SegmentRange& range) { return FitSource{take_from_range, &range}; }

std::ptrdiff_t lane_workspace(int lanes, const CvProblem& problem)
{
    return std::ptrdiff_t{lanes} * lane_doubles(problem);
}

// Four lanes here are two registers of two doubles, so these copies need nothing beyond the
// baseline instruction set.
const LaneRun run_lanes_2 = &LaneFits<2, 1>::run;
const LaneRun run_lanes_4 = &LaneFits<2, 2>::run;
const ModelRun run_models_2 = &ModelLanes<2, 1>::run;
const ModelMeans means_models_4 = &ModelLanes<2, 2>::segment_means;
const ModelRun run_models_4 = &ModelLanes<2, 2>::run;

std::ptrdiff_t model_workspace(int lanes, const ModelCv& cv, std::ptrdiff_t widest)
{
    // Every lane count's room is L times that of one lane.
    return std::ptrdiff_t{lanes} * (ModelLanes<2, 1>::doubles(cv, widest) / 2);
}

std::ptrdiff_t model_state_doubles(const ModelCv& cv, std::ptrdiff_t widest)
{
    return ModelLanes<2, 1>::state_doubles(cv, widest);
}

namespace {

// On other processors or compilers the answer is false, which leaves the baseline copies in use.
bool runs_avx2()
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool runs_avx512()
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

}  // namespace

// Null means no copy can run that lane count, so callers must check. The processor is asked once,
// on the first call.
LaneRun lane_run(int lanes)
{
    static const bool avx2 = runs_avx2();
    static const bool avx512 = runs_avx512();
    switch (lanes) {
    case 2:
        return run_lanes_2;
    case 4:
        return avx2 && run_lanes_4_avx2 ? run_lanes_4_avx2 : run_lanes_4;
    case 8:
        // Both tests matter: the pointer is null in a build without target copies, whatever the
        // processor supports.
        if (avx512 && run_lanes_8_avx512) return run_lanes_8_avx512;
        // Eight lanes have no baseline copy to fall back on, unlike four.
        return avx2 ? run_lanes_8_avx2 : nullptr;
    default:
        return nullptr;
    }
}

int widest_lanes() { return lane_run(8) ? 8 : 4; }

ModelRun model_run(int lanes)
{
    static const bool avx2 = runs_avx2();
    static const bool avx512 = runs_avx512();
    switch (lanes) {
    case 2:
        return run_models_2;
    case 4:
        return avx2 && run_models_4_avx2 ? run_models_4_avx2 : run_models_4;
    case 8:
        if (avx512 && run_models_8_avx512) return run_models_8_avx512;
        return avx2 ? run_models_8_avx2 : nullptr;
    default:
        return nullptr;
    }
}

// Sets lanes to the count the returned function works on; the two must be used together.
ModelMeans model_means(int& lanes)
{
    static const bool avx2 = runs_avx2();
    static const bool avx512 = runs_avx512();
    lanes = 8;
    if (avx512 && means_models_8_avx512) return means_models_8_avx512;
    if (avx2 && means_models_8_avx2) return means_models_8_avx2;
    lanes = 4;
    return means_models_4;
}

std::ptrdiff_t model_means_doubles(int lanes, std::ptrdiff_t widest)
{
    // A widest of zero or less counts as one: eight lanes then get 16 doubles.
    return 2 * std::ptrdiff_t{lanes} * (widest > 0 ? widest : 1);
}

// Four when model_run picks the AVX2 copy for four lanes, two when it falls back to the baseline
// one.
int narrowest_model_lanes() { return model_run(4) == run_models_4 ? 2 : 4; }

}  // namespace quorvex::pls
