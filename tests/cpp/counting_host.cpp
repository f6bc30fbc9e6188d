// Lives in its own shared library so that quorvex.so binds its two host
// symbols here at load time, as it binds them in R.
#include "counting_host.h"

#include "host/standin_pow.h"

#include <atomic>
#include <thread>

namespace quorvex::testing {
namespace {

// Atomic: the threaded routines call R_pow from their workers.
struct Counters {
    std::atomic<std::int64_t> interrupt_calls{0};
    std::atomic<std::int64_t> interrupt_calls_off_thread{0};
    std::atomic<std::int64_t> pow_calls{0};
    std::atomic<std::int64_t> pow_calls_with_other_exponent{0};
    std::atomic<std::int64_t> pow_calls_with_negative_base{0};
};

Counters counts;
std::int64_t throw_at = 0;
// The thread the host belongs to, as R's main thread: the last to reset it.
std::thread::id host_thread;

}  // namespace

void reset_host()
{
    counts.interrupt_calls = 0;
    counts.interrupt_calls_off_thread = 0;
    counts.pow_calls = 0;
    throw_at = 0;
    host_thread = std::this_thread::get_id();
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

HostCounts host_counts()
{
    HostCounts c;
    c.interrupt_calls = counts.interrupt_calls;
    c.interrupt_calls_off_thread = counts.interrupt_calls_off_thread;
    c.pow_calls = counts.pow_calls;
    c.pow_calls_with_other_exponent = counts.pow_calls_with_other_exponent;
    c.pow_calls_with_negative_base = counts.pow_calls_with_negative_base;
    return c;
}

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
    if (std::this_thread::get_id() != quorvex::testing::host_thread)
        ++counts.interrupt_calls_off_thread;
    const std::int64_t call = ++counts.interrupt_calls;
    if (throw_at != 0 && call == throw_at) {
        throw_at = 0;
        throw quorvex::testing::HostLeft{call};
    }
}
