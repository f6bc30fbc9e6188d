// Every array boucle takes, each exactly as large as documented and fenced
// by sentinels, so a call can be checked for stray writes afterwards.
#ifndef QUORVEX_TESTS_BOUCLE_ARRAYS_H
#define QUORVEX_TESTS_BOUCLE_ARRAYS_H

#include "reference_nipals.h"
#include "test_support.h"

#include <utility>
#include <vector>

namespace quorvex::testing {

struct BoucleArrays {
    BoucleArrays(const Fixture& f, int ncomp, const Vec& rss_before_first);

    int n, p, q, ncomp;
    Guarded X, Y;
    Guarded wold, dw, wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv, E;
    Guarded RSS, C, PRESS, Q2, P, W, T, U;

    int call();
    // The same through the threaded form.
    int call_threaded(int threads);
    // Every array, named, for comparisons.
    std::vector<std::pair<const char*, const Guarded*>> named() const;
    // No array was written outside its entries.
    ::testing::AssertionResult guards_intact() const;
    // Column h (from 0) of an output with `rows` rows.
    static Vec column_of(const Guarded& m, Index rows, Index h);
};

}  // namespace quorvex::testing

#endif
