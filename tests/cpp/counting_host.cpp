// Lives in its own shared library so that quorvex.so binds its two host
// symbols here at load time, as it binds them in R.
#include "counting_host.h"

#include "host/standin_pow.h"

namespace quorvex::testing {
namespace {

HostCounts counts;
std::int64_t throw_at = 0;

}  // namespace

void reset_host()
{
    counts.interrupt_calls = 0;
    counts.pow_calls = 0;
    throw_at = 0;
}

void clear_host_violations()
{
    counts.pow_calls_with_other_exponent = 0;
    counts.pow_calls_with_negative_base = 0;
}

void throw_on_interrupt(std::int64_t k)
{
    throw_at = k > 0 ? counts.interrupt_calls + k : 0;
}

HostCounts host_counts() { return counts; }

}  // namespace quorvex::testing

extern "C" __attribute__((visibility("default"))) double R_pow(double x, double y)
{
    using quorvex::testing::counts;
    ++counts.pow_calls;
    if (!(y == 0.5)) ++counts.pow_calls_with_other_exponent;
    if (x < 0.0) ++counts.pow_calls_with_negative_base;
    return quorvex::host::r_style_pow(x, y);
}

extern "C" __attribute__((visibility("default"))) void R_CheckUserInterrupt(void)
{
    using quorvex::testing::counts;
    using quorvex::testing::throw_at;
    ++counts.interrupt_calls;
    if (throw_at != 0 && counts.interrupt_calls == throw_at) {
        throw_at = 0;
        throw quorvex::testing::HostLeft{counts.interrupt_calls};
    }
}
