// The one vector register type of the library: W doubles side by side, and
// a mask of as many lanes.  Lane arithmetic is ordinary IEEE double
// arithmetic, each lane rounded on its own, so that an operation on a
// register gives the bits the same operation gives one double at a time.
// The kernels take it two doubles wide, the lanes and the missing-cell
// vectors as wide as their instruction set.
//
// Internal to each source that includes it, so that a source built inside
// target pragmas for a wider instruction set gets a copy of its own.
// splat is a member template, so that a source built for the baseline
// instruction set never compiles the wider registers' code (whose calling
// convention differs without AVX).
#ifndef QUORVEX_REGISTERS_H
#define QUORVEX_REGISTERS_H

namespace quorvex {
namespace {

template <int W>
struct Register;

template <>
struct Register<2> {
    typedef double V __attribute__((vector_size(2 * sizeof(double))));
    typedef long long M __attribute__((vector_size(2 * sizeof(long long))));
    template <int = 0>
    inline __attribute__((always_inline)) static V splat(double x)
    {
        return V{x, x};
    }
};

template <>
struct Register<4> {
    typedef double V __attribute__((vector_size(4 * sizeof(double))));
    typedef long long M __attribute__((vector_size(4 * sizeof(long long))));
    template <int = 0>
    inline __attribute__((always_inline)) static V splat(double x)
    {
        return V{x, x, x, x};
    }
};

template <>
struct Register<8> {
    typedef double V __attribute__((vector_size(8 * sizeof(double))));
    typedef long long M __attribute__((vector_size(8 * sizeof(long long))));
    template <int = 0>
    inline __attribute__((always_inline)) static V splat(double x)
    {
        return V{x, x, x, x, x, x, x, x};
    }
};

}  // namespace
}  // namespace quorvex

#endif
