// NIPALS with missing cells (NaN) on all rows (bouclemf): the components
// one after another through the component loop, each by the plain rules of
// missing_rules.h on X and Y deflated in place; the arithmetic is set out
// with bouclemf in quorvex.h.
#include "host/strict_fp.h"
#include "host/export.h"
#include "host/interrupt_guard.h"
#include "pls/components/component_loop.h"
#include "pls/engine.h"
#include "pls/missing/missing_rules.h"
#include "pls/runner/call_blocks.h"

#include <cstddef>

namespace quorvex::pls {
namespace {

struct FitBlock {
    CallBlocks blocks;
    double* doubles = nullptr;
    char* flags = nullptr;
};

void free_fit(void* data)
{
    FitBlock& b = *static_cast<FitBlock*>(data);
    b.blocks.free_all();
    b.doubles = nullptr;
    b.flags = nullptr;
}

void fit_check(void* data) { host::check_interrupt_guarded(free_fit, data); }

// One component of the fit on all rows, as the component loop runs it.
struct MissingStep {
    const Model& M;
    const PassCheck& check;
    Index m, cols, resp;
    int ncomp;
    double *RSS, *C, *P, *W, *T, *U;
    int *start, *fitpasses, *fitstatus;

    StepEnd fit(int h)
    {
        const int first = start_column(M);
        start[h] = first;
        if (first < 0) return StepEnd::exhausted;
        double* u = U + h * m;
        double* w = W + h * cols;
        double* t = T + h * m;
        double* c = C + h * resp;
        start_scores(M, first, u);
        bool unsettled = false, broken = false;
        passes_of(M, u, w, t, c, &check, &fitpasses[h], &unsettled, &broken);
        fitstatus[h] = unsettled ? kHitPassLimit : 0;
        column_products(M.X, m, cols, t, M.colw, P + h * cols);
        residual_sums(M, t, c, RSS + (h + 1) * resp);
        deflate(M.X, m, cols, t, P + h * cols);
        deflate(M.Y, m, resp, t, c);
        return StepEnd::fitted;
    }

    void finish(int h)
    {
        for (int rest = h + 1; rest < ncomp; ++rest) start[rest] = -1;
    }
};

}  // namespace

bool fit_missing(const InPlaceProblem& problem, const FitOutputs& out)
{
    const int n = problem.n, q = problem.q, ncomp = problem.ncomp;
    if (ncomp <= 0 || n <= 0 || q < 1) return true;
    const Index m = n, cols = problem.cols(), resp = q;
    FitBlock block;
    block.doubles = block.blocks.take<double>(model_doubles(m, cols, resp));
    block.flags = block.blocks.take<char>(2 * m);
    if (!block.doubles || !block.flags) {
        free_fit(&block);
        out.start[0] = kNoMemory;
        return false;
    }
    const PassCheck check{fit_check, &block};
    const Model M = model_on(problem.X, problem.Y, m, cols, resp, block.flags, block.doubles);
    MissingStep step{M,     check,     m,     cols,        resp,         ncomp,
                     out.RSS, out.C,   out.P, out.W,       out.T,        out.U,
                     out.start, out.fitpasses, out.fitstatus};
    run_components(ncomp, step, LoopHooks{fit_check, free_fit, &block, nullptr});
    free_fit(&block);
    return true;
}

}  // namespace quorvex::pls
