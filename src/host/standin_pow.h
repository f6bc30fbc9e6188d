// R's power function outside R: the special cases R handles before calling
// pow(), then pow() itself, so that a square root comes out as it does in R.
#ifndef QUORVEX_STANDIN_POW_H
#define QUORVEX_STANDIN_POW_H

#include <cmath>

namespace quorvex::host {

inline double r_style_pow(double x, double y)
{
    if (y == 2.0) return x * x;
    if (x == 1.0 || y == 0.0) return 1.0;
    if (x == 0.0) {
        if (y > 0.0) return 0.0;
        if (y < 0.0) return HUGE_VAL;
        return y;  // NaN
    }
    if (std::isnan(x) || std::isnan(y)) return x + y;
    return std::pow(x, y);
}

}  // namespace quorvex::host

#endif
