// The left-out models of bouclem in vector form: what they share, and the
// copy of them the processor runs (missing_vector.h, compiled once per
// instruction set by the sets' sources, isa_table.h).
#ifndef QUORVEX_MISSING_VECTOR_ENTRY_H
#define QUORVEX_MISSING_VECTOR_ENTRY_H

#include "pls/engine.h"
#include "pls/models/whole_model.h"

#include <cstddef>

namespace quorvex::pls {

// Rows and columns of the vector copies of X are rounded up to this, a
// multiple of every vector width the library is compiled for.
constexpr std::ptrdiff_t kMissingRound = 8;

// The most bytes the models' own deflated X, by rows and by columns, may
// take together, one model per worker: about a last-level cache.  Past it
// the copies would push the shared X out of that cache (tall and wide data
// on 15 threads ran 25 to 45 % slower with them), and each model forms
// its deflated cells again where a product needs them instead.
constexpr std::ptrdiff_t kDeflatedCopyBytes = std::ptrdiff_t{32} << 20;

struct MissingShared {
    MissingShared(const Problem& problem_, const ModelOutputs& out_)
        : problem(problem_), out(out_)
    {
    }
    // The caller's problem (X's NaN = missing) and outputs.
    const Problem& problem;
    ModelOutputs out;
    std::ptrdiff_t widest = 0;  // the most rows a segment leaves out
    // X twice more, read by every model: by columns (nn rows, the rows past
    // n missing) and by rows (pp columns, those past p missing).
    std::ptrdiff_t nn = 0, pp = 0;
    const double* Xc = nullptr;  // Xc[i + j * nn]
    const double* Xr = nullptr;  // Xr[j + i * pp]
    // nn entries each: all bits set when row i of X has every cell present
    // (xfull), when it has one (xany).
    const long long* xfull = nullptr;
    const long long* xany = nullptr;
    // Each model keeps its deflated X, by rows and by columns, deflating it
    // after every component, in place of forming its cells again.
    bool deflated = false;
};

// Fits segment s's model and writes everything bouclem writes for it, or
// returns false when its numbers leave the vector form (a divisor or a
// product not finite): the caller then fits the segment by the plain rules,
// which overwrite all of it.  `space` holds missing_vector_doubles(...)
// doubles, `flags` `widest` chars.

std::ptrdiff_t missing_vector_doubles(const MissingShared& sh);

// The widest copy the processor runs (the chosen table's, isa_table.h).
MissingSegmentFit missing_segment_fit();

}  // namespace quorvex::pls

#endif
