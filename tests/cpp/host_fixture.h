// Base for tests that count host calls: every test starts from zero counts
// and an interrupt check that returns.
#ifndef QUORVEX_TESTS_HOST_FIXTURE_H
#define QUORVEX_TESTS_HOST_FIXTURE_H

#include "counting_host.h"

#include <gtest/gtest.h>

namespace quorvex::testing {

class CountedHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_host();
        clear_host_violations();
    }
    void TearDown() override
    {
        const HostCounts c = host_counts();
        EXPECT_EQ(c.pow_calls_with_other_exponent, 0) << "R_pow is only ever asked for a root";
        EXPECT_EQ(c.pow_calls_with_negative_base, 0) << "R_pow is only given sums of squares";
        EXPECT_EQ(c.interrupt_calls_off_thread, 0) << "interrupt checks on the host's thread only";
        reset_host();
        clear_host_violations();
    }
};

}  // namespace quorvex::testing

#endif
