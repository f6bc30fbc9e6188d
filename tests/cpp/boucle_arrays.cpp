/*
 * Sizes a fixture's arrays for boucle, passes them to its plain or threaded form, and lets a test
 * check them afterwards. The constructor copies X and Y and fills only the first RSS column, so
 * either call deflates the object's own copies and leaves the fixture as it was. A test builds the
 * object, calls once, then reads the arrays and asks whether their guards still hold.
 */
#include "boucle_arrays.h"

#include "quorvex.h"

namespace quorvex::testing {
namespace {

// Zero or negative factors give an empty array, not a negative size: q = 2 with ncomp = -1 gives
// none.
Index count(Index a, Index b) { return a > 0 && b > 0 ? a * b : 0; }

}  // namespace

BoucleArrays::BoucleArrays(const Fixture& f, int ncomp_, const Vec& rss_before_first)
    : n(f.n), p(f.p), q(f.q), ncomp(ncomp_), X(f.X), Y(f.Y), wold(p), dw(p), wcv(p),
      woldcv(p), dwcv(p), tcv(n - 1), ucv(n - 1), ccv(q), yhcv(q), E(count(n, q)),
      RSS(count(q, Index{ncomp_} + 1)), C(count(q, ncomp_)), PRESS(count(q, ncomp_)),
      Q2(count(q, ncomp_)), P(count(p, ncomp_)), W(count(p, ncomp_)), T(count(n, ncomp_)),
      U(count(n, ncomp_))
{
    // The size test matters when ncomp is negative: RSS is then empty although q values were
    // passed in.
    for (Index l = 0; l < q && l < RSS.size(); ++l) RSS.data()[l] = rss_before_first[l];
}

int BoucleArrays::call()
{
    return boucle(X.data(), Y.data(), &n, &p, &q, &ncomp, wold.data(), nullptr, dw.data(),
                  wcv.data(), woldcv.data(), dwcv.data(), tcv.data(), ucv.data(), ccv.data(),
                  yhcv.data(), E.data(), RSS.data(), C.data(), PRESS.data(), Q2.data(),
                  P.data(), W.data(), T.data(), U.data());
}

int BoucleArrays::call_threaded(int threads)
{
    return bouclep(X.data(), Y.data(), &n, &p, &q, &ncomp, wold.data(), nullptr, dw.data(),
                   wcv.data(), woldcv.data(), dwcv.data(), tcv.data(), ucv.data(), ccv.data(),
                   yhcv.data(), E.data(), RSS.data(), C.data(), PRESS.data(), Q2.data(),
                   P.data(), W.data(), T.data(), U.data(), &threads);
}

std::vector<std::pair<const char*, const Guarded*>> BoucleArrays::named() const
{
    return {{"X", &X},         {"Y", &Y},       {"wold", &wold}, {"dw", &dw},
            {"wcv", &wcv},     {"woldcv", &woldcv}, {"dwcv", &dwcv}, {"tcv", &tcv},
            {"ucv", &ucv},     {"ccv", &ccv},   {"yhcv", &yhcv}, {"E", &E},
            {"RSS", &RSS},     {"C", &C},       {"PRESS", &PRESS}, {"Q2", &Q2},
            {"P", &P},         {"W", &W},       {"T", &T},       {"U", &U}};
}

::testing::AssertionResult BoucleArrays::guards_intact() const
{
    const std::pair<const char*, const Guarded*> all[] = {
        {"X", &X},       {"Y", &Y},         {"wold", &wold}, {"dw", &dw},       {"wcv", &wcv},
        {"woldcv", &woldcv}, {"dwcv", &dwcv}, {"tcv", &tcv}, {"ucv", &ucv},     {"ccv", &ccv},
        {"yhcv", &yhcv}, {"E", &E},         {"RSS", &RSS},   {"C", &C},         {"PRESS", &PRESS},
        {"Q2", &Q2},     {"P", &P},         {"W", &W},       {"T", &T},         {"U", &U}};
    // Stops at the first array whose guards are broken and adds its name to the failure.
    for (const auto& [name, array] : all)
        if (auto r = array->guards_intact(); !r) return r << " in " << name;
    return ::testing::AssertionSuccess();
}

Vec BoucleArrays::column_of(const Guarded& m, Index rows, Index h)
{
    // Columns lie one after another: with 5 rows, column 2 is entries 10 to 14.
    return Vec(m.data() + h * rows, m.data() + (h + 1) * rows);
}

}  // namespace quorvex::testing
