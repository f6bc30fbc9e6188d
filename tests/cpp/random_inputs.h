// Inputs for the randomized same-bits comparisons: values of several kinds
// (spread magnitudes, zeros of both signs, NaNs with their own payloads and
// signs, infinities), divisors that include the degenerate ones, and arrays
// with fenced margins that are compared byte for byte, margins included.
#ifndef QUORVEX_TESTS_RANDOM_INPUTS_H
#define QUORVEX_TESTS_RANDOM_INPUTS_H

#include "test_support.h"

#include <random>
#include <string>

namespace quorvex::testing {

using Rng = std::mt19937_64;

enum class Kind {
    spread,     // non-zero, signs and exponents mixed: any reordering shows
    zeros,      // spread with many +0.0 and -0.0: a sum not started from +0.0 shows
    specials,   // spread with a few NaN (two payloads, both signs), +-Inf, +-0.0
    one_special,  // for whole fits: spread data with a single special entry
};
const char* kind_name(Kind k);

// One value of the kind; `specials` draws a special about once in `rate`.
double draw(Rng& g, Kind k, int rate = 40);
Vec draws(Rng& g, Index count, Kind k, int rate = 40);
// A divisor: spread most of the time, else +-0.0, +-Inf, NaN or a subnormal.
double draw_divisor(Rng& g);

// A uniform int in [lo, hi].
int uniform_int(Rng& g, int lo, int hi);

// An array with margins on both sides, every byte of which takes part in
// the comparison, so stray writes count as differences.
class Fenced {
public:
    static constexpr Index kMargin = 4;

    explicit Fenced(const Vec& initial);
    double* data() { return buffer_.data() + kMargin; }
    const double* data() const { return buffer_.data() + kMargin; }
    Index size() const { return static_cast<Index>(buffer_.size()) - 2 * kMargin; }

    const Vec& buffer() const { return buffer_; }

private:
    Vec buffer_;
};

// Byte-for-byte equality of two fenced arrays; a difference is reported with
// its index (negative or past the end: a margin) and both values' bits.
//
// One difference is let through, and counted instead: two NaNs that differ
// only in payload or sign.  When two NaN operands meet (say two NaN terms of
// one sum), x86 keeps the first operand's NaN, and the compiler orders the
// operands of + and * as it likes: GCC writes s + t as s + t at -O0 and as
// t + s at -O2.  Which payload survives is therefore not fixed by the code,
// only that the result is NaN.  With QUORVEX_STRICT_NAN=1 in the environment
// such differences fail as well.
::testing::AssertionResult identical(const Fenced& expected, const Fenced& actual,
                                     const std::string& name);
::testing::AssertionResult identical_scalar(double expected, double actual,
                                            const std::string& name);

// NaN-for-NaN differences let through since the start of the program.
std::int64_t nan_payload_differences();
// Prints that count, if any, as a note under the current test.
void note_nan_payload_differences(std::int64_t since);

}  // namespace quorvex::testing

#endif
