// The left-out models of bouclem in vector form, two lanes to a vector (the
// baseline every x86-64 processor runs), and the choice among the copies.
#include "host/strict_fp.h"
#include "pls/missing_vector.h"

namespace quorvex::pls {
namespace {

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
bool runs_avx512() { return __builtin_cpu_supports("avx512f"); }
bool runs_avx2() { return __builtin_cpu_supports("avx2"); }
#else
bool runs_avx512() { return false; }
bool runs_avx2() { return false; }
#endif

}  // namespace

std::ptrdiff_t missing_vector_doubles(const MissingShared& sh)
{
    return MissingVector<2>::doubles(sh);
}

MissingSegmentFit missing_segment_fit()
{
    static const MissingSegmentFit chosen = [] {
        if (missing_segment_fit_avx512 && runs_avx512()) return missing_segment_fit_avx512;
        if (missing_segment_fit_avx2 && runs_avx2()) return missing_segment_fit_avx2;
        return missing_segment_fit_baseline;
    }();
    return chosen;
}

const MissingSegmentFit missing_segment_fit_baseline = &MissingVector<2>::fit;

}  // namespace quorvex::pls
