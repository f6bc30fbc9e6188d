// The left-out models of bouclem in vector form compiled for AVX2 (four lanes to a vector),
// for processors that have it when the library itself is built for the
// baseline.  Same operations in the same order: same bits.
#include "host/strict_fp.h"
#include "pls/missing_vector_entry.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QUORVEX_MISSING_AVX2 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "pls/missing_vector.h"

namespace quorvex::pls {
namespace {
constexpr MissingSegmentFit fit_avx2 = &MissingVector<4>::fit;
}  // namespace
}  // namespace quorvex::pls

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace quorvex::pls {
#if defined(QUORVEX_MISSING_AVX2)
const MissingSegmentFit missing_segment_fit_avx2 = fit_avx2;
#else
const MissingSegmentFit missing_segment_fit_avx2 = nullptr;
#endif
}  // namespace quorvex::pls
