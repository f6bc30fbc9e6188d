// No routine allocates: each of the eleven is called with the process's
// allocator counting, on shapes that reach its blocked paths, and boucle on
// a problem of a realistic size; not one malloc, calloc, realloc or
// operator new may happen inside a call.  The allocator is replaced for the
// whole program (counting_allocator.cpp), so an allocation made through
// another shared library would be seen as well; the first test shows that
// it is.  Under AddressSanitizer, which owns the allocator, the tests skip.
#include "counting_allocator.h"
#include "quorvex.h"
#include "reference_nipals.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEX_ALLOCATOR_REPLACED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEX_ALLOCATOR_REPLACED 0
#endif
#endif
#ifndef QUORVEX_ALLOCATOR_REPLACED
#define QUORVEX_ALLOCATOR_REPLACED 1
#endif

namespace quorvex::testing {
namespace {

class NoAllocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QUORVEX_ALLOCATOR_REPLACED) GTEST_SKIP() << "the sanitizer owns the allocator";
    }
};

// Allocations made inside `call`.
template <class Call>
std::int64_t allocations_in(Call&& call)
{
    start_counting();
    call();
    return stop_counting().allocations;
}

TEST_F(NoAllocation, CounterSeesAllocationsInThisProgramAndInSharedLibraries)
{
    double* volatile p = nullptr;
    EXPECT_EQ(allocations_in([&] { p = new double[16]; }), 1);
    delete[] p;
    // strdup allocates inside the C library.
    char* volatile s = nullptr;
    EXPECT_EQ(allocations_in([&] { s = strdup("inside libc"); }), 1);
    std::free(s);
    void* volatile m = nullptr;
    EXPECT_EQ(allocations_in([&] { m = std::calloc(3, 8); }), 1);
    std::free(m);
}

TEST_F(NoAllocation, KernelsDoNotAllocate)
{
    // Sizes across the 256-row slices and the lane groups, rows left out
    // and not.
    for (int rows : {1, 7, 255, 257, 513, 1000})
        for (int cols : {1, 3, 9, 64}) {
            SCOPED_TRACE(::testing::Message() << rows << " x " << cols);
            const Vec A = uniform_values(Index{rows} * cols, 17);
            const Vec vr = uniform_values(rows, 18), vc = uniform_values(cols, 19);
            Vec out(static_cast<std::size_t>(rows > cols ? rows : cols));
            Vec B = A;
            const int skip = rows / 2;
            EXPECT_EQ(allocations_in([&] {
                          multpps(A.data(), vr.data(), 0.7, rows, cols, out.data());
                      }), 0) << "multpps";
            EXPECT_EQ(allocations_in([&] {
                          multppsc(A.data(), vr.data(), 0.7, rows, cols, out.data());
                      }), 0) << "multppsc";
            for (int s : {-1, skip}) {
                EXPECT_EQ(allocations_in([&] {
                              multpp(A.data(), vr.data(), 0.7, rows, cols, s, out.data());
                          }), 0) << "multpp, skip " << s;
                EXPECT_EQ(allocations_in([&] {
                              multmat(A.data(), vc.data(), rows, cols, s, out.data());
                          }), 0) << "multmat, skip " << s;
                EXPECT_EQ(allocations_in([&] {
                              multmat2(A.data(), vc.data(), 0.7, rows, cols, s, out.data());
                          }), 0) << "multmat2, skip " << s;
            }
            EXPECT_EQ(allocations_in([&] {
                          multsom(A.data(), vr.data(), vc.data(), rows, cols, out.data());
                      }), 0) << "multsom";
            EXPECT_EQ(allocations_in([&] { colSums(A.data(), rows, cols, out.data()); }), 0)
                << "colSums";
            EXPECT_EQ(allocations_in([&] {
                          matmoins(B.data(), vr.data(), vc.data(), rows, cols);
                      }), 0) << "matmoins";
        }
}

TEST_F(NoAllocation, EntryPointsDoNotAllocate)
{
    struct Shape {
        int n, p, q, ncomp;
    };
    // The last: a realistic problem, with a row count past two slices.
    for (const Shape& s : {Shape{1, 2, 1, 1}, Shape{9, 4, 3, 2}, Shape{257, 5, 2, 1},
                           Shape{200, 100, 4, 3}}) {
        SCOPED_TRACE(::testing::Message()
                     << "n " << s.n << ", p " << s.p << ", q " << s.q << ", ncomp " << s.ncomp);
        const Fixture f = make_fixture(s.n, s.p, s.q, 404);
        const int n = s.n, p = s.p, q = s.q, ncomp = s.ncomp;
        const std::size_t m = n > 1 ? n - 1 : 1;
        Vec u(f.Y.begin(), f.Y.begin() + n), wold(p, 1.0), w(p), dw(p), c(q), t(n);
        EXPECT_EQ(allocations_in([&] {
                      boucler(f.X.data(), f.Y.data(), u.data(), wold.data(), &n, &p, &q,
                              w.data(), dw.data(), c.data(), t.data());
                  }), 0) << "boucler";

        Vec wcv(p), woldcv(p), dwcv(p), tcv(m), ucv(m), ccv(q), yhcv(q), E(f.Y.size());
        // boucle below runs bouclen at every size; on its own only the small.
        if (n < 100) {
            EXPECT_EQ(allocations_in([&] {
                      bouclen(f.X.data(), f.Y.data(), &n, &p, &q, wcv.data(), woldcv.data(),
                              dwcv.data(), tcv.data(), ucv.data(), ccv.data(), yhcv.data(),
                              E.data());
                  }), 0) << "bouclen";
        }

        Vec X = f.X, Y = f.Y;
        Vec RSS(static_cast<std::size_t>(q) * (ncomp + 1), 1.0);
        Vec C(static_cast<std::size_t>(q) * ncomp), PRESS(C.size()), Q2(C.size());
        Vec P(static_cast<std::size_t>(p) * ncomp), W(P.size());
        Vec T(static_cast<std::size_t>(n) * ncomp), U(T.size());
        int fitted = -1;
        EXPECT_EQ(allocations_in([&] {
                      fitted = boucle(X.data(), Y.data(), &n, &p, &q, &ncomp, wold.data(),
                                      nullptr, dw.data(), wcv.data(), woldcv.data(),
                                      dwcv.data(), tcv.data(), ucv.data(), ccv.data(),
                                      yhcv.data(), E.data(), RSS.data(), C.data(),
                                      PRESS.data(), Q2.data(), P.data(), W.data(), T.data(),
                                      U.data());
                  }), 0) << "boucle";
        EXPECT_EQ(fitted, ncomp);
    }
}

}  // namespace
}  // namespace quorvex::testing
