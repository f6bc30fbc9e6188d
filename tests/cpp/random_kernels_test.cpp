// The eight kernels against their literal forms on random inputs of every
// kind, byte for byte: the output array with margins, the returned norm, and
// the inputs afterwards.  Shapes: a table crossing the sizes where blocked
// code changes path (vector lanes of 2, 4 and 8, slices of 256 rows) with
// small and empty counts, plus random shapes; left-out rows first, middle,
// last and outside the range.
#include "literal_kernels.h"
#include "quorvex.h"
#include "random_inputs.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <vector>

namespace quorvex::testing {
namespace {

// Lengths along the contiguous direction of the blocked view and the rows of
// the row view: empty, odd and even sizes around every lane width, and the
// sizes around one and two 256-entry slices.
const std::vector<int> kLongSizes = {-1, 0,  1,  2,  3,  4,   5,   7,   8,   9,   15,  16, 17,
                                     31, 33, 63, 64, 65, 127, 255, 256, 257, 511, 512, 513};
// Counts of blocks (blocked view) or columns (row view).
const std::vector<int> kShortSizes = {-1, 0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17};

struct Shape {
    int rows;  // len (blocked view) or nr (row view)
    int cols;  // cnt (blocked view) or nc (row view)
};

std::vector<Shape> shapes(Rng& g)
{
    std::vector<Shape> s;
    for (int r : kLongSizes)
        for (int c : kShortSizes) s.push_back({r, c});
    // Many columns on few rows, and a few large blocks both ways.
    for (int r : {1, 2, 3, 5, 8})
        for (int c : {255, 256, 257, 513}) s.push_back({r, c});
    for (Shape big : {Shape{257, 255}, Shape{513, 65}, Shape{33, 511}, Shape{300, 300},
                      Shape{512, 9}})
        s.push_back(big);
    for (int k = 0; k < 40; ++k) s.push_back({uniform_int(g, 0, 600), uniform_int(g, 0, 80)});
    for (int k = 0; k < 10; ++k) s.push_back({uniform_int(g, 0, 40), uniform_int(g, 0, 600)});
    return s;
}

int extent(int size) { return size > 0 ? size : 0; }
bool removes_row(int skip, int rows) { return skip >= 0 && skip < rows; }

// Left-out rows for `rows` rows: none, first, middle, last, just outside,
// far outside, and one at random.
std::vector<int> skips(int rows, Rng& g)
{
    std::vector<int> s = {-1, 0, rows / 2, rows - 1, rows, INT_MIN, INT_MAX};
    if (rows > 0) s.push_back(uniform_int(g, 0, rows - 1));
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
}

std::string label(const char* kernel, const Shape& s, int skip, Kind kind, double d)
{
    std::ostringstream o;
    o << kernel << "(" << s.rows << " x " << s.cols << ", skip " << skip << ", "
      << kind_name(kind) << ", d " << hex_bits(d) << ")";
    return o.str();
}

// Both calls on their own copies of every array; then every copy compared.
struct Outcome {
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    void check(const ::testing::AssertionResult& r)
    {
        if (result && !r) result = r;
    }
};

const Kind kKinds[] = {Kind::spread, Kind::zeros, Kind::specials};

TEST(RandomKernels, BlockedViewSameBytesAsLiteral)
{
    Rng g(0x5eed0001);
    CaseLog log;
    const std::int64_t nan_before = nan_payload_differences();
    int cases = 0;
    for (const Shape& s : shapes(g))
        for (Kind kind : kKinds) {
            const Index len = extent(s.rows), cnt = extent(s.cols);
            const Vec A = draws(g, len * cnt, kind);
            const Vec v_full = draws(g, len, kind);
            const Vec t = draws(g, len, kind), w = draws(g, cnt, kind);
            const Vec garbage = draws(g, cnt, Kind::spread);
            const double d = draw_divisor(g);
            const Fenced A0(A), v0(v_full), t0(t), w0(w);

            auto unchanged = [&](Outcome& o, const Fenced& Ai, const Fenced& vi) {
                o.check(identical(A0, Ai, "A"));
                o.check(identical(v0, vi, "v"));
            };
            {  // multpps and multppsc
                Fenced Ar(A), vr(v_full), outr(garbage), Al(A), vl(v_full), outl(garbage);
                const double nr = literal::multpps(Ar.data(), vr.data(), d, s.rows, s.cols, outr.data());
                const double nl = multpps(Al.data(), vl.data(), d, s.rows, s.cols, outl.data());
                Outcome o;
                o.check(identical(outr, outl, "out"));
                o.check(identical_scalar(nr, nl, "returned norm"));
                unchanged(o, Al, vl);
                log.check(o.result, label("multpps", s, -1, kind, d));

                Fenced outc(garbage), Ac(A), vc(v_full), outrc(garbage);
                literal::multppsc(Ar.data(), vr.data(), d, s.rows, s.cols, outrc.data());
                multppsc(Ac.data(), vc.data(), d, s.rows, s.cols, outc.data());
                Outcome oc;
                oc.check(identical(outr, outrc, "literal multppsc out against multpps out"));
                oc.check(identical(outrc, outc, "out"));
                unchanged(oc, Ac, vc);
                log.check(oc.result, label("multppsc", s, -1, kind, d));
                cases += 2;
            }
            for (int skip : skips(s.rows, g)) {  // multpp, v packed over the kept rows
                const Vec v(v_full.begin(), v_full.begin() + (removes_row(skip, s.rows) ? len - 1 : len));
                const Fenced vp(v);
                Fenced Ar(A), vr(v), outr(garbage), Al(A), vl(v), outl(garbage);
                const double nr = literal::multpp(Ar.data(), vr.data(), d, s.rows, s.cols, skip, outr.data());
                const double nl = multpp(Al.data(), vl.data(), d, s.rows, s.cols, skip, outl.data());
                Outcome o;
                o.check(identical(outr, outl, "out"));
                o.check(identical_scalar(nr, nl, "returned norm"));
                o.check(identical(A0, Al, "A"));
                o.check(identical(vp, vl, "v"));
                log.check(o.result, label("multpp", s, skip, kind, d));
                ++cases;
            }
            {  // multsom: t along the blocks, w one entry per block
                Fenced Ar(A), tr(t), wr(w), outr(garbage), Al(A), tl(t), wl(w), outl(garbage);
                literal::multsom(Ar.data(), tr.data(), wr.data(), s.rows, s.cols, outr.data());
                multsom(Al.data(), tl.data(), wl.data(), s.rows, s.cols, outl.data());
                Outcome o;
                o.check(identical(outr, outl, "out"));
                o.check(identical(A0, Al, "A"));
                o.check(identical(t0, tl, "t"));
                o.check(identical(w0, wl, "v"));
                log.check(o.result, label("multsom", s, -1, kind, 0.0));
                ++cases;
            }
            {  // colSums
                Fenced Ar(A), outr(garbage), Al(A), outl(garbage);
                literal::colSums(Ar.data(), s.rows, s.cols, outr.data());
                colSums(Al.data(), s.rows, s.cols, outl.data());
                Outcome o;
                o.check(identical(outr, outl, "out"));
                o.check(identical(A0, Al, "A"));
                log.check(o.result, label("colSums", s, -1, kind, 0.0));
                ++cases;
            }
        }
    EXPECT_EQ(log.failures(), 0) << "of " << cases << " cases";
    note_nan_payload_differences(nan_before);
}

TEST(RandomKernels, RowViewSameBytesAsLiteral)
{
    Rng g(0x5eed0002);
    CaseLog log;
    const std::int64_t nan_before = nan_payload_differences();
    int cases = 0;
    std::vector<Shape> all = shapes(g);
    // The row view walks rows inside columns: also many rows by many columns.
    for (int r : {255, 256, 257, 511, 512, 513})
        for (int c : {31, 33}) all.push_back({r, c});
    for (const Shape& s : all)
        for (Kind kind : kKinds) {
            const Index nr = extent(s.rows), nc = extent(s.cols);
            const Vec A = draws(g, nr * nc, kind);
            const Vec v = draws(g, nc, kind), t = draws(g, nr, kind);
            // Room for every row, so that an entry written for the left-out
            // row, or past the kept rows, shows.
            const Vec garbage = draws(g, nr, Kind::spread);
            const double d = draw_divisor(g);
            const Fenced A0(A), v0(v), t0(t);
            for (int skip : skips(s.rows, g)) {
                for (bool divided : {false, true}) {
                    Fenced Ar(A), vr(v), outr(garbage), Al(A), vl(v), outl(garbage);
                    const double nrm =
                        divided ? literal::multmat2(Ar.data(), vr.data(), d, s.rows, s.cols, skip, outr.data())
                                : literal::multmat(Ar.data(), vr.data(), s.rows, s.cols, skip, outr.data());
                    const double nl =
                        divided ? multmat2(Al.data(), vl.data(), d, s.rows, s.cols, skip, outl.data())
                                : multmat(Al.data(), vl.data(), s.rows, s.cols, skip, outl.data());
                    Outcome o;
                    o.check(identical(outr, outl, "out"));
                    o.check(identical_scalar(nrm, nl, "returned norm"));
                    o.check(identical(A0, Al, "A"));
                    o.check(identical(v0, vl, "v"));
                    log.check(o.result, label(divided ? "multmat2" : "multmat", s, skip, kind,
                                              divided ? d : 0.0));
                    ++cases;
                }
            }
            {  // matmoins rewrites A in place
                Fenced Ar(A), tr(t), vr(v), Al(A), tl(t), vl(v);
                literal::matmoins(Ar.data(), tr.data(), vr.data(), s.rows, s.cols);
                matmoins(Al.data(), tl.data(), vl.data(), s.rows, s.cols);
                Outcome o;
                o.check(identical(Ar, Al, "A"));
                o.check(identical(t0, tl, "t"));
                o.check(identical(v0, vl, "v"));
                log.check(o.result, label("matmoins", s, -1, kind, 0.0));
                ++cases;
            }
        }
    EXPECT_EQ(log.failures(), 0) << "of " << cases << " cases";
    note_nan_payload_differences(nan_before);
}

}  // namespace
}  // namespace quorvex::testing
