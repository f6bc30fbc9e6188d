// bouclemf and bouclem against a literal reading of their arithmetic in
// quorvex.h (written here with an explicit mask and index lists), against
// bouclef on complete data, each left-out model against bouclemf on an
// explicitly reduced and prepared copy, and the same bits on any threads.
#include "host/standin_pow.h"
#include "host_fixture.h"
#include "quorvex.h"
#include "test_support.h"

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <limits>
#include <vector>

namespace quorvex::testing {
namespace {

// Builds matrices with NaN for missing cells and checks the fits on them bit for bit. literal_fit
// recomputes a fit from by_columns and by_rows, which list the present cells afresh at each call,
// while library_fit and library_models wrap the calls under test and return their outputs.
// Left-out models are checked by centring and scaling the remaining rows by hand, fitting them
// with library_fit and carrying the left-out rows through the resulting components. The interrupt
// tests rely on counters the host shares between calls, so they reset it before each run they
// count or stop.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both matrices are stored by columns: cell (i, j) of X is X[i + j*n], and NaN marks a missing
// cell. The fits rely on these sizes matching the lengths of X and Y.
struct Data {
    int n, p, q;
    Vec X, Y;
};

// Values with every `gap`-th cell of X and `ygap`-th of Y missing (0: none).
Data holed(int n, int p, int q, int gap, int ygap, std::uint64_t seed)
{
    Data d{n, p, q, uniform_values(Index{n} * p, seed), uniform_values(Index{n} * q, seed + 1)};
    // The step runs through the columns laid end to end, so holes usually shift from one column to
    // the next: with n = 23 and gap 7, cells 3, 10 and 17 fall in column 0 and cell 24 is row 1 of
    // column 1. When gap divides n, the same rows are hit in each column.
    if (gap > 0)
        for (Index e = 3; e < Index{n} * p; e += gap) d.X[e] = kNaN;
    if (ygap > 0)
        for (Index e = 5; e < Index{n} * q; e += ygap) d.Y[e] = kNaN;
    return d;
}

// ---- The literal fit ---------------------------------------------------------

struct Literal {
    // Components are appended one after another, so component h of W starts at h*p, of T at h*m
    // and of RSS at h*q. RSS has no block for the state before the first component.
    Vec W, T, P, C, U, RSS;
    std::vector<int> start, passes;
};

bool here(double v) { return !std::isnan(v); }

// For each column: the rows with a cell present.
std::vector<std::vector<int>> present_rows(const Vec& A, int m, int cols)
{
    // Row numbers go in ascending, which fixes the order of the sums built on these lists; adding
    // the same terms in another order could change the last bits.
    std::vector<std::vector<int>> out(cols);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < m; ++i)
            if (here(A[i + Index{j} * m])) out[j].push_back(i);
    return out;
}

std::vector<std::vector<int>> present_cols(const Vec& A, int m, int cols)
{
    std::vector<std::vector<int>> out(m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < cols; ++j)
            if (here(A[i + Index{j} * m])) out[i].push_back(j);
    return out;
}

// Regresses each column of A on v over the rows where that column has a cell: the sum of v*A
// divided by the sum of v*v. With v = (1, 2, 3) and the middle cell missing, the divisor is 1 + 9
// = 10, not 14.
Vec by_columns(const Vec& A, int m, int cols, const Vec& v)
{
    const auto rows = present_rows(A, m, cols);
    Vec out(cols);
    for (int j = 0; j < cols; ++j) {
        double b = 0.0;
        for (int i : rows[j]) b = b + v[i] * v[i];
        double s = 0.0;
        // A complete column divides every weight before multiplying, while a column with holes
        // divides the finished sum once. The two agree in exact arithmetic but round differently,
        // so merging them would break the bit comparisons.
        if (static_cast<int>(rows[j].size()) == m) {
            for (int i : rows[j]) s = s + (v[i] / b) * A[i + Index{j} * m];
        } else {
            for (int i : rows[j]) s = s + v[i] * A[i + Index{j} * m];
            // A column without a present cell gives 0; dividing here would be 0/0 and put a NaN
            // into the result.
            if (!rows[j].empty()) s = s / b;
        }
        out[j] = s;
    }
    return out;
}

// The counterpart of by_columns along the rows. `divided` matters just for complete rows: scores
// of X skip the division because w has been scaled to unit length, while scores of Y divide by
// c'c. A row with holes is divided by the squares of its own present entries in both cases, so w =
// (0.6, 0.8) with the second cell missing gives 0.6*a/0.36.
Vec by_rows(const Vec& A, int m, int cols, const Vec& v, bool divided)
{
    const auto present = present_cols(A, m, cols);
    double vv = 0.0;
    for (int j = 0; j < cols; ++j) vv = vv + v[j] * v[j];
    Vec out(m);
    for (int i = 0; i < m; ++i) {
        double s = 0.0;
        if (static_cast<int>(present[i].size()) == cols) {
            for (int j = 0; j < cols; ++j)
                s = s + (divided ? (v[j] / vv) * A[i + Index{j} * m] : A[i + Index{j} * m] * v[j]);
        } else {
            double a = 0.0;
            for (int j : present[i]) a = a + v[j] * v[j];
            for (int j : present[i]) s = s + A[i + Index{j} * m] * v[j];
            // A row with no present cell scores 0 and so adds nothing to later sums over the rows.
            if (!present[i].empty()) s = s / a;
        }
        out[i] = s;
    }
    return out;
}

// X and Y come by value because each component deflates them in place; the caller's data stay as
// they were.
Literal literal_fit(Vec X, Vec Y, int m, int p, int q, int ncomp)
{
    Literal L;
    for (int h = 0; h < ncomp; ++h) {
        int first = -1;
        // The starting column is the first one of Y with a present cell other than zero. The inner
        // break leaves the row loop, and the test on `first` then ends the column loop.
        for (int r = 0; r < q && first < 0; ++r)
            for (int i = 0; i < m; ++i)
                if (here(Y[i + Index{r} * m]) && Y[i + Index{r} * m] != 0.0) {
                    first = r;
                    break;
                }
        L.start.push_back(first);
        // With nothing left in Y the fit ends early: start has a final -1 while passes and the
        // other outputs stop at the previous component, so callers must check the length of
        // passes.
        if (first < 0) break;
        // wold starts at ones, so the first pass measures its change against that vector. Missing
        // cells of the starting column enter u as 0, since a NaN there would spread through the
        // sums into w.
        Vec u(m), w, t, c, wold(p, 1.0);
        for (int i = 0; i < m; ++i) u[i] = here(Y[i + Index{first} * m]) ? Y[i + Index{first} * m] : 0.0;
        int pass = 0;
        for (;;) {
            ++pass;
            w = by_columns(X, m, p, u);
            double nw = 0.0;
            for (double x : w) nw = nw + x * x;
            // The norm uses the host's power function instead of a square root: a difference in
            // its last bit would pass into every weight and from there into the rest of the fit.
            const double norm = quorvex::host::r_style_pow(nw, 0.5);
            for (double& x : w) x = x / norm;
            t = by_rows(X, m, p, w, false);
            c = by_columns(Y, m, q, t);
            // u is renewed before the convergence test, so the stored u belongs to the same pass
            // as the stored w, t and c.
            u = by_rows(Y, m, q, c, true);
            double delta = 0.0;
            for (int j = 0; j < p; ++j) {
                const double e = w[j] - wold[j];
                delta = delta + e * e;
                wold[j] = w[j];
            }
            // NaN compares false with the tolerance, so it needs its own test or an overflowed fit
            // would run on to the limit. The counter is tested after the pass, which allows 3001
            // passes at most.
            if (delta < 1e-12 || std::isnan(delta) || pass > 3000) break;
        }
        // Loadings come from the final t and from X as it stood during the passes, so this must
        // precede the deflation below.
        const Vec pl = by_columns(X, m, p, t);
        L.passes.push_back(pass);
        L.W.insert(L.W.end(), w.begin(), w.end());
        L.T.insert(L.T.end(), t.begin(), t.end());
        L.P.insert(L.P.end(), pl.begin(), pl.end());
        L.C.insert(L.C.end(), c.begin(), c.end());
        L.U.insert(L.U.end(), u.begin(), u.end());
        for (int r = 0; r < q; ++r) {
            double s = 0.0;
            for (int i = 0; i < m; ++i) {
                // Y is not deflated yet, so the residual is formed here; its square is summed over
                // present cells, as one NaN would spoil the whole column's total.
                const double y = Y[i + Index{r} * m];
                if (here(y)) s = s + (y - t[i] * c[r]) * (y - t[i] * c[r]);
            }
            L.RSS.push_back(s);
        }
        // NaN minus a number is NaN, so missing cells need no special case and the next component
        // finds the same pattern of holes.
        for (int j = 0; j < p; ++j)
            for (int i = 0; i < m; ++i) X[i + Index{j} * m] = X[i + Index{j} * m] - t[i] * pl[j];
        for (int r = 0; r < q; ++r)
            for (int i = 0; i < m; ++i) Y[i + Index{r} * m] = Y[i + Index{r} * m] - t[i] * c[r];
    }
    return L;
}

// ---- The library ----------------------------------------------------------------

struct Fit {
    // X and Y start as copies of the data and hold the deflated matrices after the call. RSS has
    // ncomp + 1 blocks of q values, the first one preceding component 1.
    Vec X, Y, RSS, C, P, W, T, U;
    std::vector<int> start, passes, status;
};

Fit library_fit(const Data& d, int ncomp)
{
    // The members are filled by position, so this list must keep the order of the fields in Fit.
    Fit f{d.X, d.Y, Vec(Index{d.q} * (ncomp + 1)), Vec(Index{d.q} * ncomp), Vec(Index{d.p} * ncomp),
          Vec(Index{d.p} * ncomp), Vec(Index{d.n} * ncomp), Vec(Index{d.n} * ncomp),
          std::vector<int>(ncomp), std::vector<int>(ncomp), std::vector<int>(ncomp)};
    bouclemf(f.X.data(), f.Y.data(), &d.n, &d.p, &d.q, &ncomp, f.RSS.data(), f.C.data(),
             f.P.data(), f.W.data(), f.T.data(), f.U.data(), f.start.data(), f.passes.data(),
             f.status.data());
    return f;
}

class MissingCells : public CountedHost {};

TEST_F(MissingCells, FitOnAllRowsIsTheLiteralFit)
{
    const struct {
        // In the last case the gap 4 divides the 12 rows, so rows 3, 7 and 11 have no cell of X at
        // all and exercise the zero score of by_rows. Its 3 components also use up all 3 columns.
        int n, p, q, gap, ygap;
    } cases[] = {{23, 9, 3, 7, 0}, {23, 9, 3, 5, 4}, {40, 13, 5, 3, 11}, {12, 3, 1, 4, 5}};
    for (const auto& c : cases) {
        const Data d = holed(c.n, c.p, c.q, c.gap, c.ygap, 17);
        const int ncomp = std::min(3, c.p);
        const Fit f = library_fit(d, ncomp);
        const Literal L = literal_fit(d.X, d.Y, d.n, d.p, d.q, ncomp);
        // This has to stop the test: literal_fit may end early, and the loop over passes below
        // would then read past its end.
        ASSERT_EQ(static_cast<int>(L.passes.size()), ncomp);
        EXPECT_TRUE(same_bits(L.W, f.W));
        EXPECT_TRUE(same_bits(L.T, f.T));
        EXPECT_TRUE(same_bits(L.P, f.P));
        EXPECT_TRUE(same_bits(L.C, f.C));
        EXPECT_TRUE(same_bits(L.U, f.U));
        // The library's first q entries are skipped because the literal fit has no counterpart for
        // them: with q = 3 and 3 components, its entries 3 to 11 are compared.
        EXPECT_TRUE(same_bits(L.RSS.data(), f.RSS.data() + d.q, Index{d.q} * ncomp));
        for (int h = 0; h < ncomp; ++h) EXPECT_EQ(L.passes[h], f.passes[h]);
        // Missing cells stay missing through the deflation.
        for (Index e = 0; e < Index{d.n} * d.p; ++e) EXPECT_EQ(std::isnan(d.X[e]), std::isnan(f.X[e]));
    }
}

TEST_F(MissingCells, CompleteDataGiveTheBitsOfBouclef)
{
    const Data d = holed(31, 8, 4, 0, 0, 5);
    const int ncomp = 3, nseg = 1, zero = 0, one = 1;
    const Fit f = library_fit(d, ncomp);
    Vec X = d.X, Y = d.Y, RSS(Index{d.q} * (ncomp + 1)), C(Index{d.q} * ncomp),
        PRESS(C.size()), Q2(C.size()), P(Index{d.p} * ncomp), W(P.size()), T(Index{d.n} * ncomp),
        U(T.size());
    // bouclef also takes segments, so it gets a single one holding row 0. What it reports for that
    // segment is not compared, just its fit on the full data.
    std::vector<int> segstart{0, 1}, segrows{0}, start(ncomp), fp(ncomp), fs(ncomp), cp(ncomp),
        cs(ncomp);
    bouclef(X.data(), Y.data(), &d.n, &d.p, &d.q, &ncomp, &nseg, segstart.data(), segrows.data(),
            &zero, &zero, nullptr, &zero, RSS.data(), C.data(), PRESS.data(), Q2.data(),
            P.data(), W.data(), T.data(), U.data(), start.data(), fp.data(), fs.data(),
            cp.data(), cs.data(), &one);
    EXPECT_TRUE(same_bits(W, f.W));
    EXPECT_TRUE(same_bits(T, f.T));
    EXPECT_TRUE(same_bits(P, f.P));
    EXPECT_TRUE(same_bits(C, f.C));
    EXPECT_TRUE(same_bits(U, f.U));
    EXPECT_TRUE(same_bits(RSS.data() + d.q, f.RSS.data() + d.q, Index{d.q} * ncomp));
    // Both calls deflate their copies in place, so equal matrices here mean equal residuals after
    // the last component.
    EXPECT_TRUE(same_bits(X, f.X));
    EXPECT_TRUE(same_bits(Y, f.Y));
    EXPECT_EQ(fp, f.passes);
}

// pred and xres have ncomp + 1 layers, layer 0 being the state before any component. passes,
// status and tss are indexed s + h*nseg, whereas the w, p and c of a model sit at block s*ncomp +
// h, with the components of a segment side by side.
struct Models {
    Vec pred, xres;
    std::vector<int> passes, status;
    Vec tcv, tss, wseg, pseg, cseg, xcen, ycen;
};

Models library_models(const Data& d, int ncomp, const std::vector<int>& segstart,
                      const std::vector<int>& segrows, int center, int scaled, const Vec& xfac,
                      int threads)
{
    const int nseg = static_cast<int>(segstart.size()) - 1, first = 0;
    const Index K = ncomp, S = nseg;
    // Outputs start as NaN, so an entry the call leaves unwritten cannot pass for a computed
    // number or for the zeros a degenerate model must show.
    Models m{Vec(Index{d.n} * d.q * (ncomp + 1), kNaN), Vec(Index{d.n} * (ncomp + 1), kNaN),
             std::vector<int>(Index{nseg} * ncomp), std::vector<int>(Index{nseg} * ncomp),
             Vec(d.n * K, kNaN), Vec(S * K, kNaN), Vec(d.p * K * S, kNaN),
             Vec(d.p * K * S, kNaN), Vec(d.q * K * S, kNaN), Vec(d.p * S, kNaN),
             Vec(d.q * S, kNaN)};
    const int keep = 1;
    bouclem(d.X.data(), d.Y.data(), &d.n, &d.p, &d.q, &ncomp, &nseg, segstart.data(),
            segrows.data(), &first, &nseg, &center, &scaled, scaled ? xfac.data() : nullptr,
            m.pred.data(), m.xres.data(), m.passes.data(), m.status.data(), &threads,
            m.tcv.data(), m.tss.data(), &keep, m.wseg.data(), m.pseg.data(), m.cseg.data(),
            m.xcen.data(), m.ycen.data());
    return m;
}

// Segments of consecutive rows, `size` each.
void consecutive(int n, int size, std::vector<int>& start, std::vector<int>& rows)
{
    // start holds one more entry than there are segments. For 26 rows in fours it becomes 0, 4, 8,
    // ..., 24, 26: seven segments, the last with 2 rows.
    start.assign(1, 0);
    rows.clear();
    for (int i = 0; i < n; ++i) {
        rows.push_back(i);
        if ((i + 1) % size == 0 || i + 1 == n) start.push_back(i + 1);
    }
}

// A model whose numbers overflow is degenerate from its first component on,
// with or without missing cells: it fits no later component (status 2, no
// passes), keeps nothing of its model and leaves its predictions and X
// residuals as its centres left them.
TEST_F(MissingCells, ADegenerateModelEndsThere)
{
    for (int gap : {0, 5}) {
        Data d = holed(9, 3, 2, gap, 0, 41);
        // A value near 1 becomes about 1e160, and its square is beyond the largest double, about
        // 1.8e308, so sums of squares overflow to infinity.
        for (double& x : d.X) x = x * 1e160;
        const int ncomp = 3;
        std::vector<int> segstart, segrows;
        consecutive(d.n, 2, segstart, segrows);
        const int nseg = static_cast<int>(segstart.size()) - 1;
        const Models got = library_models(d, ncomp, segstart, segrows, 1, 0, Vec(), 2);
        for (int s = 0; s < nseg; ++s)
            for (int h = 0; h < ncomp; ++h) {
                const std::string where = "gap " + std::to_string(gap) + ", segment " +
                                          std::to_string(s) + ", component " + std::to_string(h);
                EXPECT_EQ(got.status[s + Index{h} * nseg], 2) << where;
                // The first component's pass count is left open, because passes may run before the
                // overflow shows.
                if (h > 0) {
                    EXPECT_EQ(got.passes[s + Index{h} * nseg], 0) << where;
                }
                EXPECT_TRUE(same_bits_scalar(0.0, got.tss[s + Index{h} * nseg])) << where;
                // For segment 2 and component 1 of 3 this is block 7, which starts at entry 21
                // when p = 3.
                const Index model = Index{s} * ncomp + h;
                for (int j = 0; j < d.p; ++j)
                    EXPECT_TRUE(same_bits_scalar(0.0, got.wseg[model * d.p + j]) &&
                                same_bits_scalar(0.0, got.pseg[model * d.p + j]))
                        << where;
            }
        for (int i = 0; i < d.n; ++i)
            for (int h = 1; h <= ncomp; ++h) {
                EXPECT_TRUE(same_bits_scalar(got.xres[i], got.xres[i + Index{h} * d.n]));
                for (int r = 0; r < d.q; ++r)
                    EXPECT_TRUE(same_bits_scalar(got.pred[i + Index{r} * d.n],
                                                 got.pred[i + Index{r} * d.n +
                                                          Index{h} * d.n * d.q]));
            }
    }
}

TEST_F(MissingCells, EveryLeftOutModelIsTheFitOnItsReducedCopy)
{
    const Data d = holed(26, 7, 3, 6, 9, 29);
    const int ncomp = 3;
    std::vector<int> segstart, segrows;
    consecutive(d.n, 4, segstart, segrows);
    const int nseg = static_cast<int>(segstart.size()) - 1;
    Vec xfac(Index{d.p} * nseg);
    // The factors run from 0.5 to 1.25 in eighths, which binary holds exactly, so they bring in no
    // rounding of their own.
    for (Index e = 0; e < static_cast<Index>(xfac.size()); ++e) xfac[e] = 0.5 + 0.125 * (e % 7);
    for (int scaled = 0; scaled < 2; ++scaled) {
        const Models got = library_models(d, ncomp, segstart, segrows, 1, scaled, xfac, 1);
        for (int s = 0; s < nseg; ++s) {
            // Since the segments are consecutive rows in order, segstart serves directly as a
            // range of row numbers, lo up to but not including hi.
            const int lo = segstart[s], hi = segstart[s + 1], out = hi - lo, m = d.n - out;
            // The remaining rows, centred on their cells present, then scaled.
            Data r{m, d.p, d.q, Vec(Index{m} * d.p), Vec(Index{m} * d.q)};
            // The left-out rows of X, prepared with the centre and factor of the remaining rows;
            // the loop over h deflates them component by component.
            Vec x0(Index{out} * d.p);
            std::vector<double> my(d.q);
            // One loop covers the columns of X and then those of Y: with p = 7, j = 8 is column 1
            // of Y.
            for (int j = 0; j < d.p + d.q; ++j) {
                const bool isx = j < d.p;
                const int col = isx ? j : j - d.p;
                const Vec& src = isx ? d.X : d.Y;
                double sum = 0.0;
                int count = 0;
                for (int i = 0; i < d.n; ++i)
                    if ((i < lo || i >= hi) && here(src[i + Index{col} * d.n])) {
                        sum = sum + src[i + Index{col} * d.n];
                        ++count;
                    }
                const double mean = sum / count;
                const double f = isx && scaled ? xfac[col + Index{s} * d.p] : 1.0;
                int k = 0;
                for (int i = 0; i < d.n; ++i) {
                    // Centring comes before scaling, and changing the order would round
                    // differently. The left-out rows take the mean they had no part in, and
                    // missing cells stay NaN.
                    double v = src[i + Index{col} * d.n] - mean;
                    if (isx && scaled) v = v * f;
                    if (i >= lo && i < hi) {
                        if (isx) x0[(i - lo) + Index{col} * out] = v;
                    } else {
                        (isx ? r.X : r.Y)[k + Index{col} * m] = v;
                        ++k;
                    }
                }
                if (!isx) my[col] = mean;
                EXPECT_TRUE(same_bits_scalar(
                    mean, isx ? got.xcen[col + Index{s} * d.p] : got.ycen[col + Index{s} * d.q]))
                    << "segment " << s << (isx ? " centre of x" : " centre of y") << col;
            }
            const Fit f = library_fit(r, ncomp);
            Vec yhat(Index{out} * d.q);
            for (int o = 0; o < out; ++o)
                for (int c = 0; c < d.q; ++c) yhat[o + Index{c} * out] = my[c];
            // h = 0 compares the model with no component, where the prediction is the mean of y
            // alone; each later step adds one component and compares again.
            for (int h = 0; h <= ncomp; ++h) {
                if (h > 0) {
                    const Vec w(f.W.begin() + Index{h - 1} * d.p, f.W.begin() + Index{h} * d.p);
                    // The left-out rows are scored by the same rule as the fitted ones, over their
                    // present cells. This must use x0 before the deflation further down removes
                    // the component.
                    const Vec th = by_rows(x0, out, d.p, w, false);
                    // The model itself: its w, p, c, t't and the left-out rows' scores.
                    const Index a = h - 1, model = Index{s} * ncomp + a;
                    EXPECT_TRUE(same_bits(&f.W[a * d.p], &got.wseg[model * d.p], d.p));
                    EXPECT_TRUE(same_bits(&f.P[a * d.p], &got.pseg[model * d.p], d.p));
                    EXPECT_TRUE(same_bits(&f.C[a * d.q], &got.cseg[model * d.q], d.q));
                    double tt = 0.0;
                    // Summed in the order of the remaining rows, since t't is compared to the bit.
                    for (int i = 0; i < m; ++i) tt = tt + f.T[i + a * m] * f.T[i + a * m];
                    EXPECT_TRUE(same_bits_scalar(tt, got.tss[s + a * nseg]))
                        << "segment " << s << " component " << h;
                    EXPECT_TRUE(same_bits(th.data(), &got.tcv[lo + a * d.n], out))
                        << "segment " << s << " component " << h;
                    for (int o = 0; o < out; ++o) {
                        for (int c = 0; c < d.q; ++c)
                            yhat[o + Index{c} * out] =
                                yhat[o + Index{c} * out] + f.C[c + Index{h - 1} * d.q] * th[o];
                        // Taking the component out of the left-out rows prepares them for the next
                        // w, which was fitted to deflated data.
                        for (int j = 0; j < d.p; ++j)
                            x0[o + Index{j} * out] =
                                x0[o + Index{j} * out] - th[o] * f.P[j + Index{h - 1} * d.p];
                    }
                }
                for (int o = 0; o < out; ++o) {
                    const int i = lo + o;
                    double x2 = 0.0;
                    for (int j = 0; j < d.p; ++j)
                        if (here(x0[o + Index{j} * out])) x2 = x2 + x0[o + Index{j} * out] * x0[o + Index{j} * out];
                    EXPECT_TRUE(same_bits_scalar(x2, got.xres[i + Index{h} * d.n]))
                        << "segment " << s << " row " << i << " component " << h;
                    for (int c = 0; c < d.q; ++c)
                        EXPECT_TRUE(same_bits_scalar(yhat[o + Index{c} * out],
                                                     got.pred[i + Index{c} * d.n + Index{h} * d.n * d.q]))
                            << "segment " << s << " row " << i << " response " << c;
                }
                // pred and xres have a layer for h = ncomp but passes does not; slot h holds the
                // passes of component h + 1.
                if (h < ncomp) {
                    EXPECT_EQ(got.passes[s + Index{h} * nseg], f.passes[h]);
                }
            }
        }
    }
}

TEST_F(MissingCells, TheSameBitsOnAnyThreads)
{
    const Data d = holed(33, 6, 2, 5, 7, 41);
    std::vector<int> segstart, segrows;
    consecutive(d.n, 1, segstart, segrows);
    const Models one = library_models(d, 3, segstart, segrows, 1, 0, Vec(), 1);
    // With one row per segment there are 33 models, so 40 threads also covers having more threads
    // than models.
    for (int threads : {2, 5, 40}) {
        const Models more = library_models(d, 3, segstart, segrows, 1, 0, Vec(), threads);
        EXPECT_TRUE(same_bits(one.pred, more.pred)) << threads << " threads";
        EXPECT_TRUE(same_bits(one.xres, more.xres)) << threads << " threads";
        EXPECT_EQ(one.passes, more.passes);
        EXPECT_EQ(one.status, more.status);
        for (auto v : {&Models::tcv, &Models::tss, &Models::wseg, &Models::pseg, &Models::cseg,
                       &Models::xcen, &Models::ycen})
            EXPECT_TRUE(same_bits(one.*v, more.*v)) << threads << " threads";
    }
}

// A host that never returns from its k-th check leaves bouclemf right
// there: no check after it (so no pass goes on), and the sanitizer builds
// see any block left behind.  Its checks are counted, not clocked: one per
// pass but the last and one per component.
TEST_F(MissingCells, AnInterruptStopsTheFitOnAllRows)
{
    const Data d = holed(40, 9, 2, 6, 7, 53);
    const int ncomp = 3;
    // Clears the counters so that total counts the checks of this one fit.
    reset_host();
    const Fit want = library_fit(d, ncomp);
    const std::int64_t total = host_counts().interrupt_calls;
    std::int64_t expected = 0;
    for (int h = 0; h < ncomp; ++h) expected += want.passes[h];  // passes - 1, plus 1
    ASSERT_EQ(total, expected);
    // The stops take in both ends and the middle; the last one is the check after the final
    // component, when the fitting is already done.
    for (std::int64_t k : {std::int64_t{1}, std::int64_t{2}, total / 2, total - 1, total}) {
        SCOPED_TRACE(::testing::Message() << "stop at check " << k << " of " << total);
        reset_host();
        // Set after the reset, so that k counts from the start of the coming fit.
        throw_on_interrupt(k);
        bool left = false;
        try {
            library_fit(d, ncomp);
        } catch (const HostLeft& h) {
            left = true;
            EXPECT_EQ(h.call, k);
        }
        EXPECT_TRUE(left);
        EXPECT_EQ(host_counts().interrupt_calls, k) << "a check after the host left";
    }
    reset_host();
    const Fit again = library_fit(d, ncomp);
    // A fit after the stopped ones must match the first, which shows that they left nothing behind
    // that alters a later call.
    EXPECT_TRUE(same_bits(want.W, again.W));
    EXPECT_TRUE(same_bits(want.X, again.X));
}

// bouclem on one thread and on several: a stop at check k leaves by it, no
// worker fits on (no R_pow after it), the workers are joined (the thread
// count back where it was), and the next call gives the bits of an
// undisturbed one.  Its checks come on a clock, so the data grow until the
// call makes a dozen, and the stops stay well below that.
TEST_F(MissingCells, AnInterruptStopsTheModels)
{
    for (int threads : {1, 4}) {
        Data d = holed(60, 8, 2, 6, 7, 59);
        std::vector<int> segstart, segrows;
        Models want;
        std::int64_t checks = 0;
        // n doubles from 60 up to 3840 at most. With one row left out per model, both the number
        // of models and their size grow, so a doubling makes for roughly four times the work.
        for (int n = 60; n <= 60 * 64 && checks < 12; n *= 2) {
            d = holed(n, 40, 2, 6, 7, 59);
            consecutive(d.n, 1, segstart, segrows);
            // Reset for each size, so checks belongs to the last size tried and not to the sum of
            // them.
            reset_host();
            want = library_models(d, 3, segstart, segrows, 1, 0, Vec(), threads);
            checks = host_counts().interrupt_calls;
        }
        ASSERT_GE(checks, 12) << "fixture: the models must take a while";
        const int baseline_threads = live_threads();
        for (std::int64_t k : {std::int64_t{1}, std::int64_t{3}}) {
            SCOPED_TRACE(::testing::Message() << "threads " << threads << ", check " << k);
            reset_host();
            throw_on_interrupt(k);
            bool left = false;
            try {
                library_models(d, 3, segstart, segrows, 1, 0, Vec(), threads);
            } catch (const HostLeft& h) {
                left = true;
                EXPECT_EQ(h.call, k);
            }
            EXPECT_TRUE(left);
            // The counts are taken as soon as the call has left and read again after a pause: a
            // worker still fitting would raise pow_calls in between.
            const HostCounts at_stop = host_counts();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(host_counts().pow_calls, at_stop.pow_calls) << "a worker still fits";
            EXPECT_EQ(at_stop.interrupt_calls, k) << "a check after the host left";
            // The thread count is compared just where live_threads gave a positive number.
            if (baseline_threads > 0) {
                EXPECT_LE(live_threads(), baseline_threads) << "threads left behind";
            }
        }
        reset_host();
        // Run on the same data and thread count as `want`, so any difference would come from the
        // stopped calls.
        const Models again = library_models(d, 3, segstart, segrows, 1, 0, Vec(), threads);
        EXPECT_TRUE(same_bits(want.pred, again.pred));
        EXPECT_TRUE(same_bits(want.xres, again.xres));
        EXPECT_EQ(want.passes, again.passes);
    }
}

}  // namespace
}  // namespace quorvex::testing
