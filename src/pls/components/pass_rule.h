// When a component's NIPALS passes end: the one rule of every fit (the fits
// one by one, the lanes, the whole models, and the missing cells by the
// plain rules and in vector form).  Internal to each source that includes
// it, as the lane headers are, so that a copy built inside target pragmas
// calls its own and never one of another instruction set.
#ifndef QUORVEX_PASS_RULE_H
#define QUORVEX_PASS_RULE_H

#include "pls/engine.h"

#include <cstddef>

namespace quorvex::pls {
namespace {

enum class PassEnd {
    go_on,      // another pass
    settled,    // the weights changed by less than the tolerance
    broken,     // the change is NaN: no pass can settle it
    unsettled,  // the pass limit is reached first
};

// After pass `pass` (from 1), whose squared change of the weights is
// `delta`.  A NaN change never settles; with `stop_broken` it ends the fit
// at once, since running it to the pass limit changes nothing, and without
// it the fit runs to the pass limit as one that does not settle.
[[maybe_unused]] inline PassEnd settle(double delta, int pass, bool stop_broken = true)
{
    if (delta < kTolerance) return PassEnd::settled;
    if (stop_broken && delta != delta) return PassEnd::broken;
    if (pass > kPassLimit) return PassEnd::unsettled;
    return PassEnd::go_on;
}

// The squared change of the weights w (p of them) since wold, summed from
// +0.0 in increasing order; wold takes w, and dw (null: not kept) each
// change.
[[maybe_unused]] inline double weight_change(const double* w, double* wold, double* dw,
                                             std::ptrdiff_t p)
{
    double delta = 0.0;
    for (std::ptrdiff_t j = 0; j < p; ++j) {
        const double e = w[j] - wold[j];
        if (dw) dw[j] = e;
        wold[j] = w[j];
        delta = delta + e * e;
    }
    return delta;
}

// Whether the passes end after pass `pass` by settle()'s rule, marking
// *broken and *unsettled (each may be null) when they end so; a NaN change
// ends them at once only where the caller asks for *broken.
[[maybe_unused]] inline bool passes_end(double delta, int pass, bool* unsettled, bool* broken)
{
    const PassEnd end = settle(delta, pass, broken != nullptr);
    if (end == PassEnd::broken) *broken = true;
    if (end == PassEnd::unsettled && unsettled) *unsettled = true;
    return end != PassEnd::go_on;
}

}  // namespace
}  // namespace quorvex::pls

#endif
