/*
 * Supplies a plain one-component fit and the data sets to run it on. reference_component carries
 * u, w, t and c round a loop until the weights settle or a pass limit is reached. make_fixture
 * builds column-major X and Y, and without_row makes a smaller copy with one row taken out.
 */
#include "reference_nipals.h"

#include "host/standin_pow.h"
#include "literal_kernels.h"

namespace quorvex::testing {

ReferenceComponent reference_component(const Vec& X, const Vec& Y, int n, int p, int q, Vec u,
                                       Vec wold, int max_passes)
{
    ReferenceComponent r;
    r.w.assign(p, 0.0);
    r.dw.assign(p, 0.0);
    r.t.assign(n, 0.0);
    r.c.assign(q, 0.0);
    double b = 0.0;
    // The first pass needs the sum of squares of the starting u; later passes take the value
    // multmat2 returns.
    for (Index k = 0; k < n; ++k) b = b + u[k] * u[k];
    for (int pass = 1;; ++pass) {
        r.passes = pass;
        const double nw = literal::multpps(X.data(), u.data(), b, n, p, r.w.data());
        const double s = quorvex::host::r_style_pow(nw, 0.5);
        for (Index j = 0; j < p; ++j) r.w[j] = r.w[j] / s;
        r.tt = literal::multmat(X.data(), r.w.data(), n, p, -1, r.t.data());
        const double cc = literal::multpps(Y.data(), r.t.data(), r.tt, n, q, r.c.data());
        b = literal::multmat2(Y.data(), r.c.data(), cc, n, q, -1, u.data());
        double delta = 0.0;
        for (Index j = 0; j < p; ++j) {
            const double e = r.w[j] - wold[j];
            r.dw[j] = e;
            wold[j] = r.w[j];
            delta = delta + e * e;
        }
        // A NaN delta fails this comparison, so such a fit runs on to the pass limit instead of
        // counting as converged.
        if (delta < 1e-12) break;
        if (pass >= kMaxPasses || pass >= max_passes) break;
    }
    r.wold = wold;
    r.u = u;
    return r;
}

Fixture make_fixture(int n, int p, int q, std::uint64_t seed)
{
    Fixture f{n, p, q, uniform_values(Index{n} * p, seed), {}};
    const Vec mix = uniform_values(Index{p} * q, seed + 1);
    const Vec noise = uniform_values(Index{n} * q, seed + 2);
    f.Y.assign(static_cast<std::size_t>(n) * q, 0.0);
    for (Index l = 0; l < q; ++l)
        for (Index i = 0; i < n; ++i) {
            double s = 0.25 * noise[i + l * n];
            for (Index j = 0; j < p; ++j) s += f.X[i + j * n] * mix[j + l * p];
            f.Y[i + l * n] = s;
        }
    return f;
}

Fixture without_row(const Fixture& f, int i)
{
    const int m = f.n - 1;
    Fixture r{m, f.p, f.q, Vec(static_cast<std::size_t>(m) * f.p),
              Vec(static_cast<std::size_t>(m) * f.q)};
    // The index o moves on only for kept rows: with n = 4 and i = 1, rows 0, 2 and 3 land in 0, 1
    // and 2. The column stride shrinks from f.n to m, and i must be a valid row or the copy would
    // not fit.
    for (Index j = 0; j < f.p; ++j)
        for (Index k = 0, o = 0; k < f.n; ++k)
            if (k != i) r.X[o++ + j * m] = f.X[k + j * f.n];
    for (Index l = 0; l < f.q; ++l)
        for (Index k = 0, o = 0; k < f.n; ++k)
            if (k != i) r.Y[o++ + l * m] = f.Y[k + l * f.n];
    return r;
}

}  // namespace quorvex::testing
