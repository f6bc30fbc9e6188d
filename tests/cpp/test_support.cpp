/*
 * Generates seeded test data, compares doubles by bit pattern and fences arrays with sentinel
 * entries. The comparisons and the fence checks both rest on one conversion of a double to its 64
 * bits, and return assertion results whose messages show the offending values. A case log can
 * collect such results across a table of cases, so one mismatch does not end the run.
 */
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

namespace quorvex::testing {
namespace {

// 53 random bits as a double in [0, 1).
double unit(std::mt19937_64& g) { return static_cast<double>(g() >> 11) * 0x1p-53; }

}  // namespace

Vec uniform_values(Index count, std::uint64_t seed)
{
    std::mt19937_64 g(seed);
    Vec v(static_cast<std::size_t>(count > 0 ? count : 0));
    for (double& x : v) x = 2.0 * unit(g) - 1.0;
    return v;
}

Vec spread_values(Index count, std::uint64_t seed)
{
    std::mt19937_64 g(seed);
    Vec v(static_cast<std::size_t>(count > 0 ? count : 0));
    for (double& x : v) {
        // The three draws stand in separate statements so their order is fixed; merging them into
        // one expression could change the data a seed gives.
        const double mantissa = 1.0 + unit(g);  // [1, 2): never zero
        // Remainders 0 to 16 become exponents -8 to 8.
        const int exponent = static_cast<int>(g() % 17) - 8;
        const double sign = (g() & 1) ? -1.0 : 1.0;
        x = sign * std::ldexp(mantissa, exponent);
    }
    return v;
}

std::uint64_t bits_of(double x)
{
    std::uint64_t b;
    // Copying the bytes reads the representation without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&b, &x, sizeof b);
    return b;
}

std::string hex_bits(double x)
{
    char text[64];
    // 17 significant digits tell any two finite doubles apart; the hex also separates NaN
    // payloads.
    std::snprintf(text, sizeof text, "%.17g (0x%016llx)", x,
                  static_cast<unsigned long long>(bits_of(x)));
    return text;
}

bool same_bits(double expected, double actual)
{
    if (std::isnan(expected) && std::isnan(actual)) return true;
    // Stricter than ==: 0.0 and -0.0 differ here.
    return bits_of(expected) == bits_of(actual);
}

::testing::AssertionResult same_bits(const double* expected, const double* actual, Index count)
{
    for (Index i = 0; i < count; ++i) {
        if (!same_bits(expected[i], actual[i])) {
            return ::testing::AssertionFailure()
                   << "entry " << i << " of " << count << ": expected " << hex_bits(expected[i])
                   << ", got " << hex_bits(actual[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_bits(const Vec& expected, const Vec& actual)
{
    // Must come first: the pointer overload takes a single count and would read past the end of a
    // shorter vector.
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "sizes differ: " << expected.size() << " vs " << actual.size();
    }
    return same_bits(expected.data(), actual.data(), static_cast<Index>(expected.size()));
}

::testing::AssertionResult same_bits_scalar(double expected, double actual)
{
    if (same_bits(expected, actual)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected " << hex_bits(expected) << ", got " << hex_bits(actual);
}

const double Guarded::kSentinel = -0x1.dedbadc0ffeep+13;

// A negative size counts as 0, leaving just the guards; size 5 allocates 8 + 5 + 8 = 21 entries.
Guarded::Guarded(Index size)
    : size_(size > 0 ? size : 0),
      buffer_(static_cast<std::size_t>(size_ + 2 * kGuard), kSentinel)
{
}

Guarded::Guarded(const Vec& initial) : Guarded(static_cast<Index>(initial.size()))
{
    for (Index i = 0; i < size_; ++i) data()[i] = initial[static_cast<std::size_t>(i)];
}

Vec Guarded::values() const { return Vec(data(), data() + size_); }

::testing::AssertionResult Guarded::guards_intact() const { return sentinel_from(size_); }

::testing::AssertionResult Guarded::sentinel_from(Index first) const
{
    const Index total = static_cast<Index>(buffer_.size());
    for (Index b = 0; b < total; ++b) {
        const Index i = b - kGuard;  // index relative to data()
        // With size 5 and first 2, i runs from -8 to 12 and only 0 and 1 are skipped.
        if (i >= 0 && i < first) continue;
        if (bits_of(buffer_[static_cast<std::size_t>(b)]) != bits_of(kSentinel)) {
            return ::testing::AssertionFailure()
                   << "entry " << i << " (array of " << size_ << ", free below " << first
                   << ") was written: " << hex_bits(buffer_[static_cast<std::size_t>(b)]);
        }
    }
    return ::testing::AssertionSuccess();
}

void CaseLog::check(const ::testing::AssertionResult& result, const std::string& label)
{
    if (result) return;
    ++failures_;
    // Only the first 12 failures are printed, but all are counted, so callers must still test
    // failures().
    if (failures_ <= 12) ADD_FAILURE() << label << ": " << result.message();
}

Vec column(const Vec& m, Index rows, Index h)
{
    const auto first = m.begin() + rows * h;
    return Vec(first, first + rows);
}

double max_abs(const Vec& v)
{
    double m = 0.0;
    // fmax drops a NaN operand, so NaN entries do not show in the result; an empty vector gives 0.
    for (double x : v) m = std::fmax(m, std::fabs(x));
    return m;
}

int live_threads()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    // If the file cannot be opened, the first read fails and the result is -1.
    while (status >> key) {
        if (key == "Threads:") {
            int n = 0;
            status >> n;
            return n;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

}  // namespace quorvex::testing
