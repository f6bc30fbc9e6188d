/*
 * Replaces the process's heap functions with versions that tally each request while counting is on
 * and then pass it to glibc. The operators new and delete sit on top of these functions, so a C++
 * allocation reaches the same tally through malloc or memalign. Separately, a countdown shared by
 * the nothrow forms of new can make one chosen request return null. Tests arm or start these from
 * outside, run the code under test, then read the counts or the failure flag.
 */
#include "counting_allocator.h"

#include <cerrno>
#include <cstddef>
#include <new>

// glibc's own allocator under its internal names: the replacements below
// forward to it.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace quorvex::testing {
namespace {

// Plain globals: touched before main and from any allocation, so nothing
// here may itself allocate or need construction.
bool counting = false;
AllocationCounts counts;
std::int64_t nothrow_left = 0;  // allocations before the one that fails; 0: none armed
bool nothrow_failed = false;

// True for the nothrow allocation that is to fail.
bool fail_this_one()
{
    // With 3 armed, the first two calls leave 2 and 1 and return false; the third reaches 0 and
    // fails. The count then stays at 0, so later requests succeed until it is armed again.
    if (nothrow_left <= 0) return false;
    if (--nothrow_left > 0) return false;
    nothrow_failed = true;
    return true;
}

void note_allocation()
{
    // Runs before the request is forwarded, so one that glibc turns down is counted too.
    if (counting) ++counts.allocations;
}

void note_free(void* p)
{
    if (counting && p != nullptr) ++counts.frees;
}

}  // namespace

void start_counting()
{
    // Zeroed before counting goes on, so each stretch starts from nothing.
    counts = AllocationCounts{};
    counting = true;
}

AllocationCounts stop_counting()
{
    counting = false;
    return counts;
}

void fail_nothrow_allocation(std::int64_t k)
{
    nothrow_left = k > 0 ? k : 0;
    // Cleared on every arming, even with 0, so the flag speaks only of the latest one.
    nothrow_failed = false;
}

bool nothrow_failure_happened() { return nothrow_failed; }

}  // namespace quorvex::testing

using quorvex::testing::note_allocation;
using quorvex::testing::note_free;
using quorvex::testing::fail_this_one;

extern "C" {

// Default visibility keeps the symbol exported even in a build that hides symbols, so that shared
// libraries can bind to it.
__attribute__((visibility("default"))) void* malloc(std::size_t size)
{
    note_allocation();
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t size)
{
    note_allocation();
    return __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* p, std::size_t size)
{
    // One allocation whether the block moves or grows in place; a block released by the move is
    // not counted as a free.
    note_allocation();
    return __libc_realloc(p, size);
}

__attribute__((visibility("default"))) void* memalign(std::size_t alignment, std::size_t size)
{
    note_allocation();
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(std::size_t alignment,
                                                           std::size_t size)
{
    note_allocation();
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** out, std::size_t alignment,
                                                          std::size_t size)
{
    note_allocation();
    void* p = __libc_memalign(alignment, size);
    // The error is the return value, and out is left as it was.
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

__attribute__((visibility("default"))) void free(void* p)
{
    note_free(p);
    __libc_free(p);
}

}  // extern "C"

// Every operator new and delete goes through the functions above, and is
// counted there once.
void* operator new(std::size_t size)
{
    // malloc(0) may return null, which would read here as a failure, while new must give a
    // non-null pointer for zero bytes.
    if (void* p = malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // A refused request returns before malloc and so is not counted as an allocation.
    if (fail_this_one()) return nullptr;
    return malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    // Tested here and sent straight to malloc: going through the scalar nothrow form as well would
    // step the countdown twice.
    if (fail_this_one()) return nullptr;
    return malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    if (void* p = memalign(static_cast<std::size_t>(a), size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) { return operator new(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    if (fail_this_one()) return nullptr;
    return memalign(static_cast<std::size_t>(a), size ? size : 1);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    if (fail_this_one()) return nullptr;
    return memalign(static_cast<std::size_t>(a), size ? size : 1);
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
// Aligned blocks come from glibc's memalign, whose blocks its free accepts, so size and alignment
// can be ignored.
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { free(p); }
