// The five projection kernels against their literal definitions, bit for
// bit, over sizes that cross the library's internal blocking (groups of four
// outputs, slices of 256 rows) and every kind of left-out row.
#include "literal_kernels.h"
#include "quorvex.h"
#include "test_support.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

namespace quorvex::testing {
namespace {

bool removes_row(int skip, int rows) { return skip >= 0 && skip < rows; }

// Left-out rows worth trying for a matrix of `rows` rows: none (-1 and other
// values outside the range), first, second, middle, last two, and the rows
// around the 256-row slice edges.
std::vector<int> skips_for(int rows)
{
    std::set<int> s = {-1, -7, INT_MIN, INT_MAX, 0, 1, rows / 2, rows - 2, rows - 1, rows,
                       rows + 1, rows + 100};
    for (int edge : {255, 256, 257, 511, 512})
        if (edge < rows) s.insert(edge);
    return {s.begin(), s.end()};
}

const std::vector<int> kLens = {-3, 0, 1, 2, 3, 5, 8, 255, 256, 257, 300, 513};
const std::vector<int> kCounts = {-2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13};

std::string label(const char* kernel, int a, int b, int skip)
{
    std::ostringstream s;
    s << kernel << "(" << a << ", " << b << ", skip " << skip << ")";
    return s.str();
}

enum class Blocked { multpps, multppsc, multpp };

// Runs one blocked kernel and checks it against the literal form: the same
// output bits, the same returned norm, nothing written outside out[0, cnt),
// inputs unchanged.
::testing::AssertionResult check_blocked(Blocked kernel, int len, int cnt, int skip,
                                         std::uint64_t seed)
{
    const Index rows = len > 0 ? len : 0;
    const Index cols = cnt > 0 ? cnt : 0;
    const Vec A = spread_values(rows * cols, seed);
    const Vec v = spread_values(removes_row(skip, len) ? rows - 1 : rows, seed + 7);
    const double d = spread_values(1, seed + 9)[0];
    const Vec A_before = A, v_before = v;

    Vec expected(static_cast<std::size_t>(cols));
    const double expected_norm =
        kernel == Blocked::multpp
            ? literal::multpp(A.data(), v.data(), d, len, cnt, skip, expected.data())
            : literal::multpps(A.data(), v.data(), d, len, cnt, expected.data());

    Guarded out(cols);
    double norm = 0.0;
    switch (kernel) {
    case Blocked::multpps: norm = multpps(A.data(), v.data(), d, len, cnt, out.data()); break;
    case Blocked::multppsc: multppsc(A.data(), v.data(), d, len, cnt, out.data()); break;
    case Blocked::multpp: norm = multpp(A.data(), v.data(), d, len, cnt, skip, out.data()); break;
    }

    if (auto r = same_bits(expected, out.values()); !r) return r << " (out)";
    if (kernel != Blocked::multppsc) {
        if (auto r = same_bits_scalar(expected_norm, norm); !r) return r << " (returned norm)";
    }
    if (auto r = out.guards_intact(); !r) return r;
    if (A != A_before || v != v_before) return ::testing::AssertionFailure() << "input changed";
    return ::testing::AssertionSuccess();
}

TEST(BlockedKernels, MatchLiteralDefinitionBitForBit)
{
    CaseLog log;
    std::uint64_t seed = 1000;
    for (int len : kLens)
        for (int cnt : kCounts) {
            ++seed;
            log.check(check_blocked(Blocked::multpps, len, cnt, -1, seed),
                      label("multpps", len, cnt, -1));
            log.check(check_blocked(Blocked::multppsc, len, cnt, -1, seed),
                      label("multppsc", len, cnt, -1));
            for (int skip : skips_for(len))
                log.check(check_blocked(Blocked::multpp, len, cnt, skip, seed),
                          label("multpp", len, cnt, skip));
        }
    EXPECT_EQ(log.failures(), 0);
}

enum class Row { multmat, multmat2 };

::testing::AssertionResult check_row(Row kernel, int nr, int nc, int skip, std::uint64_t seed)
{
    const Index rows = nr > 0 ? nr : 0;
    const Index cols = nc > 0 ? nc : 0;
    const Vec A = spread_values(rows * cols, seed);
    const Vec v = spread_values(cols, seed + 3);
    const double d = spread_values(1, seed + 5)[0];
    const Vec A_before = A, v_before = v;
    const Index kept = removes_row(skip, nr) ? rows - 1 : rows;

    Vec expected(static_cast<std::size_t>(kept));
    const double expected_norm =
        kernel == Row::multmat
            ? literal::multmat(A.data(), v.data(), nr, nc, skip, expected.data())
            : literal::multmat2(A.data(), v.data(), d, nr, nc, skip, expected.data());

    // Room for every row, so that writing the left-out row's entry shows.
    Guarded out(rows);
    const double norm = kernel == Row::multmat
                            ? multmat(A.data(), v.data(), nr, nc, skip, out.data())
                            : multmat2(A.data(), v.data(), d, nr, nc, skip, out.data());

    if (auto r = same_bits(expected.data(), out.data(), kept); !r) return r << " (out)";
    if (auto r = same_bits_scalar(expected_norm, norm); !r) return r << " (returned norm)";
    if (auto r = out.sentinel_from(kept); !r) return r;
    if (A != A_before || v != v_before) return ::testing::AssertionFailure() << "input changed";
    return ::testing::AssertionSuccess();
}

TEST(RowKernels, MatchLiteralDefinitionBitForBit)
{
    CaseLog log;
    std::uint64_t seed = 5000;
    for (int nr : {-2, 0, 1, 2, 3, 4, 5, 7, 9, 257, 300, 513})
        for (int nc : {-3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 64}) {
            ++seed;
            for (int skip : skips_for(nr)) {
                log.check(check_row(Row::multmat, nr, nc, skip, seed),
                          label("multmat", nr, nc, skip));
                log.check(check_row(Row::multmat2, nr, nc, skip, seed),
                          label("multmat2", nr, nc, skip));
            }
        }
    EXPECT_EQ(log.failures(), 0);
}

// The tables above only have teeth if the data tells summation orders apart:
// on it, a reversed sum or a sum divided afterwards must give other bits.
TEST(KernelFixture, DistinguishesOrderAndPlaceOfDivision)
{
    const int len = 513, cnt = 9;
    const Vec A = spread_values(Index{len} * cnt, 77);
    const Vec v = spread_values(len, 78);
    const double d = spread_values(1, 79)[0];
    Vec literal_out(cnt);
    literal::multpps(A.data(), v.data(), d, len, cnt, literal_out.data());
    int reversed_differs = 0, divided_after_differs = 0;
    for (Index r = 0; r < cnt; ++r) {
        double backwards = 0.0, undivided = 0.0;
        for (Index k = len - 1; k >= 0; --k) backwards = backwards + (v[k] / d) * A[r * len + k];
        for (Index k = 0; k < len; ++k) undivided = undivided + v[k] * A[r * len + k];
        reversed_differs += !same_bits(literal_out[r], backwards);
        divided_after_differs += !same_bits(literal_out[r], undivided / d);
    }
    EXPECT_GT(reversed_differs, 0);
    EXPECT_GT(divided_after_differs, 0);
}

TEST(RowKernels, LeftOutRowIsPackedOut)
{
    // Row j of A holds 10 + j in its only column, so each output names its row.
    const Vec A = {10.0, 11.0, 12.0, 13.0};
    const Vec v = {1.0};
    Guarded out(4);
    const double norm = multmat(A.data(), v.data(), 4, 1, 2, out.data());
    EXPECT_TRUE(same_bits({10.0, 11.0, 13.0}, Vec(out.data(), out.data() + 3)));
    EXPECT_TRUE(out.sentinel_from(3)) << "out[3] must stay as it was";
    EXPECT_EQ(norm, 100.0 + 121.0 + 169.0);

    Guarded out2(4);
    const double d = 2.0;
    multmat2(A.data(), v.data(), d, 4, 1, 0, out2.data());
    EXPECT_TRUE(same_bits({5.5, 6.0, 6.5}, Vec(out2.data(), out2.data() + 3)));
    EXPECT_TRUE(out2.sentinel_from(3));
}

TEST(BlockedKernels, PackedVectorPairsWithKeptRows)
{
    // One column of three rows; row 1 left out, so v[0] goes with row 0 and
    // v[1] with row 2.
    const Vec A = {1.0, 100.0, 10.0, 2.0, 200.0, 20.0};
    const Vec v = {2.0, 3.0};
    Guarded out(2);
    const double norm = multpp(A.data(), v.data(), 1.0, 3, 2, 1, out.data());
    EXPECT_TRUE(same_bits({32.0, 64.0}, out.values()));
    EXPECT_EQ(norm, 32.0 * 32.0 + 64.0 * 64.0);
    EXPECT_TRUE(out.guards_intact());
}

TEST(BlockedKernels, SingleRowLeftOutGivesZeros)
{
    const Vec A = {3.0, -4.0, 5.0};
    Guarded out(3);
    // len = 1, skip = 0: no row remains and v has no entries at all.
    const double norm = multpp(A.data(), nullptr, 2.0, 1, 3, 0, out.data());
    EXPECT_TRUE(same_bits_scalar(0.0, norm));
    for (Index r = 0; r < 3; ++r) EXPECT_TRUE(same_bits_scalar(0.0, out[r])) << "out[" << r << "]";
    EXPECT_TRUE(out.guards_intact());
}

TEST(ProjectionKernels, ZeroDivisorIsDividedAllTheSame)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Matrix entries non-zero, zero, negative, zero; one row so each output
    // has a single term (v / 0) * A.
    const Vec A = {2.0, 0.0, -3.0, 0.0};
    struct Case {
        double v;
        Vec out;
    };
    for (const Case& c : {Case{5.0, {inf, nan, -inf, nan}}, Case{-5.0, {-inf, nan, inf, nan}},
                          Case{0.0, {nan, nan, nan, nan}}}) {
        SCOPED_TRACE("v = " + std::to_string(c.v));
        Guarded out(4);
        const double norm = multpps(A.data(), &c.v, 0.0, 1, 4, out.data());
        EXPECT_TRUE(same_bits(c.out, out.values()));
        EXPECT_TRUE(std::isnan(norm)) << "an infinite and a NaN square sum to NaN";

        Guarded out_pp(4);
        multpp(A.data(), &c.v, 0.0, 1, 4, -1, out_pp.data());
        EXPECT_TRUE(same_bits(c.out, out_pp.values()));

        // The same pattern from the row view: a 4 x 1 matrix times v / 0.
        Guarded out_mat(4);
        multmat2(A.data(), &c.v, 0.0, 4, 1, -1, out_mat.data());
        EXPECT_TRUE(same_bits(c.out, out_mat.values()));
    }
}

TEST(ProjectionKernels, ZeroDivisorOverManyTermsMatchesLiteral)
{
    // Zeros mixed into A and v, divisor 0: infinities of both signs and NaN
    // meet inside the sums; every kernel must carry them the defined way.
    Vec A = spread_values(300 * 6, 91);
    Vec v = spread_values(300, 92);
    for (Index i = 0; i < static_cast<Index>(A.size()); i += 7) A[i] = 0.0;
    for (Index k = 0; k < 300; k += 11) v[k] = 0.0;
    Vec expected(6), got(6);
    literal::multpps(A.data(), v.data(), 0.0, 300, 6, expected.data());
    multpps(A.data(), v.data(), 0.0, 300, 6, got.data());
    EXPECT_TRUE(same_bits(expected, got));
    Vec expected_rows(300), got_rows(300);
    const Vec w = spread_values(6, 93);
    literal::multmat2(A.data(), w.data(), 0.0, 300, 6, 150, expected_rows.data());
    multmat2(A.data(), w.data(), 0.0, 300, 6, 150, got_rows.data());
    EXPECT_TRUE(same_bits(expected_rows, got_rows));
}

}  // namespace
}  // namespace quorvex::testing
