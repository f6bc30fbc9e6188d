// Helpers shared by the tests: reproducible data, comparison to the bit, and
// output buffers fenced by sentinels so a stray write shows.
#ifndef QUORVEX_TESTS_TEST_SUPPORT_H
#define QUORVEX_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvex::testing {

using Index = std::ptrdiff_t;
using Vec = std::vector<double>;

// Values in (-1, 1), the same on every platform (no std distributions).
Vec uniform_values(Index count, std::uint64_t seed);
// Signs and binary exponents from -8 to 8 mixed, with no zeros: sums of
// these depend on the order of their terms, so a reordered sum shows.
Vec spread_values(Index count, std::uint64_t seed);

std::uint64_t bits_of(double x);
std::string hex_bits(double x);
// Same bits, except that any NaN equals any NaN.
bool same_bits(double expected, double actual);
::testing::AssertionResult same_bits(const double* expected, const double* actual, Index count);
::testing::AssertionResult same_bits(const Vec& expected, const Vec& actual);
::testing::AssertionResult same_bits_scalar(double expected, double actual);

// Threads of this process, as the kernel counts them (-1 where it cannot
// tell).
int live_threads();

// An array of `size` entries in use with guard entries before and after it.
// Every entry starts as the sentinel unless given initial values.
class Guarded {
public:
    static constexpr Index kGuard = 8;
    static const double kSentinel;

    explicit Guarded(Index size);
    explicit Guarded(const Vec& initial);

    double* data() { return buffer_.data() + kGuard; }
    const double* data() const { return buffer_.data() + kGuard; }
    Index size() const { return size_; }
    double operator[](Index i) const { return data()[i]; }
    Vec values() const;

    // The guards still hold the sentinel.
    ::testing::AssertionResult guards_intact() const;
    // The guards and the entries from `first` on still hold the sentinel.
    ::testing::AssertionResult sentinel_from(Index first) const;

private:
    Index size_;
    Vec buffer_;
};

// Gathers the failed cases of a table and reports the first few in full.
class CaseLog {
public:
    void check(const ::testing::AssertionResult& result, const std::string& label);
    int failures() const { return failures_; }

private:
    int failures_ = 0;
};

// Column h (from 0) of a column-major matrix with `rows` rows.
Vec column(const Vec& m, Index rows, Index h);
double max_abs(const Vec& v);

}  // namespace quorvex::testing

#endif
