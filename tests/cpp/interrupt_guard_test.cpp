// The guarded interrupt check: a host that leaves its check for good (here
// by an exception, as the test host does) finds the caller's clean-up done
// first; a host that returns runs no clean-up.
#include "host/interrupt_guard.h"
#include "host_fixture.h"

namespace quorvex::testing {
namespace {

using GuardedCheck = CountedHost;

void count_clean_up(void* data) { ++*static_cast<int*>(data); }

TEST_F(GuardedCheck, CleansUpOnlyWhenTheHostLeaves)
{
    int cleaned = 0;
    host::check_interrupt_guarded(count_clean_up, &cleaned);
    host::check_interrupt_guarded(count_clean_up, &cleaned);
    EXPECT_EQ(cleaned, 0);
    EXPECT_EQ(host_counts().interrupt_calls, 2);

    throw_on_interrupt(1);
    EXPECT_THROW(host::check_interrupt_guarded(count_clean_up, &cleaned), HostLeft);
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(host_counts().interrupt_calls, 3);
}

}  // namespace
}  // namespace quorvex::testing
