// The scores of rows with missing cells on a fit's components, by the very
// rules the fit on all rows and the left-out models score their own rows
// with (missing_rules.h), so that R scores new rows with them too rather
// than with a copy of its own.
#include "host/strict_fp.h"
#include "pls/engine.h"
#include "pls/missing/missing_rules.h"
#include "pls/runner/call_blocks.h"

#include <cstddef>

namespace quorvex::pls {

bool score_missing(double* E, int n, int p, int ncomp, const double* W, const double* P,
                   double* T)
{
    if (n <= 0 || ncomp <= 0) return true;
    const Index m = n, cols = p > 0 ? p : 0;
    CallBlocks blocks;
    char* full = blocks.take<char>(m);
    double* d = blocks.take<double>(m);
    if (!full || !d) {
        blocks.free_all();
        return false;
    }
    // A missing cell stays missing through every deflation: the rows'
    // completeness is that of E as given.
    mark_full(E, m, cols, full);
    for (Index h = 0; h < ncomp; ++h) {
        double* t = T + h * m;
        row_products(E, m, cols, W + h * cols, full, false, d, t);
        deflate(E, m, cols, t, P + h * cols);
    }
    blocks.free_all();
    return true;
}

}  // namespace quorvex::pls
