// A host for the tests in place of R: R_pow with R's meaning, an interrupt
// check that returns (or throws, to play a host that never comes back), and
// counts of both so a test can tell how many NIPALS passes ran.
#ifndef QUORVEX_TESTS_COUNTING_HOST_H
#define QUORVEX_TESTS_COUNTING_HOST_H

#include <cstdint>

namespace quorvex::testing {

// Thrown from R_CheckUserInterrupt on the chosen call; stands for R leaving
// the library for good (a longjmp back to the top level).
struct HostLeft {
    std::int64_t call;  // which interrupt check threw, counting from 1
};

struct HostCounts {
    std::int64_t interrupt_calls = 0;
    std::int64_t interrupt_calls_off_thread = 0;  // not on the thread that reset the host
    std::int64_t pow_calls = 0;
    std::int64_t pow_calls_with_other_exponent = 0;  // y != 0.5
    std::int64_t pow_calls_with_negative_base = 0;   // x < 0: not a sum of squares
};

// Clears the call counts and disarms the throw.  The counts of calls with
// unexpected arguments are kept until clear_host_violations().
void reset_host();
void clear_host_violations();
// The k-th interrupt check from now on (k >= 1) throws HostLeft; 0 never.
void throw_on_interrupt(std::int64_t k);
HostCounts host_counts();

}  // namespace quorvex::testing

#endif
