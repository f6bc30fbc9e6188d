// Counts the heap allocations the whole process makes (malloc, calloc,
// realloc, the aligned forms and every operator new) while counting is on.
// The definitions in counting_allocator.cpp replace the C library's and the
// C++ library's for the program they are linked into, shared libraries
// included, so an allocation anywhere in a call is seen.
#ifndef QUORVEX_TESTS_COUNTING_ALLOCATOR_H
#define QUORVEX_TESTS_COUNTING_ALLOCATOR_H

#include <cstdint>

namespace quorvex::testing {

struct AllocationCounts {
    std::int64_t allocations = 0;  // malloc, calloc, realloc, aligned, new
    std::int64_t frees = 0;        // free and delete of a non-null pointer
};

// Counting is on from start_counting() to stop_counting(), which returns
// the counts of that stretch.
void start_counting();
AllocationCounts stop_counting();

// The k-th allocation by operator new(std::nothrow) from now on (k >= 1)
// returns null, as if memory had run out; 0: none.  Returns whether the
// last armed failure has happened.
void fail_nothrow_allocation(std::int64_t k);
bool nothrow_failure_happened();

}  // namespace quorvex::testing

#endif
