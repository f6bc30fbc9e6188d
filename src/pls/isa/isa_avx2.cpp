// The lanes, the whole models' lanes and the missing-cell vectors once more,
// compiled for AVX2 (without FMA: every product is still rounded before its
// sum), four doubles to a register, for processors that have it when the
// library itself is built for the baseline.  Same operations in the same
// order as the baseline's copies: same bits.
#include "host/strict_fp.h"
#include "pls/isa/target_copy.h"  // before any code, which its pragma is for
#include "pls/isa/isa_table.h"

#if defined(QUORVEX_TARGET_COPIES)
QUORVEX_TARGET_BEGIN("avx2")
#include "pls/isa/copies.h"

namespace quorvex::pls {
namespace {

constexpr IsaTable avx2_own{
    {nullptr, &LaneFits<4, 1>::run, &LaneFits<4, 2>::run},
    {nullptr, &ModelLanes<4, 1>::run, &ModelLanes<4, 2>::run},
    {nullptr, nullptr, &ModelLanes<4, 2>::segment_means},
    {nullptr, &MissingVector<4>::fit, nullptr},
    4,
};

}  // namespace
}  // namespace quorvex::pls

QUORVEX_TARGET_END
#endif

QUORVEX_PUBLISH_TABLE(avx2_table, avx2_own)
