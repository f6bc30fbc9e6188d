// The left-out models of bouclem in vector form compiled for AVX-512 (eight lanes to a vector),
// for processors that have it when the library itself is built for the
// baseline.  Same operations in the same order: same bits.
#include "host/strict_fp.h"
#include "pls/target_copy.h"
#include "pls/missing_vector_entry.h"

#if defined(QUORVEX_TARGET_COPIES)
QUORVEX_TARGET_BEGIN("avx512f")
#include "pls/missing_vector.h"

namespace quorvex::pls {
namespace {
constexpr MissingSegmentFit fit_avx512 = &MissingVector<8>::fit;
}  // namespace
}  // namespace quorvex::pls

QUORVEX_TARGET_END
#endif

namespace quorvex::pls {
#if defined(QUORVEX_TARGET_COPIES)
const MissingSegmentFit missing_segment_fit_avx512 = fit_avx512;
#else
const MissingSegmentFit missing_segment_fit_avx512 = nullptr;
#endif
}  // namespace quorvex::pls
