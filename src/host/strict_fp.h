// Included first by every source of the library.  The results are promised
// to the bit, so no product may be fused into a following sum, whatever flags
// the library is compiled with (a user's -O3 -march=native included).  GCC
// contracts across statements unless told not to, clang within expressions.
#ifndef QUORVEX_STRICT_FP_H
#define QUORVEX_STRICT_FP_H

#if defined(__FAST_MATH__)
#error "quorvex promises exact IEEE results: build it without -ffast-math"
#endif

#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#endif
