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
    double *X, *Y;
    int n, p, q;
    double *wold, *dw, *wcv, *woldcv, *dwcv, *tcv, *ucv, *ccv, *yhcv, *E;
    double *RSS, *C, *PRESS, *Q2, *P, *W, *T, *U;
    int threads;

    quorvex::pls::StepEnd fit(int h)
    {
        namespace k = quorvex::kernels;
        double* u = column(U, n, h);
        double* w = column(W, p, h);
        double* c = column(C, q, h);
        double* t = column(T, n, h);
        double* loadings = column(P, p, h);
        const double* rss_before = column(RSS, q, h);
        double* rss_after = column(RSS, q, h + 1);
        double* press = column(PRESS, q, h);
        double* q2 = column(Q2, q, h);

        for (Index i = 0; i < n; ++i) u[i] = Y[i];
        for (Index j = 0; j < p; ++j) wold[j] = 1.0;
        const double tt = quorvex::pls::fit_component(X, Y, u, wold, n, p, q, w, dw, c, t);

        k::transposed_product(X, t, tt, n, p, -1, loadings);
        k::residual_sums_of_squares(Y, t, c, n, q, rss_after);
        quorvex::pls::cross_validate_threads(X, Y, n, p, q, wcv, woldcv, dwcv, tcv, ucv, ccv,
                                             yhcv, E, threads);
        k::column_sums(E, n, q, press);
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

int fit_components(double* X, double* Y, int n, int p, int q, int ncomp, double* wold,
                   double* dw, double* wcv, double* woldcv, double* dwcv, double* tcv,
                   double* ucv, double* ccv, double* yhcv, double* E, double* RSS, double* C,
                   double* PRESS, double* Q2, double* P, double* W, double* T, double* U,
                   int threads)
{
    if (ncomp <= 0) return 0;
    // Every component starts from the first response column.
    if (q < 1) return 0;

    Component step{X,    Y,   n,    p,    q,  wold,  dw,    wcv, woldcv, dwcv, tcv, ucv,
                   ccv,  yhcv, E,   RSS,  C,  PRESS, Q2,    P,   W,      T,    U,   threads};
    return run_components(ncomp, step, LoopHooks{host_check, nullptr, nullptr, nullptr});
}

}  // namespace quorvex::pls
