// R_pow calls seen by the benchmark programs' host since the program
// started: one per NIPALS pass, from the library and the plain fits alike.
#ifndef QUORVEX_BENCH_PASS_COUNTING_HOST_H
#define QUORVEX_BENCH_PASS_COUNTING_HOST_H

namespace benchhost {

long long root_calls();

// Counting on (the default) or off; off for the threaded routines, whose
// workers would otherwise race on the count.
void count_roots(bool on);

}  // namespace benchhost

#endif
