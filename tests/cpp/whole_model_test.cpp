// bouclew: every left-out model against its definition, written out plainly
// on an explicitly reduced copy, to the bit, and against the whole fit
// (bouclef on all rows of a reduced, centred and scaled copy) to rounding;
// the same bits on any threads and split among calls; the models that run
// out of signal; and a stop from the host.
#include "host_fixture.h"
#include "quorvex.h"
#include "reference_driver.h"
#include "segment_support.h"
#include "test_support.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

extern "C" double R_pow(double x, double y);

namespace quorvex::testing {
namespace {

using WholeModel = CountedHost;

// Everything bouclew writes; the segments' models (wseg ... ycen) one entry
// each without `keep`, which bouclew must then leave alone.
struct WholeArrays {
    WholeArrays(int n, int p, int q, int ncomp, int nseg, bool keep = true)
        : keep(keep),
          pred(Index{n} * q * (ncomp + 1)),
          xres(Index{n} * (ncomp + 1)),
          tcv(Index{n} * ncomp),
          tss(Index{nseg} * ncomp),
          wseg(keep ? Index{p} * ncomp * nseg : 1),
          pseg(keep ? Index{p} * ncomp * nseg : 1),
          cseg(keep ? Index{q} * ncomp * nseg : 1),
          xcen(keep ? Index{p} * nseg : 1),
          ycen(keep ? Index{q} * nseg : 1),
          passes(Index{nseg} * ncomp),
          status(Index{nseg} * ncomp)
    {
    }
    bool keep;
    Guarded pred, xres, tcv, tss, wseg, pseg, cseg, xcen, ycen;
    GuardedInts passes, status;
};

void call_bouclew(const Fixture& f, int ncomp, const SegmentList& segs, int first, int last,
                  const Folds& folds, int threads, WholeArrays& out)
{
    const std::vector<int> start = segs.starts(), rows = segs.flat();
    const int nseg = segs.count(), center = folds.center, scaled = folds.scaled;
    const int keep = out.keep;
    bouclew(f.X.data(), f.Y.data(), &f.n, &f.p, &f.q, &ncomp, &nseg, start.data(), rows.data(),
            &first, &last, &center, &scaled, folds.scaled ? folds.xfac.data() : nullptr,
            out.pred.data(), out.xres.data(), out.passes.data(), out.status.data(), &threads,
            out.tcv.data(), out.tss.data(), &keep, out.wseg.data(), out.pseg.data(),
            out.cseg.data(), out.xcen.data(), out.ycen.data());
}

// Segment s's model of component a into `want` as bouclew lays it out: th
// the left-out rows' scores (null: a component not fitted, all zeros).
void write_model(WholeArrays& want, int n, int p, int q, int ncomp, int nseg, int s, int a,
                 const std::vector<int>& out, const double* th, double tt, const double* w,
                 const double* load, const double* c)
{
    for (std::size_t o = 0; o < out.size(); ++o)
        want.tcv.data()[out[o] + Index{a} * n] = th ? th[o] : 0.0;
    want.tss.data()[s + Index{a} * nseg] = th ? tt : 0.0;
    const Index model = Index{s} * ncomp + a;
    for (int j = 0; j < p; ++j) {
        want.wseg.data()[model * p + j] = th ? w[j] : 0.0;
        want.pseg.data()[model * p + j] = th ? load[j] : 0.0;
    }
    for (int r = 0; r < q; ++r) want.cseg.data()[model * q + r] = th ? c[r] : 0.0;
}

// Column factors for the fits of every segment: p x nseg, none zero.
Vec factors(int p, int nseg, std::uint64_t seed)
{
    Vec f = uniform_values(Index{p} * nseg, seed);
    for (double& v : f) v = 1.5 + v;
    return f;
}

// Segment s's model the plain way: its remaining rows copied, centred on
// their means (sums in increasing row order) and scaled; bouclef without
// cross-validation on the copy, deflating it; the left-out rows prepared
// alike and predicted component by component.  Writes what bouclew writes
// for s, to rounding: the library takes the deflation off the products of
// the undeflated data instead.
void reduced_model(const Fixture& f, int ncomp, const std::vector<int>& out, int s,
                   const Folds& folds, int nseg, WholeArrays& want)
{
    const int n = f.n, p = f.p, q = f.q;
    std::vector<bool> left(n, false);
    for (int i : out) left[i] = true;
    const int m = n - static_cast<int>(out.size());
    Fixture r{m, p, q, Vec(Index{m} * p), Vec(Index{m} * q)};
    Vec x0(out.size() * p), xmean(p, 0.0), ymean(q, 0.0);
    auto prepare = [&](const Vec& A, int cols, bool scale, Vec& kept, Vec* gone, double* means) {
        for (int j = 0; j < cols; ++j) {
            double mean = 0.0;
            if (folds.center) {
                double sum = 0.0;
                for (int i = 0; i < n; ++i)
                    if (!left[i]) sum = sum + A[i + Index{j} * n];
                mean = sum / m;
            }
            if (means) means[j] = mean;
            int k = 0, o = 0;
            for (int i = 0; i < n; ++i) {
                double v = A[i + Index{j} * n];
                if (folds.center) v = v - mean;
                if (scale) v = v * folds.xfac[j + Index{s} * p];
                if (left[i]) {
                    if (gone) (*gone)[o + j * out.size()] = v;
                    ++o;
                } else {
                    kept[k++ + Index{j} * m] = v;
                }
            }
        }
    };
    prepare(f.X, p, folds.scaled, r.X, &x0, xmean.data());
    prepare(f.Y, q, false, r.Y, nullptr, ymean.data());
    for (int j = 0; j < p; ++j) want.xcen.data()[j + Index{s} * p] = xmean[j];
    for (int l = 0; l < q; ++l) want.ycen.data()[l + Index{s} * q] = ymean[l];

    BouclefArrays fit(r, ncomp, column_sums_of_squares(r.Y, m, q), leave_one_out_segments(m));
    fit.call(Folds{}, false, 1);
    const Index slab = Index{n} * q, no = static_cast<Index>(out.size());
    Vec yhat(no * q);
    bool going = true;
    for (int h = 0; h <= ncomp; ++h) {
        if (h > 0) {
            const int c = h - 1;
            int status = fit.fitstatus[c] & 1;
            going = going && fit.start[c] >= 0;
            if (!going) status = 4;
            want.status.data()[s + Index{c} * nseg] = status;
            want.passes.data()[s + Index{c} * nseg] = going ? fit.fitpasses[c] : 0;
            if (going) {
                Vec ths(no);
                for (Index o = 0; o < no; ++o) {
                    double th = 0.0;
                    for (int j = 0; j < p; ++j) th = th + x0[o + j * no] * fit.W[j + Index{c} * p];
                    ths[o] = th;
                    for (int l = 0; l < q; ++l)
                        yhat[o + l * no] = yhat[o + l * no] + fit.C[l + Index{c} * q] * th;
                    for (int j = 0; j < p; ++j)
                        x0[o + j * no] = x0[o + j * no] - th * fit.P[j + Index{c} * p];
                }
                double tt = 0.0;
                for (int i = 0; i < m; ++i) tt = tt + fit.T[i + Index{c} * m] * fit.T[i + Index{c} * m];
                write_model(want, n, p, q, ncomp, nseg, s, c, out, ths.data(), tt,
                            fit.W.data() + Index{c} * p, fit.P.data() + Index{c} * p,
                            fit.C.data() + Index{c} * q);
            } else {
                write_model(want, n, p, q, ncomp, nseg, s, c, out, nullptr, 0.0, nullptr, nullptr,
                            nullptr);
            }
        } else {
            for (Index o = 0; o < no; ++o)
                for (int l = 0; l < q; ++l) yhat[o + l * no] = ymean[l];
        }
        for (Index o = 0; o < no; ++o) {
            const int i = out[o];
            double x2 = 0.0;
            for (int j = 0; j < p; ++j) x2 = x2 + x0[o + j * no] * x0[o + j * no];
            want.xres.data()[i + Index{h} * n] = x2;
            for (int l = 0; l < q; ++l) want.pred.data()[i + Index{l} * n + h * slab] = yhat[o + l * no];
        }
    }
}

// Segment s's model by its definition, on an explicitly reduced copy of
// its remaining rows (not centred: the centring, scaling and earlier
// components are taken off each product, as the library does on the
// shared X), one sum at a time in the order the definition gives.  Writes
// what bouclew writes for s.
void literal_model(const Fixture& f, int ncomp, const std::vector<int>& out, int s,
                   const Folds& folds, int nseg, WholeArrays& want)
{
    const int n = f.n, p = f.p, q = f.q;
    std::vector<bool> left(n, false);
    for (int i : out) left[i] = true;
    const int m = n - static_cast<int>(out.size());
    const Index no = static_cast<Index>(out.size()), slab = Index{n} * q;
    Vec X(Index{m} * p), Y(Index{m} * q), x0(no * p), mx(p, 0.0), my(q, 0.0), fac(p, 1.0);
    auto copy = [&](const Vec& A, int cols, Vec& kept, double* means) {
        for (int j = 0; j < cols; ++j) {
            double sum = 0.0;
            int k = 0;
            for (int i = 0; i < n; ++i)
                if (!left[i]) {
                    kept[k++ + Index{j} * m] = A[i + Index{j} * n];
                    sum = sum + A[i + Index{j} * n];
                }
            means[j] = folds.center ? sum / m : 0.0;
        }
    };
    copy(f.X, p, X, mx.data());
    copy(f.Y, q, Y, my.data());
    for (int j = 0; j < p; ++j) want.xcen.data()[j + Index{s} * p] = mx[j];
    for (int r = 0; r < q; ++r) want.ycen.data()[r + Index{s} * q] = my[r];
    for (int j = 0; j < p; ++j) {
        if (folds.scaled) fac[j] = folds.xfac[j + Index{s} * p];
        for (Index o = 0; o < no; ++o) {
            double v = f.X[out[o] + Index{j} * n];
            if (folds.center) v = v - mx[j];
            if (folds.scaled) v = v * fac[j];
            x0[o + j * no] = v;
        }
    }
    if (folds.center)
        for (int r = 0; r < q; ++r)
            for (int i = 0; i < m; ++i) Y[i + Index{r} * m] = Y[i + Index{r} * m] - my[r];
    Vec T, P;  // the earlier components' scores (m each) and loadings (p each)
    // X_h'x / d: the copy's products less the centring, times the factors,
    // less each earlier component's loadings times T_a'x / d.
    auto deflated_transposed = [&](const Vec& x, double d, int h, Vec& g) {
        double S = 0.0;
        for (int i = 0; i < m; ++i) S = S + x[i] / d;
        for (int j = 0; j < p; ++j) {
            double a = 0.0;
            for (int i = 0; i < m; ++i) a = a + (x[i] / d) * X[i + Index{j} * m];
            if (folds.center) a = a - mx[j] * S;
            if (folds.scaled) a = a * fac[j];
            g[j] = a;
        }
        for (int a = 0; a < h; ++a) {
            double z = 0.0;
            for (int i = 0; i < m; ++i) z = z + (x[i] / d) * T[i + Index{a} * m];
            for (int j = 0; j < p; ++j) g[j] = g[j] - P[j + Index{a} * p] * z;
        }
    };
    Vec yhat(no * q);
    for (Index o = 0; o < no; ++o)
        for (int r = 0; r < q; ++r) yhat[o + r * no] = my[r];
    auto write = [&](int a) {
        for (Index o = 0; o < no; ++o) {
            double x2 = 0.0;
            for (int j = 0; j < p; ++j) x2 = x2 + x0[o + j * no] * x0[o + j * no];
            want.xres.data()[out[o] + Index{a} * n] = x2;
            for (int r = 0; r < q; ++r)
                want.pred.data()[out[o] + Index{r} * n + a * slab] = yhat[o + r * no];
        }
    };
    write(0);
    int ended = 0;
    for (int h = 0; h < ncomp; ++h) {
        int& status = want.status.data()[s + Index{h} * nseg];
        int& passes = want.passes.data()[s + Index{h} * nseg];
        status = 0;
        passes = 0;
        int first = -1;
        for (int r = 0; r < q && first < 0 && !ended; ++r)
            for (int i = 0; i < m; ++i)
                if (Y[i + Index{r} * m] != 0.0) {
                    first = r;
                    break;
                }
        if (first < 0) {
            if (!ended) ended = 4;
            status = ended;
            write_model(want, n, p, q, ncomp, nseg, s, h, out, nullptr, 0.0, nullptr, nullptr,
                        nullptr);
            write(h + 1);
            continue;
        }
        Vec u(Y.begin() + Index{first} * m, Y.begin() + Index{first + 1} * m), wold(p, 1.0);
        Vec w(p), v(p), t(m), c(q);
        double b = 0.0, tt = 0.0;
        for (int i = 0; i < m; ++i) b = b + u[i] * u[i];
        for (int pass = 1;; ++pass) {
            passes = pass;
            deflated_transposed(u, b, h, w);
            double nw = 0.0;
            for (int j = 0; j < p; ++j) nw = nw + w[j] * w[j];
            const double norm = R_pow(nw, 0.5);
            double shift = 0.0;
            for (int j = 0; j < p; ++j) {
                w[j] = w[j] / norm;
                v[j] = folds.scaled ? w[j] * fac[j] : w[j];
                shift = shift + mx[j] * v[j];
            }
            for (int i = 0; i < m; ++i) {
                double a = 0.0;
                for (int j = 0; j < p; ++j) a = a + X[i + Index{j} * m] * v[j];
                t[i] = folds.center ? a - shift : a;
            }
            for (int a = 0; a < h; ++a) {
                double y = 0.0;
                for (int j = 0; j < p; ++j) y = y + P[j + Index{a} * p] * w[j];
                for (int i = 0; i < m; ++i) t[i] = t[i] - T[i + Index{a} * m] * y;
            }
            tt = 0.0;
            for (int i = 0; i < m; ++i) tt = tt + t[i] * t[i];
            double cc = 0.0;
            for (int r = 0; r < q; ++r) {
                double a = 0.0;
                for (int i = 0; i < m; ++i) a = a + (t[i] / tt) * Y[i + Index{r} * m];
                c[r] = a;
                cc = cc + a * a;
            }
            b = 0.0;
            for (int i = 0; i < m; ++i) {
                double a = 0.0;
                for (int r = 0; r < q; ++r) a = a + (c[r] / cc) * Y[i + Index{r} * m];
                u[i] = a;
                b = b + a * a;
            }
            if (p <= 0) break;
            double delta = 0.0;
            for (int j = 0; j < p; ++j) {
                const double e = w[j] - wold[j];
                wold[j] = w[j];
                delta = delta + e * e;
            }
            if (delta < 1e-12) break;
            if (delta != delta) break;  // broken: ends at once, adds nothing
            if (pass > 3000) {
                status |= 1;
                break;
            }
        }
        Vec load(p);
        deflated_transposed(t, tt, h, load);
        bool finite = std::isfinite(tt);
        for (int r = 0; r < q; ++r) finite = finite && std::isfinite(c[r]);
        for (int j = 0; j < p; ++j) finite = finite && std::isfinite(load[j]) && std::isfinite(w[j]);
        Vec th(no);
        for (Index o = 0; o < no && finite; ++o) {
            double a = 0.0;
            for (int j = 0; j < p; ++j) a = a + x0[o + j * no] * w[j];
            finite = std::isfinite(a);
            th[o] = a;
        }
        if (finite) {
            for (Index o = 0; o < no; ++o) {
                for (int r = 0; r < q; ++r) yhat[o + r * no] = yhat[o + r * no] + c[r] * th[o];
                for (int j = 0; j < p; ++j) x0[o + j * no] = x0[o + j * no] - th[o] * load[j];
            }
            for (int r = 0; r < q; ++r)
                for (int i = 0; i < m; ++i)
                    Y[i + Index{r} * m] = Y[i + Index{r} * m] - t[i] * c[r];
            T.insert(T.end(), t.begin(), t.end());
            P.insert(P.end(), load.begin(), load.end());
            write_model(want, n, p, q, ncomp, nseg, s, h, out, th.data(), tt, w.data(), load.data(),
                        c.data());
        } else {
            status |= 2;
            ended = 2;
            write_model(want, n, p, q, ncomp, nseg, s, h, out, nullptr, 0.0, nullptr, nullptr,
                        nullptr);
        }
        write(h + 1);
    }
}

::testing::AssertionResult same_whole(const WholeArrays& want, const WholeArrays& got)
{
    if (auto r = same_bits(want.pred.values(), got.pred.values()); !r) return r << " (pred)";
    if (auto r = same_bits(want.xres.values(), got.xres.values()); !r) return r << " (xres)";
    if (auto r = same_ints(want.passes.values(), got.passes.values()); !r) return r << " (passes)";
    if (auto r = same_ints(want.status.values(), got.status.values()); !r) return r << " (status)";
    const std::pair<const char*, const Guarded WholeArrays::*> models[] = {
        {"tcv", &WholeArrays::tcv},   {"tss", &WholeArrays::tss},   {"wseg", &WholeArrays::wseg},
        {"pseg", &WholeArrays::pseg}, {"cseg", &WholeArrays::cseg}, {"xcen", &WholeArrays::xcen},
        {"ycen", &WholeArrays::ycen}};
    for (const auto& [name, member] : models) {
        // Without keep, the models' arrays hold their sentinel, in got as in want.
        if (auto r = same_bits((want.*member).values(), (got.*member).values()); !r)
            return r << " (" << name << ")";
        if (!(got.*member).guards_intact())
            return ::testing::AssertionFailure() << "a guard of " << name << " was written";
    }
    if (!got.pred.guards_intact() || !got.xres.guards_intact() || !got.status.guards_intact())
        return ::testing::AssertionFailure() << "a guard was written";
    return ::testing::AssertionSuccess();
}

TEST_F(WholeModel, EveryLeftOutModelIsTheFitOnItsReducedCopy)
{
    struct Case {
        int n, p, q, ncomp, nseg;  // nseg 0: leave-one-out
        std::uint64_t seed;
    };
    const Case cases[] = {
        {7, 3, 2, 2, 0, 301},    // small, LOO
        {13, 5, 3, 3, 4, 302},   // segments of different sizes
        {10, 40, 2, 4, 0, 303},  // wide
        {60, 4, 1, 3, 7, 304},   // tall, one response
        {9, 1, 2, 1, 3, 305},    // one predictor
        {14, 10, 2, 9, 5, 306},  // more earlier components than one sweep takes
        {12, 6, 6, 3, 0, 307},   // Y in two sweeps of its columns
        {11, 5, 9, 2, 3, 308},   // more responses than u = Y c holds in registers
        // The last model alone takes its products in blocks of eight, four,
        // two and one registers of sums and fewer than a register's width
        // one by one, of four lanes and of eight (125 = 64 + 32 + 16 + 8 + 5
        // rows, 63 = 32 + 16 + 8 + 4 + 3 columns).
        {125, 63, 2, 2, 9, 309},
    };
    CaseLog log;
    for (const Case& c : cases) {
        const Fixture f = make_fixture(c.n, c.p, c.q, c.seed);
        const SegmentList segs =
            c.nseg ? random_segments(c.n, c.nseg, c.seed) : leave_one_out_segments(c.n);
        const int nseg = segs.count();
        for (int prep = 0; prep < 4; ++prep) {
            const Folds folds{(prep & 1) != 0, (prep & 2) != 0,
                              (prep & 2) ? factors(c.p, nseg, c.seed + 9) : Vec{}};
            WholeArrays want(c.n, c.p, c.q, c.ncomp, nseg);
            for (int s = 0; s < nseg; ++s) literal_model(f, c.ncomp, segs.rows[s], s, folds, nseg, want);
            const std::string label = "n=" + std::to_string(c.n) + " p=" + std::to_string(c.p) +
                                      " segments " + std::to_string(nseg) + " prep " +
                                      std::to_string(prep);
            for (int threads : {1, 4}) {
                WholeArrays got(c.n, c.p, c.q, c.ncomp, nseg);
                call_bouclew(f, c.ncomp, segs, 0, nseg, folds, threads, got);
                log.check(same_whole(want, got), label + " threads " + std::to_string(threads));
            }
            // Split among calls, on different threads: the same bits.
            WholeArrays split(c.n, c.p, c.q, c.ncomp, nseg);
            const int cut = nseg / 2;
            call_bouclew(f, c.ncomp, segs, 0, cut, folds, 3, split);
            call_bouclew(f, c.ncomp, segs, cut, nseg, folds, 1, split);
            log.check(same_whole(want, split), label + " split");
            // Without keep: the same scores and t't, the models' arrays untouched.
            WholeArrays bare(c.n, c.p, c.q, c.ncomp, nseg, false);
            call_bouclew(f, c.ncomp, segs, 0, nseg, folds, 2, bare);
            log.check(same_bits(want.pred.values(), bare.pred.values()), label + " bare pred");
            log.check(same_bits(want.tcv.values(), bare.tcv.values()), label + " bare tcv");
            log.check(same_bits(want.tss.values(), bare.tss.values()), label + " bare tss");
            for (const Guarded* g : {&bare.wseg, &bare.pseg, &bare.cseg, &bare.xcen, &bare.ycen})
                log.check(g->sentinel_from(0), label + " bare models untouched");
        }
    }
    EXPECT_EQ(log.failures(), 0);
}

// The models on the shared X are the fits on the reduced, deflated copies,
// but for rounding: a slip in the centring, scaling or the earlier
// components' corrections moves the predictions far more than that.
TEST_F(WholeModel, LeftOutModelsAgreeWithTheFitsOnDeflatedCopies)
{
    struct Case {
        int n, p, q, ncomp, nseg;  // nseg 0: leave-one-out
        std::uint64_t seed;
    };
    const Case cases[] = {
        {13, 5, 3, 3, 4, 302},
        {10, 40, 2, 4, 0, 303},
        {60, 4, 1, 3, 7, 304},
    };
    for (const Case& c : cases) {
        const Fixture f = make_fixture(c.n, c.p, c.q, c.seed);
        const SegmentList segs =
            c.nseg ? random_segments(c.n, c.nseg, c.seed) : leave_one_out_segments(c.n);
        const int nseg = segs.count();
        for (int prep = 0; prep < 4; ++prep) {
            const Folds folds{(prep & 1) != 0, (prep & 2) != 0,
                              (prep & 2) ? factors(c.p, nseg, c.seed + 9) : Vec{}};
            WholeArrays want(c.n, c.p, c.q, c.ncomp, nseg), got(c.n, c.p, c.q, c.ncomp, nseg);
            for (int s = 0; s < nseg; ++s) reduced_model(f, c.ncomp, segs.rows[s], s, folds, nseg, want);
            call_bouclew(f, c.ncomp, segs, 0, nseg, folds, 2, got);
            const std::string label = "n=" + std::to_string(c.n) + " p=" + std::to_string(c.p) +
                                      " prep " + std::to_string(prep);
            const Vec wp = want.pred.values(), gp = got.pred.values();
            for (std::size_t e = 0; e < wp.size(); ++e)
                ASSERT_NEAR(wp[e], gp[e], 1e-9 * (1.0 + std::fabs(wp[e]))) << label << " pred " << e;
            const Vec wx = want.xres.values(), gx = got.xres.values();
            for (std::size_t e = 0; e < wx.size(); ++e)
                ASSERT_NEAR(wx[e], gx[e], 1e-9 * (1.0 + std::fabs(wx[e]))) << label << " xres " << e;
            EXPECT_TRUE(same_ints(want.status.values(), got.status.values())) << label;
            // Each model's own numbers are those of the fit on its copy too.
            const std::pair<const char*, const Guarded WholeArrays::*> models[] = {
                {"tcv", &WholeArrays::tcv},   {"tss", &WholeArrays::tss},
                {"wseg", &WholeArrays::wseg}, {"pseg", &WholeArrays::pseg},
                {"cseg", &WholeArrays::cseg}, {"xcen", &WholeArrays::xcen},
                {"ycen", &WholeArrays::ycen}};
            for (const auto& [name, member] : models) {
                const Vec wv = (want.*member).values(), gv = (got.*member).values();
                for (std::size_t e = 0; e < wv.size(); ++e)
                    ASSERT_NEAR(wv[e], gv[e], 1e-9 * (1.0 + std::fabs(wv[e])))
                        << label << " " << name << " " << e;
            }
        }
    }
}

// A left-out model whose remaining rows' Y is all zero has nothing to fit:
// every component adds nothing and says so (status 4), and its left-out
// row is predicted by the remaining rows' mean throughout.
TEST_F(WholeModel, ExhaustedModelsAddNothing)
{
    const int n = 6, ncomp = 3;
    Fixture f = make_fixture(n, 2, 1, 312);
    f.Y = {0, 0, 0, 0, 0, 1};
    const SegmentList segs = leave_one_out_segments(n);
    WholeArrays got(n, 2, 1, ncomp, n);
    call_bouclew(f, ncomp, segs, 0, n, Folds{true, false, {}}, 2, got);
    for (int h = 0; h < ncomp; ++h) {
        EXPECT_EQ(got.status[5 + h * n], 4) << "component " << h + 1;
        EXPECT_EQ(got.passes[5 + h * n], 0);
        EXPECT_TRUE(same_bits(0.0, got.pred[5 + (h + 1) * n]));
        EXPECT_EQ(got.status[0 + h * n] & 4, 0) << "segment 1 still has a signal";
        // Nothing of the model for it either, so that its recipe adds nothing.
        EXPECT_TRUE(same_bits(0.0, got.tcv[5 + h * n]));
        EXPECT_TRUE(same_bits(0.0, got.tss[5 + h * n]));
        for (int j = 0; j < 2; ++j) {
            EXPECT_TRUE(same_bits(0.0, got.wseg[(5 * ncomp + h) * 2 + j]));
            EXPECT_TRUE(same_bits(0.0, got.pseg[(5 * ncomp + h) * 2 + j]));
        }
        EXPECT_TRUE(same_bits(0.0, got.cseg[5 * ncomp + h]));
        EXPECT_GT(got.tss[0 + h * n], 0.0);
    }
    EXPECT_TRUE(same_bits(1.0 / 5, got.ycen[0]));
    EXPECT_TRUE(same_bits(0.0, got.ycen[5]));
}

// A model whose numbers overflow is degenerate from its first component:
// it keeps nothing of its model, so that the recipe adds nothing either,
// and fits no later component (status 2 and no passes for each).
TEST_F(WholeModel, DegenerateModelsKeepNothing)
{
    const int n = 7, p = 3, q = 2, ncomp = 2;
    Fixture f = make_fixture(n, p, q, 313);
    for (double& x : f.X) x = x * 1e160;
    const SegmentList segs = leave_one_out_segments(n);
    WholeArrays got(n, p, q, ncomp, n);
    call_bouclew(f, ncomp, segs, 0, n, Folds{true, false, {}}, 2, got);
    for (int s = 0; s < n; ++s) {
        for (int h = 0; h < ncomp; ++h) {
            EXPECT_EQ(got.status[s + h * n], 2) << "segment " << s << " component " << h;
            if (h > 0) {
                EXPECT_EQ(got.passes[s + h * n], 0) << "segment " << s;
            }
            EXPECT_TRUE(same_bits(0.0, got.tcv[s + h * n]));
            EXPECT_TRUE(same_bits(0.0, got.tss[s + h * n]));
            for (int j = 0; j < p; ++j) {
                EXPECT_TRUE(same_bits(0.0, got.wseg[(s * ncomp + h) * p + j]));
                EXPECT_TRUE(same_bits(0.0, got.pseg[(s * ncomp + h) * p + j]));
            }
            for (int r = 0; r < q; ++r)
                EXPECT_TRUE(same_bits(0.0, got.cseg[(s * ncomp + h) * q + r]));
        }
        for (int r = 0; r < q; ++r)
            EXPECT_TRUE(same_bits(got.pred[s + r * n], got.pred[s + r * n + 2 * n * q]));
    }
}

// Enough of X that workers left without models share the products of the
// ones still running, and that narrower lanes take up the last models: the
// same bits as one thread, whatever the threads.
TEST_F(WholeModel, SharedProductsAndNarrowerLanesKeepTheBits)
{
    struct Case {
        int n, p, q, ncomp, nseg;  // nseg 0: leave-one-out
        std::uint64_t seed;
    };
    const Case cases[] = {
        {400, 48, 2, 3, 0, 321},   // many one-row segments
        {150, 120, 3, 4, 9, 322},  // fewer segments than threads at the end
    };
    CaseLog log;
    for (const Case& c : cases) {
        const Fixture f = make_fixture(c.n, c.p, c.q, c.seed);
        const SegmentList segs =
            c.nseg ? random_segments(c.n, c.nseg, c.seed) : leave_one_out_segments(c.n);
        const int nseg = segs.count();
        for (int prep = 0; prep < 4; ++prep) {
            const Folds folds{(prep & 1) != 0, (prep & 2) != 0,
                              (prep & 2) ? factors(c.p, nseg, c.seed + 9) : Vec{}};
            WholeArrays want(c.n, c.p, c.q, c.ncomp, nseg);
            call_bouclew(f, c.ncomp, segs, 0, nseg, folds, 1, want);
            for (int threads : {3, 15}) {
                WholeArrays got(c.n, c.p, c.q, c.ncomp, nseg);
                call_bouclew(f, c.ncomp, segs, 0, nseg, folds, threads, got);
                log.check(same_whole(want, got), "n=" + std::to_string(c.n) + " prep " +
                                                     std::to_string(prep) + " threads " +
                                                     std::to_string(threads));
            }
        }
    }
    EXPECT_EQ(log.failures(), 0);
}

// The host leaving its check stops the call on any threads; the next call
// gives the full bits.
TEST_F(WholeModel, HostLeavingStopsTheCall)
{
    const Fixture f = make_fixture(300, 60, 3, 311);
    const SegmentList segs = leave_one_out_segments(f.n);
    WholeArrays want(f.n, f.p, f.q, 3, f.n);
    call_bouclew(f, 3, segs, 0, f.n, Folds{true, false, {}}, 1, want);
    for (int threads : {1, 4}) {
        for (std::int64_t k : {1, 2}) {
            reset_host();
            throw_on_interrupt(k);
            WholeArrays got(f.n, f.p, f.q, 3, f.n);
            bool left = false;
            try {
                // Slow enough that a threaded call checks at least twice.
                for (int round = 0; round < 20 && !left; ++round)
                    call_bouclew(f, 3, segs, 0, f.n, Folds{true, false, {}}, threads, got);
            } catch (const HostLeft& h) {
                left = true;
                EXPECT_EQ(h.call, k);
            }
            EXPECT_TRUE(left) << "threads " << threads << " check " << k;
        }
        reset_host();
        WholeArrays again(f.n, f.p, f.q, 3, f.n);
        call_bouclew(f, 3, segs, 0, f.n, Folds{true, false, {}}, threads, again);
        EXPECT_TRUE(same_whole(want, again));
    }
}

}  // namespace
}  // namespace quorvex::testing
