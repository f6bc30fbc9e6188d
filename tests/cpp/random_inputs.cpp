/*
 * Draws random values from a seeded generator and compares arrays bit by bit. Single values are
 * made from raw generator output by shifts and modulo, and the array and divisor draws build on
 * them. Arrays are copied between fences, and both comparisons let NaN pairs with other payloads
 * or signs through unless strict mode is on. Those go into one counter for the whole process,
 * which a test reads before its cases and hands back afterwards to have only its own share
 * printed.
 */
#include "random_inputs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quorvex::testing {
namespace {

double from_bits(std::uint64_t b)
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

std::int64_t nan_differences = 0;

bool strict_nan()
{
    const char* s = std::getenv("QUORVEX_STRICT_NAN");
    // Only the first character counts: "1" turns strict mode on, while "true" or an unset variable
    // leaves it off.
    return s != nullptr && s[0] == '1';
}

// The shift keeps 53 bits, as many as a double's significand holds, so the conversion is exact and
// the result lies in [0, 1).
double unit(Rng& g) { return static_cast<double>(g() >> 11) * 0x1p-53; }

double spread(Rng& g)
{
    const double mantissa = 1.0 + unit(g);
    // Exponents from -8 to 8 and a mantissa from 1 to 2 keep magnitudes between 1/256 and 512, so
    // a spread value is never zero.
    const int exponent = static_cast<int>(g() % 17) - 8;
    return ((g() & 1) ? -1.0 : 1.0) * std::ldexp(mantissa, exponent);
}

// NaNs with payloads of their own, so that which operand a NaN result came
// from stays visible in its bits.
const double kSpecials[] = {
    from_bits(0x7ff8000000000123ULL),  // quiet NaN, positive, payload 0x123
    from_bits(0xfff80000000abcdeULL),  // quiet NaN, negative, another payload
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    0.0,
    -0.0,
};

}  // namespace

const char* kind_name(Kind k)
{
    switch (k) {
    case Kind::spread: return "spread";
    case Kind::zeros: return "zeros";
    case Kind::specials: return "specials";
    case Kind::one_special: return "one special";
    }
    return "?";
}

int uniform_int(Rng& g, int lo, int hi)
{
    return lo + static_cast<int>(g() % static_cast<std::uint64_t>(hi - lo + 1));
}

double draw(Rng& g, Kind k, int rate)
{
    switch (k) {
    case Kind::spread: return spread(g);
    case Kind::zeros:
        switch (g() % 4) {
        case 0: return 0.0;
        case 1: return -0.0;
        default: return spread(g);
        }
    case Kind::one_special:
    case Kind::specials:
        // The 6 is the length of kSpecials and must change with it. The rate must not be 0; a rate
        // of 1 always gives a special.
        if (g() % static_cast<std::uint64_t>(rate) == 0) return kSpecials[g() % 6];
        return spread(g);
    }
    return 0.0;
}

Vec draws(Rng& g, Index count, Kind k, int rate)
{
    Vec v(static_cast<std::size_t>(count > 0 ? count : 0));
    for (double& x : v) x = draw(g, k, rate);
    return v;
}

double draw_divisor(Rng& g)
{
    switch (g() % 10) {
    case 0: return 0.0;
    case 1: return -0.0;
    case 2: return std::numeric_limits<double>::infinity();
    case 3: return kSpecials[0];
    // Three times the smallest subnormal: dividing a spread value by it overflows to infinity.
    case 4: return std::numeric_limits<double>::denorm_min() * 3.0;
    default: return spread(g);
    }
}

Fenced::Fenced(const Vec& initial) : buffer_(initial.size() + 2 * kMargin)
{
    // Margins: a NaN no arithmetic produces, so a copy of it shows as well.
    const double fence = from_bits(0x7ff4dead0000beefULL);
    for (Index i = 0; i < kMargin; ++i) {
        buffer_[static_cast<std::size_t>(i)] = fence;
        buffer_[buffer_.size() - 1 - static_cast<std::size_t>(i)] = fence;
    }
    if (!initial.empty()) std::memcpy(data(), initial.data(), initial.size() * sizeof(double));
}

::testing::AssertionResult identical(const Fenced& expected, const Fenced& actual,
                                     const std::string& name)
{
    const Vec& a = expected.buffer();
    const Vec& b = actual.buffer();
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << name << ": sizes " << a.size() << ", " << b.size();
    // Comparing with == would take +0.0 for -0.0 and reject equal NaNs, so the raw bytes decide.
    if (std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0)
        return ::testing::AssertionSuccess();
    Index first = -1, count = 0, nan_only = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (bits_of(a[i]) == bits_of(b[i])) continue;
        if (first < 0) first = static_cast<Index>(i);
        ++count;
        nan_only += std::isnan(a[i]) && std::isnan(b[i]);
    }
    // The tolerance covers the array as a whole: three differing entries that are NaN on both
    // sides pass and add 3 to the counter, but if one of them is a real difference the comparison
    // fails and adds nothing.
    if (nan_only == count && !strict_nan()) {
        nan_differences += nan_only;
        return ::testing::AssertionSuccess();
    }
    // With kMargin 4, buffer position 2 becomes index -2, in the front margin, and position 14 of
    // a 10-entry array becomes index 10, in the rear one.
    const Index at = first - Fenced::kMargin;
    auto r = ::testing::AssertionFailure();
    r << name << ": " << count << " of " << expected.size() << " entries differ";
    if (nan_only > 0) r << " (" << nan_only << " of them NaN in both, other payload or sign)";
    r << "; first at index " << at << (at < 0 || at >= expected.size() ? " (a margin)" : "")
      << ": expected " << hex_bits(a[static_cast<std::size_t>(first)]) << ", got "
      << hex_bits(b[static_cast<std::size_t>(first)]);
    return r;
}

::testing::AssertionResult identical_scalar(double expected, double actual,
                                            const std::string& name)
{
    if (bits_of(expected) == bits_of(actual)) return ::testing::AssertionSuccess();
    if (std::isnan(expected) && std::isnan(actual) && !strict_nan()) {
        ++nan_differences;
        return ::testing::AssertionSuccess();
    }
    auto r = ::testing::AssertionFailure();
    r << name << ": expected " << hex_bits(expected) << ", got " << hex_bits(actual);
    if (std::isnan(expected) && std::isnan(actual)) r << " (both NaN, other payload or sign)";
    return r;
}

std::int64_t nan_payload_differences() { return nan_differences; }

void note_nan_payload_differences(std::int64_t since)
{
    const std::int64_t n = nan_differences - since;
    if (n == 0) return;
    ::testing::Test::RecordProperty("nan_payload_differences", static_cast<int>(n));
    std::printf("note: %lld entries were NaN on both sides with another payload or sign "
                "(QUORVEX_STRICT_NAN=1 lists them)\n",
                static_cast<long long>(n));
}

}  // namespace quorvex::testing
