// One NIPALS component computed pass by pass as the iteration is defined, on
// the literal kernels and with R's power function called directly (so the
// counting host does not see it).  Tests take the number of passes from here
// rather than from the library under test.
#ifndef QUORVEX_TESTS_REFERENCE_NIPALS_H
#define QUORVEX_TESTS_REFERENCE_NIPALS_H

#include "test_support.h"

namespace quorvex::testing {

constexpr int kMaxPasses = 3001;

struct ReferenceComponent {
    int passes = 0;
    double tt = 0.0;
    Vec w, wold, dw, t, c, u;
};

// All rows of X (n x p) and Y (n x q), from the score u and first compared
// with wold; p, q >= 1.  max_passes below the limit gives the state after
// that many passes, as a host that stops the iteration there would find it.
ReferenceComponent reference_component(const Vec& X, const Vec& Y, int n, int p, int q, Vec u,
                                       Vec wold, int max_passes = kMaxPasses);

// Interrupt checks a fit of `passes` passes makes: one per pass that goes on.
inline std::int64_t interrupts_for(int passes) { return passes - 1; }

// Data for a fit: X n x p and Y n x q, column-major, with Y depending on X
// so that the components mean something.
struct Fixture {
    int n, p, q;
    Vec X, Y;
};
Fixture make_fixture(int n, int p, int q, std::uint64_t seed);

// X (n x p) and Y (n x q) without row i.
Fixture without_row(const Fixture& f, int i);

}  // namespace quorvex::testing

#endif
