// Two doubles side by side, for kernels whose independent sums can run in
// the two lanes of one register: the library's packet of two (Pairs: load,
// store, splat) and the shuffles only the kernels need.  Lane arithmetic is
// ordinary IEEE double arithmetic, each lane rounded on its own, so the
// sums are the same bits as one at a time.
#ifndef QUORVEX_LANES_H
#define QUORVEX_LANES_H

#include "kernels/registers.h"

namespace quorvex::kernels {

typedef Packet<2> Pairs;
typedef Pairs::V Pair;

// {x[0], y[0]} and {x[1], y[1]}.
#if defined(__clang__)
inline Pair low_lanes(Pair x, Pair y) { return __builtin_shufflevector(x, y, 0, 2); }
inline Pair high_lanes(Pair x, Pair y) { return __builtin_shufflevector(x, y, 1, 3); }
#else
typedef Register<2>::M PairIndex;
inline Pair low_lanes(Pair x, Pair y) { return __builtin_shuffle(x, y, PairIndex{0, 2}); }
inline Pair high_lanes(Pair x, Pair y) { return __builtin_shuffle(x, y, PairIndex{1, 3}); }
#endif

}  // namespace quorvex::kernels

#endif
