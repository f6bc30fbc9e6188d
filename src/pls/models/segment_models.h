// The end of a left-out whole model's component, shared by the whole
// models in lanes and those with missing cells in both forms: whether the
// component's numbers are finite, its left-out rows' predictions and
// residuals, its status, and what SegmentModels (whole_model.h) keeps of
// it.  Each pointer into a model's vectors comes with the `step` between
// its entries (a lane's in interleaved vectors, 1 in a model's own).
// Internal to each source that includes it, since those are compiled for
// different instruction sets.
#ifndef QUORVEX_SEGMENT_MODELS_H
#define QUORVEX_SEGMENT_MODELS_H

#include "pls/problem/cv_problem.h"
#include "pls/models/whole_model.h"

#include <cmath>
#include <cstddef>

namespace quorvex::pls {
namespace {

// The shape of one call's SegmentModels.
struct ModelShape {
    std::ptrdiff_t n, p, q;
    int ncomp, nseg;
};

// Segment s's centres of X (p entries, `step` apart) and of Y (q entries).
[[maybe_unused]] void keep_centres(const SegmentModels& k, const ModelShape& d, int s,
                                   const double* mx, const double* my, std::ptrdiff_t step)
{
    if (k.xcen)
        for (std::ptrdiff_t j = 0; j < d.p; ++j) k.xcen[j + s * d.p] = mx[j * step];
    if (k.ycen)
        for (std::ptrdiff_t r = 0; r < d.q; ++r) k.ycen[r + s * d.q] = my[r * step];
}

// Component a of segment s's model: its left-out rows' scores th[o * step]
// (rows[o], o < out), its t't, and its w, p (p entries) and c (q entries),
// `step` apart.  Null th: a component the model does not fit, all zeros.
[[maybe_unused]] void keep_component(const SegmentModels& k, const ModelShape& d, int s, int a,
                                     const int* rows, std::ptrdiff_t out, const double* th,
                                     double tt, const double* w, const double* pl,
                                     const double* c, std::ptrdiff_t step)
{
    using Index = std::ptrdiff_t;
    const bool fitted = th != nullptr;
    if (k.tcv)
        for (Index o = 0; o < out; ++o) k.tcv[rows[o] + a * d.n] = fitted ? th[o * step] : 0.0;
    if (k.tss) k.tss[s + Index{a} * d.nseg] = fitted ? tt : 0.0;
    const Index model = Index{s} * d.ncomp + a;
    if (k.wseg)
        for (Index j = 0; j < d.p; ++j) k.wseg[model * d.p + j] = fitted ? w[j * step] : 0.0;
    if (k.pseg)
        for (Index j = 0; j < d.p; ++j) k.pseg[model * d.p + j] = fitted ? pl[j * step] : 0.0;
    if (k.cseg)
        for (Index r = 0; r < d.q; ++r) k.cseg[model * d.q + r] = fitted ? c[r * step] : 0.0;
}

[[maybe_unused]] void keep_nothing(const SegmentModels& k, const ModelShape& d, int s, int a,
                                   const int* rows, std::ptrdiff_t out)
{
    keep_component(k, d, s, a, rows, out, nullptr, 0.0, nullptr, nullptr, nullptr, 1);
}

// Whether a component can be used: its t't, c (q entries), loadings pl
// and weights w (p entries) all finite.
[[maybe_unused]] bool component_finite(double tt, const double* c, std::ptrdiff_t q,
                                       const double* pl, const double* w, std::ptrdiff_t p,
                                       std::ptrdiff_t step)
{
    bool finite = std::isfinite(tt);
    for (std::ptrdiff_t r = 0; r < q; ++r) finite = finite && std::isfinite(c[r * step]);
    for (std::ptrdiff_t j = 0; j < p; ++j)
        finite = finite && std::isfinite(pl[j * step]) && std::isfinite(w[j * step]);
    return finite;
}

// The left-out rows after a component with their finite scores th:
// yhat = yhat + c th, x0 = x0 - th pl' (x0 out x p and yhat out x q, the
// rows' own, by columns).  With Missing, x0's missing cells stay missing.
template <bool Missing>
void add_component(std::ptrdiff_t out, std::ptrdiff_t p, std::ptrdiff_t q, const double* th,
                   const double* c, const double* pl, std::ptrdiff_t step, double* yhat,
                   double* x0)
{
    using Index = std::ptrdiff_t;
    for (Index o = 0; o < out; ++o)
        for (Index r = 0; r < q; ++r)
            yhat[o + r * out] = yhat[o + r * out] + c[r * step] * th[o * step];
    for (Index j = 0; j < p; ++j)
        for (Index o = 0; o < out; ++o) {
            double& x = x0[o + j * out];
            if (!Missing || x == x) x = x - th[o * step] * pl[j * step];
        }
}

// Component a of segment s's model has ended: kept when `fitted`, else
// degenerate, it and every later one adding nothing (`ended`).
[[maybe_unused]] void record_component(const SegmentModels& k, const ModelShape& d, int s, int a,
                                       const int* rows, std::ptrdiff_t out, bool fitted,
                                       const double* th, double tt, const double* w,
                                       const double* pl, const double* c, std::ptrdiff_t step,
                                       int* status, int& ended)
{
    if (fitted) {
        keep_component(k, d, s, a, rows, out, th, tt, w, pl, c, step);
        return;
    }
    *status |= kDegenerate;
    ended = kDegenerate;
    keep_nothing(k, d, s, a, rows, out);
}

// Component a of segment s's model is not fitted: no response is left to
// explain, or an earlier component ended the model (`ended`).
[[maybe_unused]] void record_unfitted(const SegmentModels& k, const ModelShape& d, int s, int a,
                                      const int* rows, std::ptrdiff_t out, int* status, int& ended)
{
    if (!ended) ended = kExhausted;
    *status = ended;
    keep_nothing(k, d, s, a, rows, out);
}

}  // namespace
}  // namespace quorvex::pls

#endif
