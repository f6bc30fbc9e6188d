// The side-by-side leave-one-out fits for the instruction set the library is
// compiled for, and the choice of the widest one the processor runs.
#include "host/strict_fp.h"
#include "pls/lane_entry.h"
#include "pls/lane_fits.h"

namespace quorvex::pls {

namespace {

std::ptrdiff_t take_from_range(void* state)
{
    RowRange& r = *static_cast<RowRange*>(state);
    return r.next < r.last ? r.next++ : -1;
}

}  // namespace

RowSource rows_of(RowRange& range) { return RowSource{take_from_range, &range}; }

// u and t over n rows, w, wold and dw over p columns, c over q, for every
// lane (the layout LaneFits::carve cuts).
std::ptrdiff_t lane_workspace(int lanes, int n, int p, int q)
{
    const std::ptrdiff_t cols = p > 0 ? p : 0;
    return std::ptrdiff_t{lanes} * (2 * std::ptrdiff_t{n} + 3 * cols + q);
}

const LaneRun run_lanes_2 = &LaneFits<2, 1>::run;
const LaneRun run_lanes_4 = &LaneFits<2, 2>::run;

namespace {

bool runs_avx2()
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

LaneRun lane_run(int lanes)
{
    static const bool avx2 = runs_avx2();
    switch (lanes) {
    case 2:
        return run_lanes_2;
    case 4:
        return avx2 && run_lanes_4_avx2 ? run_lanes_4_avx2 : run_lanes_4;
    case 8:
        return avx2 ? run_lanes_8_avx2 : nullptr;
    default:
        return nullptr;
    }
}

int widest_lanes() { return lane_run(8) ? 8 : 4; }

}  // namespace quorvex::pls
