// The lanes, the whole models' lanes and the missing-cell vectors once more,
// compiled for AVX-512 (without FMA: every product is still rounded before
// its sum), eight doubles to a register, for processors that have it.  Same
// operations in the same order as the other copies: same bits.  Fewer lanes
// come from the narrower sets' tables.
#include "host/strict_fp.h"
#include "pls/isa/target_copy.h"  // before any code, which its pragma is for
#include "pls/isa/isa_table.h"

#if defined(QUORVEX_TARGET_COPIES)
QUORVEX_TARGET_BEGIN("avx512f")
#include "pls/isa/copies.h"

namespace quorvex::pls {
namespace {

constexpr IsaTable avx512_own{
    {nullptr, nullptr, &LaneFits<8, 1>::run},
    {nullptr, nullptr, &ModelLanes<8, 1>::run},
    {nullptr, nullptr, &ModelLanes<8, 1>::segment_means},
    {nullptr, nullptr, &MissingVector<8>::fit},
    0,
};

}  // namespace
}  // namespace quorvex::pls

QUORVEX_TARGET_END
#endif

QUORVEX_PUBLISH_TABLE(avx512_table, avx512_own)
