// Data for the benchmarks: reproducible synthetic problems shaped like the
// users' (a few latent factors under noise, centred columns), the bundled
// Linnerud table, and the buffers of one whole fit.
#ifndef QUORVEX_BENCH_DATA_H
#define QUORVEX_BENCH_DATA_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace benchdata {

using Matrix = std::vector<double>;

// Column-major, centred X (n x p) and Y (n x q), and the column sums of
// squares of Y (the residual sums of squares before the first component).
struct Problem {
    int n = 0, p = 0, q = 0;
    Matrix X, Y, rss0;
};

// A small, portable generator so every machine benchmarks the same numbers.
class Normal {
public:
    explicit Normal(std::uint64_t seed) : state_(seed) {}
    double next()
    {
        if (has_spare_) {
            has_spare_ = false;
            return spare_;
        }
        const double two_pi = 6.283185307179586;
        const double u1 = uniform(), u2 = uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        spare_ = r * std::sin(two_pi * u2);
        has_spare_ = true;
        return r * std::cos(two_pi * u2);
    }

private:
    double uniform()  // in (0, 1)
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state_ >> 11) + 0.5) * (1.0 / 9007199254740992.0);
    }
    std::uint64_t state_;
    double spare_ = 0.0;
    bool has_spare_ = false;
};

inline void centre(Matrix& m, int rows, int cols)
{
    for (int j = 0; j < cols; ++j) {
        double s = 0.0;
        for (int i = 0; i < rows; ++i) s = s + m[i + static_cast<size_t>(j) * rows];
        const double mean = s / rows;
        for (int i = 0; i < rows; ++i) m[i + static_cast<size_t>(j) * rows] -= mean;
    }
}

inline void finish(Problem& pb, bool centre_columns = true)
{
    if (centre_columns) {
        centre(pb.X, pb.n, pb.p);
        centre(pb.Y, pb.n, pb.q);
    }
    pb.rss0.assign(pb.q, 0.0);
    for (int r = 0; r < pb.q; ++r)
        for (int i = 0; i < pb.n; ++i) {
            const double y = pb.Y[i + static_cast<size_t>(r) * pb.n];
            pb.rss0[r] = pb.rss0[r] + y * y;
        }
}

// Three latent factors drive both blocks; X loadings vary smoothly along the
// columns, as the absorbances of a spectrum do.
inline Problem synthetic(int n, int p, int q, std::uint64_t seed = 20240601)
{
    Normal rng(seed);
    const int k = 3;
    Matrix scores(static_cast<size_t>(n) * k);
    for (double& s : scores) s = rng.next();
    Problem pb;
    pb.n = n;
    pb.p = p;
    pb.q = q;
    pb.X.assign(static_cast<size_t>(n) * p, 0.0);
    pb.Y.assign(static_cast<size_t>(n) * q, 0.0);
    for (int j = 0; j < p; ++j) {
        const double x = p > 1 ? static_cast<double>(j) / (p - 1) : 0.5;
        for (int i = 0; i < n; ++i) {
            double v = 0.1 * rng.next();
            for (int f = 0; f < k; ++f) {
                const double centre_f = 0.2 + 0.3 * f, width = 0.12;
                const double bump = std::exp(-(x - centre_f) * (x - centre_f) / (2 * width * width));
                v += scores[i + static_cast<size_t>(f) * n] * (bump + 0.2);
            }
            pb.X[i + static_cast<size_t>(j) * n] = v;
        }
    }
    for (int r = 0; r < q; ++r) {
        const double b[3] = {1.0 - 0.3 * r, 0.5 + 0.2 * r, 0.25 * ((r % 3) - 1)};
        for (int i = 0; i < n; ++i) {
            double v = 0.3 * rng.next();
            for (int f = 0; f < k; ++f) v += b[f] * scores[i + static_cast<size_t>(f) * n];
            pb.Y[i + static_cast<size_t>(r) * n] = v;
        }
    }
    finish(pb);
    return pb;
}

// A ';'-separated table with a header line: the first px columns are X, the
// rest Y, centred unless centre_columns is false (data centred already, to be
// taken bit for bit).  Returns a problem with n = 0 when the file cannot be
// read.
inline Problem from_csv(const std::string& path, int px, bool centre_columns = true)
{
    Problem pb;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return pb;
    int cols = 1;
    for (char ch : line) cols += ch == ';';
    std::vector<Matrix> columns(cols);
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::stringstream fields(line);
        std::string field;
        int c = 0;
        while (std::getline(fields, field, ';') && c < cols)
            columns[c++].push_back(std::strtod(field.c_str(), nullptr));
        if (c != cols) return Problem{};
    }
    pb.n = static_cast<int>(columns[0].size());
    pb.p = px;
    pb.q = cols - px;
    for (int c = 0; c < cols; ++c)
        (c < px ? pb.X : pb.Y).insert((c < px ? pb.X : pb.Y).end(), columns[c].begin(),
                                      columns[c].end());
    finish(pb, centre_columns);
    return pb;
}

// Every array one call of boucle needs, sized for a problem and ncomp.
struct Fit {
    int ncomp;
    Matrix X, Y, wold, dw, wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv, E, RSS, C, PRESS, Q2, P, W,
        T, U;

    Fit(const Problem& pb, int ncomp_)
        : ncomp(ncomp_), X(pb.X), Y(pb.Y), wold(pb.p), dw(pb.p), wcv(pb.p), woldcv(pb.p),
          dwcv(pb.p), tcv(pb.n > 1 ? pb.n - 1 : 1), ucv(pb.n > 1 ? pb.n - 1 : 1), ccv(pb.q),
          yhcv(pb.q), E(static_cast<size_t>(pb.n) * pb.q),
          RSS(static_cast<size_t>(pb.q) * (ncomp_ + 1)), C(static_cast<size_t>(pb.q) * ncomp_),
          PRESS(C.size()), Q2(C.size()), P(static_cast<size_t>(pb.p) * ncomp_), W(P.size()),
          T(static_cast<size_t>(pb.n) * ncomp_), U(T.size())
    {
        for (int r = 0; r < pb.q; ++r) RSS[r] = pb.rss0[r];
    }

    // Back to the undeflated data before the next call.
    void reset(const Problem& pb)
    {
        X = pb.X;
        Y = pb.Y;
    }

    // Every output and work array, to compare two fits bit for bit.
    std::vector<const Matrix*> all() const
    {
        return {&X,   &Y,  &wold, &dw,    &wcv, &woldcv, &dwcv, &tcv, &ucv, &ccv, &yhcv,
                &E,   &RSS, &C,   &PRESS, &Q2,  &P,      &W,    &T,   &U};
    }
};

// f(X, Y, &n, &p, &q, &ncomp, wold, nullptr, dw, ..., U, extra...) on the
// arrays of `fit`: boucle, its plain copy, or bouclep with &threads as extra.
template <typename F, typename... Extra>
int call_boucle(F f, Fit& fit, const Problem& pb, Extra... extra)
{
    const int n = pb.n, p = pb.p, q = pb.q, ncomp = fit.ncomp;
    return f(fit.X.data(), fit.Y.data(), &n, &p, &q, &ncomp, fit.wold.data(), nullptr,
             fit.dw.data(), fit.wcv.data(), fit.woldcv.data(), fit.dwcv.data(), fit.tcv.data(),
             fit.ucv.data(), fit.ccv.data(), fit.yhcv.data(), fit.E.data(), fit.RSS.data(),
             fit.C.data(), fit.PRESS.data(), fit.Q2.data(), fit.P.data(), fit.W.data(),
             fit.T.data(), fit.U.data(), extra...);
}

// Every output and work array of two fits, bit for bit.
inline bool same_bits(const Fit& a, const Fit& b)
{
    const auto xs = a.all(), ys = b.all();
    for (size_t i = 0; i < xs.size(); ++i)
        if (xs[i]->size() != ys[i]->size() ||
            std::memcmp(xs[i]->data(), ys[i]->data(), xs[i]->size() * sizeof(double)) != 0)
            return false;
    return true;
}

}  // namespace benchdata

#endif
