// Entry points to the side-by-side leave-one-out fits, one per lane count
// and instruction set, and the choice among them.
#ifndef QUORVEX_LANE_ENTRY_H
#define QUORVEX_LANE_ENTRY_H

#include <cstddef>

namespace quorvex::pls {

// Hands out the rows to leave out, one per call, -1 when none is left.  A
// plain function pointer, so that sources built for other instruction sets
// share one copy of whatever it does.
struct RowSource {
    std::ptrdiff_t (*take)(void* state);
    void* state;
};

// Rows first, first + 1, ..., last - 1 to one caller.
struct RowRange {
    std::ptrdiff_t next;
    std::ptrdiff_t last;
};
RowSource rows_of(RowRange& range);

// Leave-one-out errors into E of the rows `rows` hands out, with `space`
// holding at least lane_workspace(lanes, n, p, q) doubles; the work arrays
// receive the fit of row n - 1 if it is among the rows.  With `check` the
// host's interrupt check runs once per continuing pass of every fit.
using LaneRun = void (*)(const double* X, const double* Y, int n, int p, int q,
                         RowSource rows, bool check, double* space, double* wcv,
                         double* woldcv, double* dwcv, double* tcv, double* ucv, double* ccv,
                         double* yhcv, double* E);

// Doubles of workspace for `lanes` fits side by side.
std::ptrdiff_t lane_workspace(int lanes, int n, int p, int q);

// The routine for `lanes` fits side by side on the instruction set this
// process runs on, or null: 2 and 4 everywhere, 8 where AVX2 runs.
LaneRun lane_run(int lanes);
// The widest lane count lane_run offers here.
int widest_lanes();

// Built for the baseline instruction set: 2 and 4 lanes.
extern const LaneRun run_lanes_2;
extern const LaneRun run_lanes_4;
// Built for AVX2 where the compiler can target it (4 and 8 lanes); null
// elsewhere.
extern const LaneRun run_lanes_4_avx2;
extern const LaneRun run_lanes_8_avx2;

}  // namespace quorvex::pls

#endif
