// The component driver (boucle, bouclep): the whole fit, ncomp components,
// each cross-validated by leave-one-out, with X and Y deflated in place
// between them.
#include "host/strict_fp.h"
#include "host/export.h"
#include "host/host_services.h"
#include "kernels/kernels.h"
#include "pls/components/component_loop.h"
#include "pls/engine.h"

namespace {

using quorvex::kernels::Index;

// Column h of a matrix with `rows` rows; an empty dimension has empty columns.
template <typename T>
T* column(T* base, int rows, int h)
{
    return base + Index{h} * (rows > 0 ? rows : 0);
}

// Component h: its fit on all rows from the first response column, its
// leave-one-out, PRESS and Q2 against the RSS before it, and the deflation.
struct Component {
    const quorvex::pls::InPlaceProblem& problem;
    const quorvex::pls::Problem& view;  // the same, read only
    const quorvex::pls::DriverWork& work;
    const quorvex::pls::FitOutputs& o;
    int threads;

    quorvex::pls::StepEnd fit(int h)
    {
        namespace k = quorvex::kernels;
        double* X = problem.X;
        double* Y = problem.Y;
        const int n = problem.n, p = problem.p, q = problem.q;
        double* u = column(o.U, n, h);
        double* w = column(o.W, p, h);
        double* c = column(o.C, q, h);
        double* t = column(o.T, n, h);
        double* loadings = column(o.P, p, h);
        const double* rss_before = column(o.RSS, q, h);
        double* rss_after = column(o.RSS, q, h + 1);
        double* press = column(o.PRESS, q, h);
        double* q2 = column(o.Q2, q, h);

        for (Index i = 0; i < n; ++i) u[i] = Y[i];
        for (Index j = 0; j < p; ++j) work.wold[j] = 1.0;
        const double tt =
            quorvex::pls::fit_component(X, Y, u, work.wold, n, p, q, w, work.dw, c, t);

        k::transposed_product(X, t, tt, n, p, -1, loadings);
        k::residual_sums_of_squares(Y, t, c, n, q, rss_after);
        quorvex::pls::cross_validate_threads(view, work.cv, work.E, threads);
        k::column_sums(work.E, n, q, press);
        for (Index r = 0; r < q; ++r) q2[r] = 1.0 - press[r] / rss_before[r];

        k::subtract_outer_product(X, t, loadings, n, p);
        k::subtract_outer_product(Y, t, c, n, q);
        return quorvex::pls::StepEnd::fitted;
    }

    void finish(int) {}
};

// Nothing of the driver's own is held: the host may leave from here.
void host_check(void*) { R_CheckUserInterrupt(); }

}  // namespace

namespace quorvex::pls {

int fit_components(const InPlaceProblem& problem, const DriverWork& work, const FitOutputs& out,
                   int threads)
{
    if (problem.ncomp <= 0) return 0;
    // Every component starts from the first response column.
    if (problem.q < 1) return 0;

    // Each component's leave-one-out: every row alone, no preparation.
    const Problem view = rows_alone(problem.X, problem.Y, problem.n, problem.p, problem.q);
    Component step{problem, view, work, out, threads};
    return run_components(problem.ncomp, step, LoopHooks{host_check, nullptr, nullptr, nullptr});
}

}  // namespace quorvex::pls
