// multsom, colSums and matmoins against their literal definitions, bit for
// bit, including the empty and negative sizes.
#include "literal_kernels.h"
#include "quorvex.h"
#include "test_support.h"

#include <sstream>

namespace quorvex::testing {
namespace {

// Each length meets each count, which makes 8 x 11 = 88 size pairs.
const std::vector<int> kLens = {-2, 0, 1, 2, 3, 7, 256, 300};
const std::vector<int> kCounts = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

std::string label(const char* kernel, int a, int b)
{
    std::ostringstream s;
    s << kernel << "(" << a << ", " << b << ")";
    return s.str();
}

// The literal kernel fills expected and the library kernel a guarded buffer of the same size; the
// log collects mismatches with their sizes, so one bad pair does not hide the next.
TEST(ResidualKernels, MultsomAndColSumsMatchLiteralDefinition)
{
    CaseLog log;
    std::uint64_t seed = 200;
    for (int len : kLens)
        for (int cnt : kCounts) {
            ++seed;
            // Sizes are clamped for allocation only. The kernels receive the raw len and cnt, so a
            // length of -2 really reaches them.
            const Index rows = len > 0 ? len : 0, cols = cnt > 0 ? cnt : 0;
            const Vec A = spread_values(rows * cols, seed);
            const Vec t = spread_values(rows, seed + 1);
            const Vec v = spread_values(cols, seed + 2);

            Vec expected(static_cast<std::size_t>(cols));
            literal::multsom(A.data(), t.data(), v.data(), len, cnt, expected.data());
            Guarded out(cols);
            multsom(A.data(), t.data(), v.data(), len, cnt, out.data());
            log.check(same_bits(expected, out.values()), label("multsom", len, cnt));
            log.check(out.guards_intact(), label("multsom guards", len, cnt));

            // This overwrites expected, so the multsom comparison has to be finished by now.
            literal::colSums(A.data(), len, cnt, expected.data());
            Guarded sums(cols);
            colSums(A.data(), len, cnt, sums.data());
            log.check(same_bits(expected, sums.values()), label("colSums", len, cnt));
            log.check(sums.guards_intact(), label("colSums guards", len, cnt));

            // Drawing A again from the same seed shows whether a kernel wrote to its input.
            if (A != spread_values(rows * cols, seed))
                log.check(::testing::AssertionFailure() << "A changed", label("inputs", len, cnt));
        }
    EXPECT_EQ(log.failures(), 0);
}

// With t or v at zero the product taken from each entry of A is zero, so the residual is A itself
// and the result must equal the plain sum of squares to the bit. Each vector is zeroed in turn
// while the other keeps ordinary values.
TEST(ResidualKernels, MultsomWithoutRankOneTermIsSumOfSquares)
{
    const int len = 300, cnt = 5;
    const Vec A = spread_values(len * cnt, 31);
    Vec squares(cnt);
    for (Index r = 0; r < cnt; ++r) {
        double s = 0.0;
        for (Index k = 0; k < len; ++k) s = s + A[r * len + k] * A[r * len + k];
        squares[r] = s;
    }
    const Vec zeros_t(len, 0.0), zeros_v(cnt, 0.0);
    const Vec t = spread_values(len, 32), v = spread_values(cnt, 33);
    Vec out(cnt);
    multsom(A.data(), zeros_t.data(), v.data(), len, cnt, out.data());
    EXPECT_TRUE(same_bits(squares, out)) << "t = 0";
    multsom(A.data(), t.data(), zeros_v.data(), len, cnt, out.data());
    EXPECT_TRUE(same_bits(squares, out)) << "v = 0";
}

// The kernel overwrites its matrix, so the literal and the library version each work on their own
// copy of start. Comparing the full buffers also covers the empty sizes, where nothing may change.
TEST(ResidualKernels, MatmoinsMatchesLiteralDefinitionInPlace)
{
    CaseLog log;
    std::uint64_t seed = 700;
    for (int nr : {-1, 0, 1, 2, 3, 5, 257})
        for (int nc : {-2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
            ++seed;
            const Index rows = nr > 0 ? nr : 0, cols = nc > 0 ? nc : 0;
            const Vec t = spread_values(rows, seed + 1);
            const Vec v = spread_values(cols, seed + 2);
            // An empty dimension still gets a few entries in place, which
            // must come back as they were.
            const Index entries = rows * cols > 0 ? rows * cols : 3;
            const Vec start = spread_values(entries, seed);

            Vec expected = start;
            literal::matmoins(expected.data(), t.data(), v.data(), nr, nc);
            Guarded A(start);
            matmoins(A.data(), t.data(), v.data(), nr, nc);
            log.check(same_bits(expected, A.values()), label("matmoins", nr, nc));
            log.check(A.guards_intact(), label("matmoins guards", nr, nc));
        }
    EXPECT_EQ(log.failures(), 0);
}

}  // namespace
}  // namespace quorvex::testing
