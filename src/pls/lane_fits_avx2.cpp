// The side-by-side leave-one-out fits once more, compiled for AVX2 (without
// FMA: every product is still rounded before its sum), for processors that
// have it when the library itself is built for the baseline.  Same
// operations in the same order: same bits, four lanes to a register and
// four or eight fits side by side.
#include "host/strict_fp.h"
#include "pls/target_copy.h"
#include "pls/lane_entry.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(QUORVEX_TARGET_COPIES)
QUORVEX_TARGET_BEGIN("avx2")
#include "pls/lane_fits.h"
#include "pls/model_lanes.h"

namespace quorvex::pls {
namespace {

constexpr LaneRun lanes_4_avx2 = &LaneFits<4, 1>::run;
constexpr LaneRun lanes_8_avx2 = &LaneFits<4, 2>::run;
constexpr ModelRun models_4_avx2 = &ModelLanes<4, 1>::run;
constexpr ModelRun models_8_avx2 = &ModelLanes<4, 2>::run;
constexpr ModelMeans means_8_avx2 = &ModelLanes<4, 2>::segment_means;

}  // namespace
}  // namespace quorvex::pls

QUORVEX_TARGET_END
#endif

namespace quorvex::pls {
#if defined(QUORVEX_TARGET_COPIES)
const LaneRun run_lanes_4_avx2 = lanes_4_avx2;
const LaneRun run_lanes_8_avx2 = lanes_8_avx2;
const ModelRun run_models_4_avx2 = models_4_avx2;
const ModelRun run_models_8_avx2 = models_8_avx2;
const ModelMeans means_models_8_avx2 = means_8_avx2;
#else
const LaneRun run_lanes_4_avx2 = nullptr;
const LaneRun run_lanes_8_avx2 = nullptr;
const ModelRun run_models_4_avx2 = nullptr;
const ModelRun run_models_8_avx2 = nullptr;
const ModelMeans means_models_8_avx2 = nullptr;
#endif
}  // namespace quorvex::pls
