// How each left-out fit prepares its rows, and the rules it follows, the
// same for every scheme (the lanes, the whole models, the missing cells):
// a column is centred on the mean of the fit's own rows, then scaled by the
// segment's factor, (x - mean) * f, each operation rounded on its own.  The
// rules take vectors by reference, so that a source built for a wider
// instruction set inlines them into its own code with no register crossing
// a call.
#ifndef QUORVEX_PREPARATION_H
#define QUORVEX_PREPARATION_H

#include <cstddef>

namespace quorvex::pls {

struct Preparation {
    // Centre X and Y on the fit's own rows (their column means).
    bool center = false;
    // Column j of X multiplied by xfac[j + s * p] in the fit of segment s.
    bool scaled = false;
    const double* xfac = nullptr;  // p x nseg, when scaled

    // The factor of column j in segment s's fit (s < 0: the fit on all
    // rows, which is not scaled), p the columns of X.
    double factor(std::ptrdiff_t s, std::ptrdiff_t j, std::ptrdiff_t p) const
    {
        return scaled && s >= 0 ? xfac[j + s * p] : 1.0;
    }
    // The centre of a column whose `count` cells of the fit sum to `sum`.
    double centre(double sum, std::ptrdiff_t count) const
    {
        return center ? sum / static_cast<double>(count) : 0.0;
    }
    // A cell of X as the fit sees it: centred, then scaled.
    template <typename T>
    inline __attribute__((always_inline)) void prepare(T& x, const T& mean, const T& f) const
    {
        if (center) x = x - mean;
        if (scaled) x = x * f;
    }
    // A cell of Y as the fit sees it: centred (Y is never scaled).
    template <typename T>
    inline __attribute__((always_inline)) void prepare_response(T& y, const T& mean) const
    {
        if (center) y = y - mean;
    }
};

}  // namespace quorvex::pls

#endif
