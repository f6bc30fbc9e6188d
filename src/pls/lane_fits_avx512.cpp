// The side-by-side fits once more, compiled for AVX-512 (without FMA: every
// product is still rounded before its sum), eight lanes to a register, for
// processors that have it.  Same operations in the same order as the other
// copies: same bits.
#include "host/strict_fp.h"
#include "pls/lane_entry.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QUORVEX_AVX512_COPY 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
#include "pls/lane_fits.h"
#include "pls/model_lanes.h"

namespace quorvex::pls {
namespace {

constexpr LaneRun lanes_8_avx512 = &LaneFits<8, 1>::run;
constexpr ModelRun models_8_avx512 = &ModelLanes<8, 1>::run;
constexpr ModelMeans means_8_avx512 = &ModelLanes<8, 1>::segment_means;

}  // namespace
}  // namespace quorvex::pls

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace quorvex::pls {
#if defined(QUORVEX_AVX512_COPY)
const LaneRun run_lanes_8_avx512 = lanes_8_avx512;
const ModelRun run_models_8_avx512 = models_8_avx512;
const ModelMeans means_models_8_avx512 = means_8_avx512;
#else
const LaneRun run_lanes_8_avx512 = nullptr;
const ModelRun run_models_8_avx512 = nullptr;
const ModelMeans means_models_8_avx512 = nullptr;
#endif
}  // namespace quorvex::pls
