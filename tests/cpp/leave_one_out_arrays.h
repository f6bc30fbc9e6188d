// Every array bouclen takes besides X and Y, each exactly as large as
// documented and fenced by sentinels, and the comparison of two such sets
// (or of two BoucleArrays) to the bit.
#ifndef QUORVEX_TESTS_LEAVE_ONE_OUT_ARRAYS_H
#define QUORVEX_TESTS_LEAVE_ONE_OUT_ARRAYS_H

#include "quorvex.h"
#include "pls/problem/cv_problem.h"
#include "test_support.h"

#include <string>
#include <utility>
#include <vector>

namespace quorvex::testing {

struct LeaveOneOutArrays {
    LeaveOneOutArrays(int n_, int p_, int q_)
        : n(n_), p(p_), q(q_), wcv(p_), woldcv(p_), dwcv(p_), tcv(n_ - 1), ucv(n_ - 1),
          ccv(q_), yhcv(q_), E(n_ > 0 && q_ > 0 ? Index{n_} * q_ : 0)
    {
    }
    void call(const double* X, const double* Y)
    {
        bouclen(X, Y, &n, &p, &q, wcv.data(), woldcv.data(), dwcv.data(), tcv.data(),
                ucv.data(), ccv.data(), yhcv.data(), E.data());
    }
    void call_threaded(const double* X, const double* Y, int threads)
    {
        bouclenp(X, Y, &n, &p, &q, wcv.data(), woldcv.data(), dwcv.data(), tcv.data(),
                 ucv.data(), ccv.data(), yhcv.data(), E.data(), &threads);
    }
    // The work arrays as the engine takes them.
    quorvex::pls::LastRowFit work()
    {
        return {wcv.data(), woldcv.data(), dwcv.data(), tcv.data(),
                ucv.data(), ccv.data(),    yhcv.data()};
    }
    std::vector<std::pair<const char*, const Guarded*>> named() const
    {
        return {{"wcv", &wcv}, {"woldcv", &woldcv}, {"dwcv", &dwcv}, {"tcv", &tcv},
                {"ucv", &ucv}, {"ccv", &ccv},       {"yhcv", &yhcv}, {"E", &E}};
    }
    int n, p, q;
    Guarded wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv, E;
};

// Every array of `got` against `want`, to the bit, and its guards intact.
template <typename Arrays>
void compare_arrays(const Arrays& want, const Arrays& got, const std::string& label,
                    CaseLog& log)
{
    const auto a = want.named();
    const auto b = got.named();
    for (std::size_t k = 0; k < a.size(); ++k) {
        log.check(same_bits(a[k].second->values(), b[k].second->values()),
                  label + ": " + a[k].first);
        log.check(b[k].second->guards_intact(), label + ": guards of " + a[k].first);
    }
}

}  // namespace quorvex::testing

#endif
