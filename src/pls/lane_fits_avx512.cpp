// The side-by-side fits once more, compiled for AVX-512 (without FMA: every
// product is still rounded before its sum), eight lanes to a register, for
// processors that have it.  Same operations in the same order as the other
// copies: same bits.
#include "host/strict_fp.h"
#include "pls/target_copy.h"
#include "pls/lane_entry.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(QUORVEX_TARGET_COPIES)
QUORVEX_TARGET_BEGIN("avx512f")
#include "pls/lane_fits.h"
#include "pls/model_lanes.h"

namespace quorvex::pls {
namespace {

constexpr LaneRun lanes_8_avx512 = &LaneFits<8, 1>::run;
constexpr ModelRun models_8_avx512 = &ModelLanes<8, 1>::run;
constexpr ModelMeans means_8_avx512 = &ModelLanes<8, 1>::segment_means;

}  // namespace
}  // namespace quorvex::pls

QUORVEX_TARGET_END
#endif

namespace quorvex::pls {
#if defined(QUORVEX_TARGET_COPIES)
const LaneRun run_lanes_8_avx512 = lanes_8_avx512;
const ModelRun run_models_8_avx512 = models_8_avx512;
const ModelMeans means_models_8_avx512 = means_8_avx512;
#else
const LaneRun run_lanes_8_avx512 = nullptr;
const ModelRun run_models_8_avx512 = nullptr;
const ModelMeans means_models_8_avx512 = nullptr;
#endif
}  // namespace quorvex::pls
