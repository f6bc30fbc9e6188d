/* What the C drivers that time two builds in turn share: a wall clock and
 * the same pseudo-random data in every build (xorshift64, Box-Muller), so
 * that their sums can be compared for the same bits.  Include after
 * <math.h> and <time.h>. */
#ifndef QUORVEX_AB_DRIVER_H
#define QUORVEX_AB_DRIVER_H
static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + 1e-9 * t.tv_nsec; }
static unsigned long long s = 88172645463325252ULL;
static double unif(void) { s ^= s << 13; s ^= s >> 7; s ^= s << 17; return (s >> 11) * (1.0 / 9007199254740992.0); }
static double gauss(void) { double u = unif() + 1e-300, v = unif(); return sqrt(-2 * log(u)) * cos(6.283185307179586 * v); }
#endif
