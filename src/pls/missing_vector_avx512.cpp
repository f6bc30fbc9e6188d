// The left-out models of bouclem in vector form compiled for AVX-512 (eight lanes to a vector),
// for processors that have it when the library itself is built for the
// baseline.  Same operations in the same order: same bits.
#include "host/strict_fp.h"
#include "pls/missing_vector_entry.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QUORVEX_MISSING_AVX512 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
#include "pls/missing_vector.h"

namespace quorvex::pls {
namespace {
constexpr MissingSegmentFit fit_avx512 = &MissingVector<8>::fit;
}  // namespace
}  // namespace quorvex::pls

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace quorvex::pls {
#if defined(QUORVEX_MISSING_AVX512)
const MissingSegmentFit missing_segment_fit_avx512 = fit_avx512;
#else
const MissingSegmentFit missing_segment_fit_avx512 = nullptr;
#endif
}  // namespace quorvex::pls
