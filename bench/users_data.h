// Data shaped like the users' problems: a few latent factors drive X and Y,
// noise on both, columns centred; every set from a fixed seed, so every
// machine fits the same numbers.  Four shapes:
//
//   reference  1000 x 100 x 3, ncomp 3    the size the other costs are set against
//   tall       4000 x 100 x 3, ncomp 3    many rows, few columns
//   wide         60 x 5000 x 2, ncomp 5   few rows, many columns (spectra)
//   slow        500 x 200 x 4, ncomp 5    component 4 converges slowly: its
//                                         leave-one-out fits take hundreds of
//                                         NIPALS passes, a few of them thousands
//
// Header only, on the standard library and bench_data.h's generator, so
// that a test program can include it as well (slow_latent() is the set whose
// leave-one-out fits run into the pass limit).
#ifndef QUORVEX_BENCH_USERS_DATA_H
#define QUORVEX_BENCH_USERS_DATA_H

#include "bench_data.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace benchdata {

// How a latent-factor set is drawn.  Factor f has scores of standard
// deviation factor_sd[f]; its X loadings are a smooth bump along the columns
// (as an absorbance band) plus a flat floor, its Y loadings a fixed row of
// coefficients.  Factors beyond the third (weak ones, when factor_sd has more
// than three entries) load on X through bumps further along and on Y through
// alternating signs.
struct LatentSpec {
    int n = 0, p = 0, q = 0;
    std::vector<double> factor_sd{1.0, 1.0, 1.0};
    double x_noise = 0.1;
    double y_noise = 0.3;
    std::uint64_t seed = 20240601;
};

inline Problem latent(const LatentSpec& s)
{
    Normal rng(s.seed);
    const int n = s.n, p = s.p, q = s.q, k = static_cast<int>(s.factor_sd.size());
    Matrix scores(static_cast<size_t>(n) * k);
    for (int f = 0; f < k; ++f)
        for (int i = 0; i < n; ++i)
            scores[i + static_cast<size_t>(f) * n] = s.factor_sd[f] * rng.next();
    Problem pb;
    pb.n = n;
    pb.p = p;
    pb.q = q;
    pb.X.assign(static_cast<size_t>(n) * p, 0.0);
    pb.Y.assign(static_cast<size_t>(n) * q, 0.0);
    std::vector<double> load(static_cast<size_t>(k));
    for (int j = 0; j < p; ++j) {
        const double x = p > 1 ? static_cast<double>(j) / (p - 1) : 0.5;
        for (int f = 0; f < k; ++f) {
            const double centre_f = 0.15 + 0.7 * f / (k > 1 ? k - 1 : 1), width = 0.1;
            load[f] = std::exp(-(x - centre_f) * (x - centre_f) / (2 * width * width)) + 0.05;
        }
        for (int i = 0; i < n; ++i) {
            double v = s.x_noise * rng.next();
            for (int f = 0; f < k; ++f) v += scores[i + static_cast<size_t>(f) * n] * load[f];
            pb.X[i + static_cast<size_t>(j) * n] = v;
        }
    }
    for (int r = 0; r < q; ++r) {
        for (int i = 0; i < n; ++i) {
            double v = s.y_noise * rng.next();
            for (int f = 0; f < k; ++f) {
                const double b = f == r % k ? 1.0 : 0.0;
                v += b * scores[i + static_cast<size_t>(f) * n];
            }
            pb.Y[i + static_cast<size_t>(r) * n] = v;
        }
    }
    finish(pb);
    return pb;
}

// One of the users' shapes: the data and the number of components fitted.
struct UsersCase {
    std::string name;  // reference, tall, wide, slow
    LatentSpec spec;
    int ncomp;
};

inline LatentSpec latent_spec(int n, int p, int q, std::vector<double> factor_sd,
                              double x_noise, double y_noise, std::uint64_t seed)
{
    LatentSpec s;
    s.n = n;
    s.p = p;
    s.q = q;
    s.factor_sd = std::move(factor_sd);
    s.x_noise = x_noise;
    s.y_noise = y_noise;
    s.seed = seed;
    return s;
}

// The slow-converging set, 500 x 200 x 4, fitted with ncomp 5: three
// factors of nearly equal strength, so that component 4 fits noise whose two
// largest directions are close.  Its 500 leave-one-out fits take 232 NIPALS
// passes at the median and 284 at the 90th percentile; the fit without row
// 427 (1-based) runs to the 3001-pass limit without converging, the next
// slowest takes 1710.  (quorvex_loo_passes slow --rows lists every fit.)
inline LatentSpec slow_latent_spec()
{
    return latent_spec(500, 200, 4, {1.2, 1.1, 1.0}, 0.47, 0.5, 309);
}
inline Problem slow_latent() { return latent(slow_latent_spec()); }

// Passes per left-out row, all components together (quorvex_loo_passes):
// reference 64, tall 27, wide 181, slow 341.
inline std::vector<UsersCase> users_cases()
{
    return {
        {"reference", latent_spec(1000, 100, 3, {1.2, 1.1, 1.0}, 0.5, 0.5, 20240601), 3},
        {"tall", latent_spec(4000, 100, 3, {1.8, 1.4, 1.0}, 0.5, 0.5, 20240602), 3},
        {"wide", latent_spec(60, 5000, 2, {1.2, 1.1, 1.0}, 0.5, 0.5, 20240603), 5},
        {"slow", slow_latent_spec(), 5},
    };
}

}  // namespace benchdata

#endif
