// Writing a segment's model into SegmentModels (whole_model.h), shared by
// the whole models in lanes and those with missing cells.  Plain copies, no
// arithmetic.  Internal to each source that includes it, since those are
// compiled for different instruction sets.
#ifndef QUORVEX_SEGMENT_MODELS_H
#define QUORVEX_SEGMENT_MODELS_H

#include "pls/whole_model.h"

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

}  // namespace
}  // namespace quorvex::pls

#endif
