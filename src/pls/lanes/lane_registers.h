// The lanes of the side-by-side fits: L doubles, one per fit, held as G
// native registers of W doubles (the library's one register type,
// kernels/registers.h), and the operations every lane
// routine does on them.  Lane arithmetic is ordinary double arithmetic, one
// lane at a time: an operation on the lanes rounds each lane's result on its
// own, just as the same operation on one double would.
//
// Row- and column-indexed vectors of the lanes are interleaved as
// v[k * L + lane]; load and store move one entry of every lane.
//
// The definitions are internal to each source that includes this header, so
// that a source built for a wider instruction set gets a copy of its own.
// Include the standard headers it needs before any target pragma.
#ifndef QUORVEX_LANE_REGISTERS_H
#define QUORVEX_LANE_REGISTERS_H

#include "kernels/registers.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#define QUORVEX_INLINE inline __attribute__((always_inline))
// For a lambda that a hot loop calls on every row.
#define QUORVEX_INLINE_LAMBDA __attribute__((always_inline))

namespace quorvex::pls {
namespace {

// The lanes of all fits as G registers of W doubles each: every operation
// is done register by register.  More registers per set of fits let one
// load of a matrix entry serve more fits.
//
// A set of lanes never crosses a call in registers: its copy constructor is
// the compiler's own work but declared here, so that the ABI passes and
// returns it through memory.  GCC 12 returns a structure that holds one
// wide register (Lanes<8, 1> in the AVX-512 copy, Lanes<4, 1> in the AVX2
// one) in that register, and may then clear its upper half with the
// vzeroupper it puts before the return: the whole models' lanes 2 to 7
// came back as +0.0 from y_direct whenever it was not inlined.
template <int W, int G>
struct Lanes {
    using R = Register<W>;
    typename R::V g[G];

    Lanes() = default;
    QUORVEX_INLINE Lanes(const Lanes& o)
    {
#pragma GCC unroll 4
        for (int i = 0; i < G; ++i) g[i] = o.g[i];
    }
    Lanes& operator=(const Lanes&) = default;

    QUORVEX_INLINE static Lanes splat(double x)
    {
        Lanes r;
        const typename R::V v = Packet<W>::splat(x);
#pragma GCC unroll 4
        for (int i = 0; i < G; ++i) r.g[i] = v;
        return r;
    }
    QUORVEX_INLINE static Lanes zero()
    {
        Lanes r;
#pragma GCC unroll 4
        for (int i = 0; i < G; ++i) r.g[i] = typename R::V{};
        return r;
    }
    QUORVEX_INLINE double operator[](int l) const { return g[l / W][l % W]; }
    QUORVEX_INLINE void set(int l, double x) { g[l / W][l % W] = x; }
};

#define QUORVEX_LANES_OP(op)                                                         \
    template <int W, int G>                                                          \
    QUORVEX_INLINE Lanes<W, G> operator op(const Lanes<W, G>& a, const Lanes<W, G>& b) \
    {                                                                                \
        Lanes<W, G> r;                                                               \
        _Pragma("GCC unroll 4") for (int i = 0; i < G; ++i) r.g[i] = a.g[i] op b.g[i]; \
        return r;                                                                    \
    }
QUORVEX_LANES_OP(+)
QUORVEX_LANES_OP(-)
QUORVEX_LANES_OP(*)
QUORVEX_LANES_OP(/)
#undef QUORVEX_LANES_OP

// Set bits in the lanes that keep their old value.
template <int W, int G>
struct Mask {
    typename Register<W>::M g[G];

    Mask() = default;
    QUORVEX_INLINE Mask(const Mask& o)
    {
#pragma GCC unroll 4
        for (int i = 0; i < G; ++i) g[i] = o.g[i];
    }
    Mask& operator=(const Mask&) = default;

    QUORVEX_INLINE long long operator[](int l) const { return g[l / W][l % W]; }
};

#define QUORVEX_MASK_OP(op)                                                          \
    template <int W, int G>                                                          \
    QUORVEX_INLINE Mask<W, G> operator op(const Mask<W, G>& a, const Mask<W, G>& b)  \
    {                                                                                \
        Mask<W, G> r;                                                                \
        _Pragma("GCC unroll 4") for (int i = 0; i < G; ++i) r.g[i] = a.g[i] op b.g[i]; \
        return r;                                                                    \
    }
QUORVEX_MASK_OP(|)
QUORVEX_MASK_OP(&)
#undef QUORVEX_MASK_OP

template <int W, int G>
QUORVEX_INLINE Mask<W, G> operator~(const Mask<W, G>& a)
{
    Mask<W, G> r;
#pragma GCC unroll 4
    for (int i = 0; i < G; ++i) r.g[i] = ~a.g[i];
    return r;
}

// Set in the lanes that hold a number (not NaN).
template <int W, int G>
QUORVEX_INLINE Mask<W, G> present(const Lanes<W, G>& x)
{
    Mask<W, G> r;
#pragma GCC unroll 4
    for (int i = 0; i < G; ++i) r.g[i] = Packet<W>::present(x.g[i]);
    return r;
}

// `a` where m is set, `b` where it is clear.
template <int W, int G>
QUORVEX_INLINE Lanes<W, G> choose(const Mask<W, G>& m, const Lanes<W, G>& a, const Lanes<W, G>& b)
{
    Lanes<W, G> r;
#pragma GCC unroll 4
    for (int i = 0; i < G; ++i) r.g[i] = Packet<W>::select(m.g[i], a.g[i], b.g[i]);
    return r;
}

// What every routine over the lanes shares: their types, and loads, stores
// and the masked selection of interleaved vectors.
template <int W, int G>
struct LaneOps {
    using Packet = quorvex::Packet<W>;
    using Index = std::ptrdiff_t;
    using V = Lanes<W, G>;
    using M = Mask<W, G>;
    static constexpr int L = W * G;
    // What the C++ ABI passes and returns through memory (see Lanes).
    static_assert(!std::is_trivially_copyable<V>::value, "lanes never cross a call in registers");
    static_assert(!std::is_trivially_copyable<M>::value, "masks never cross a call in registers");

    QUORVEX_INLINE static V splat(double x) { return V::splat(x); }
    QUORVEX_INLINE static V load(const double* x)
    {
        V v;
#pragma GCC unroll 4
        for (int i = 0; i < G; ++i) v.g[i] = Packet::load(x + i * W);
        return v;
    }
    QUORVEX_INLINE static void store(double* x, const V& v)
    {
#pragma GCC unroll 4
        for (int i = 0; i < G; ++i) Packet::store(x + i * W, v.g[i]);
    }

    // `fresh` where drop is clear, `old` where it is set.
    QUORVEX_INLINE static V keep_unless(const M& drop, const V& old, const V& fresh)
    {
        return choose(drop, old, fresh);
    }
};

}  // namespace
}  // namespace quorvex::pls

#endif
