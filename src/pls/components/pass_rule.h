// When a component's NIPALS passes end: the one rule of every fit (the fits
// one by one, the lanes, the whole models, and the missing cells by the
// plain rules and in vector form).  Internal to each source that includes
// it, as the lane headers are, so that a copy built inside target pragmas
// calls its own and never one of another instruction set.
#ifndef QUORVEX_PASS_RULE_H
#define QUORVEX_PASS_RULE_H

#include "pls/engine.h"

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

}  // namespace
}  // namespace quorvex::pls

#endif
