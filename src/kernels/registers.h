// The one vector register type of the library: W doubles side by side, and
// a mask of as many lanes, with the one vocabulary every vector routine
// speaks over them (Packet<W>: load, store, splat, select).  Lane arithmetic
// is ordinary IEEE double arithmetic, each lane rounded on its own, so that
// an operation on a register gives the bits the same operation gives one
// double at a time.  The kernels take it two doubles wide, the lanes and
// the missing-cell vectors as wide as their instruction set; a width wider
// than the instruction set's registers (the plain copies' four and eight
// doubles on the baseline) is split by the compiler into the registers it
// has, with the same roundings.
//
// Internal to each source that includes it, so that a source built inside
// target pragmas for a wider instruction set gets a copy of its own.  The
// operations are members of a class template, compiled only for the widths
// a source uses, so that a source built for the baseline instruction set
// never compiles the wider registers' code (whose calling convention
// differs without AVX); they are always inlined, so that no register
// crosses a call.
#ifndef QUORVEX_REGISTERS_H
#define QUORVEX_REGISTERS_H

#include <cstring>

namespace quorvex {
namespace {

template <int W>
struct Register;

template <>
struct Register<2> {
    typedef double V __attribute__((vector_size(2 * sizeof(double))));
    typedef long long M __attribute__((vector_size(2 * sizeof(long long))));
};

template <>
struct Register<4> {
    typedef double V __attribute__((vector_size(4 * sizeof(double))));
    typedef long long M __attribute__((vector_size(4 * sizeof(long long))));
};

template <>
struct Register<8> {
    typedef double V __attribute__((vector_size(8 * sizeof(double))));
    typedef long long M __attribute__((vector_size(8 * sizeof(long long))));
};

#define QUORVEX_PACKET_INLINE inline __attribute__((always_inline))

// What every vector routine does with one register: W consecutive doubles
// in and out of memory (any alignment), one double in every lane, and the
// per-lane choice by a mask (all bits set: the first).
template <int W>
struct Packet {
    typedef typename Register<W>::V V;
    typedef typename Register<W>::M M;
    static constexpr int width = W;

    QUORVEX_PACKET_INLINE static V load(const double* x)
    {
        V v;
        std::memcpy(&v, x, sizeof v);
        return v;
    }
    QUORVEX_PACKET_INLINE static M load_mask(const long long* x)
    {
        M m;
        std::memcpy(&m, x, sizeof m);
        return m;
    }
    QUORVEX_PACKET_INLINE static void store(double* x, const V& v)
    {
        std::memcpy(x, &v, sizeof v);
    }
    // Written out element by element: one broadcast, where a loop of
    // inserts is not always recognised as one.
    QUORVEX_PACKET_INLINE static V splat(double x)
    {
        if constexpr (W == 2)
            return V{x, x};
        else if constexpr (W == 4)
            return V{x, x, x, x};
        else
            return V{x, x, x, x, x, x, x, x};
    }
    // `a` where `m` is set, `b` where it is clear: one blend.
    QUORVEX_PACKET_INLINE static V select(const M& m, const V& a, const V& b) { return m ? a : b; }
    // Set in the lanes that are not NaN.
    QUORVEX_PACKET_INLINE static M present(const V& x) { return (M)(x == x); }
};

#undef QUORVEX_PACKET_INLINE

}  // namespace
}  // namespace quorvex

#endif
