/*
 * Produces the expected numbers for a run of several components. Each turn of the loop in
 * reference_run fits a component to the current X and Y, takes loadings, residual sums,
 * leave-one-out errors and Q2 from it, and deflates both matrices last. The leave-one-out fits
 * work on the same matrices as the component's own fit, which is why deflation has to wait until
 * they are done. Matrices are column-major throughout.
 */
#include "reference_driver.h"

#include "literal_kernels.h"

#include <algorithm>

namespace quorvex::testing {

ReferenceLeaveOneOut reference_leave_one_out(const Fixture& f)
{
    ReferenceLeaveOneOut r;
    r.E.assign(static_cast<std::size_t>(f.n) * f.q, 0.0);
    r.yhat.assign(f.q, 0.0);
    for (int i = 0; i < f.n; ++i) {
        const Fixture rest = without_row(f, i);
        // Column-major storage puts the first response column in the first rest.n entries of Y, so
        // q must be at least 1.
        Vec u(rest.Y.begin(), rest.Y.begin() + rest.n);
        r.last_fit = reference_component(rest.X, rest.Y, rest.n, rest.p, rest.q, u,
                                         Vec(f.p, 1.0));
        r.passes += r.last_fit.passes;
        r.interrupts += interrupts_for(r.last_fit.passes);
        double th = 0.0;
        // Row i took no part in the fit, so its score is formed here from the fitted weights.
        for (Index j = 0; j < f.p; ++j) th = th + f.X[i + j * f.n] * r.last_fit.w[j];
        for (Index l = 0; l < f.q; ++l) {
            r.yhat[l] = r.last_fit.c[l] * th;
            const double e = f.Y[i + l * f.n] - r.yhat[l];
            r.E[i + l * f.n] = e * e;
        }
    }
    return r;
}

ReferenceRun reference_run(const Fixture& f, int ncomp, const Vec& rss_before_first)
{
    const int n = f.n, p = f.p, q = f.q;
    ReferenceRun r;
    r.ncomp = ncomp;
    r.W.assign(static_cast<std::size_t>(p) * ncomp, 0.0);
    r.P = r.W;
    r.T.assign(static_cast<std::size_t>(n) * ncomp, 0.0);
    r.U = r.T;
    r.C.assign(static_cast<std::size_t>(q) * ncomp, 0.0);
    r.PRESS = r.C;
    r.Q2 = r.C;
    // Column h of RSS stands before component h and column h + 1 after it. With q = 2, component 1
    // reads entries 2 and 3 for Q2 and writes 4 and 5.
    r.RSS.assign(static_cast<std::size_t>(q) * (ncomp + 1), 0.0);
    for (Index l = 0; l < q; ++l) r.RSS[l] = rss_before_first[l];

    Fixture now = f;
    for (int h = 0; h < ncomp; ++h) {
        r.X_before.push_back(now.X);
        r.Y_before.push_back(now.Y);
        const ReferenceComponent fit = reference_component(
            now.X, now.Y, n, p, q, Vec(now.Y.begin(), now.Y.begin() + n), Vec(p, 1.0));
        const Index wo = Index{h} * p, to = Index{h} * n, co = Index{h} * q;
        std::copy(fit.w.begin(), fit.w.end(), r.W.begin() + wo);
        std::copy(fit.t.begin(), fit.t.end(), r.T.begin() + to);
        std::copy(fit.u.begin(), fit.u.end(), r.U.begin() + to);
        std::copy(fit.c.begin(), fit.c.end(), r.C.begin() + co);
        literal::multpps(now.X.data(), fit.t.data(), fit.tt, n, p, r.P.data() + wo);
        literal::multsom(now.Y.data(), fit.t.data(), fit.c.data(), n, q,
                         r.RSS.data() + co + q);

        const ReferenceLeaveOneOut loo = reference_leave_one_out(now);
        // E is replaced in each turn, so the run ends with the errors of the last component.
        r.E = loo.E;
        literal::colSums(loo.E.data(), n, q, r.PRESS.data() + co);
        for (Index l = 0; l < q; ++l)
            r.Q2[co + l] = 1.0 - r.PRESS[co + l] / r.RSS[co + l];

        literal::matmoins(now.X.data(), fit.t.data(), r.P.data() + wo, n, p);
        literal::matmoins(now.Y.data(), fit.t.data(), fit.c.data(), n, q);

        r.fit_interrupts.push_back(interrupts_for(fit.passes));
        // A fit of 4 passes and three left-out fits of 5 passes give 3 + 12 + 1 = 16 checks.
        r.interrupts.push_back(interrupts_for(fit.passes) + loo.interrupts + 1);
        r.pow_calls += fit.passes + loo.passes;
    }
    r.X_before.push_back(now.X);
    r.Y_before.push_back(now.Y);
    return r;
}

Vec column_sums_of_squares(const Vec& Y, int n, int q)
{
    Vec s(q, 0.0);
    for (Index l = 0; l < q; ++l)
        for (Index i = 0; i < n; ++i) s[l] = s[l] + Y[i + l * n] * Y[i + l * n];
    return s;
}

}  // namespace quorvex::testing
