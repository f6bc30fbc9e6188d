// The NIPALS iteration for one PLS2 component.
#include "host/strict_fp.h"
#include "host/export.h"
#include "host/host_services.h"
#include "kernels/kernels.h"
#include "pls/engine.h"
#include "pls/components/pass_rule.h"

namespace quorvex::pls {

using kernels::Index;

double nipals_passes(const double* X, const double* Y, int n, int p, int q, int skip,
                     double* u, double b, double* wold, double* w, double* dw, double* c,
                     double* t, const PassCheck* check, int* passes, bool* unsettled,
                     bool* broken)
{
    double tt = 0.0;
    if (unsettled) *unsettled = false;
    if (broken) *broken = false;
    for (int pass = 1;; ++pass) {
        if (passes) *passes = pass;
        // w = X'u / u'u, scaled to unit length.
        const double nw = kernels::transposed_product(X, u, b, n, p, skip, w);
        const double norm = R_pow(nw, 0.5);
        for (Index j = 0; j < p; ++j) w[j] = w[j] / norm;
        // t = X w, c = Y't / t't, u = Y c / c'c.
        tt = kernels::direct_product(X, w, 1.0, false, n, p, skip, t);
        const double cc = kernels::transposed_product(Y, t, tt, n, q, skip, c);
        b = kernels::direct_product(Y, c, cc, true, n, q, skip, u);
        if (p <= 0) break;

        // Broken fits end at once only where the caller mends them.
        if (passes_end(weight_change(w, wold, dw, p), pass, unsettled, broken)) break;
        if (check)
            check->check(check->data);
        else
            R_CheckUserInterrupt();
    }
    return tt;
}

double fit_component(const double* X, const double* Y, double* u, double* wold, int n, int p,
                     int q, double* w, double* dw, double* c, double* t)
{
    double b = 0.0;
    for (Index k = 0; k < n; ++k) b = b + u[k] * u[k];
    return nipals_passes(X, Y, n, p, q, -1, u, b, wold, w, dw, c, t);
}

}  // namespace quorvex::pls
