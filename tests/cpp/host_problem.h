// A problem as the host's arguments give it, in the order the entry
// points take them, for the tests that call the engine beneath them.
#ifndef QUORVEX_TESTING_HOST_PROBLEM_H
#define QUORVEX_TESTING_HOST_PROBLEM_H

#include "pls/problem/problem.h"

namespace quorvex::testing {

template <typename Data>
pls::BasicProblem<Data> host_problem(Data* X, Data* Y, int n, int p, int q, int ncomp, int nseg,
                                     const int* segstart, const int* segrows, int center,
                                     int scaled, const double* xfac)
{
    return pls::problem_from(pls::HostArguments<Data>{X, Y, n, p, q, ncomp, nseg, segstart,
                                                      segrows, center, scaled, xfac});
}

}  // namespace quorvex::testing

#endif
