// The machine's peak rate for what the library's arithmetic can use:
// multiplies and adds as separate instructions (no fused multiply-add), on
// AVX2 vectors of four doubles, in enough independent chains to hide each
// instruction's latency.  Built with -mavx2 -mno-fma.  Counters: GFLOP/s
// (shown as GFLOP=.../s: one flop per lane per multiply or add) and, for the dependent chain, the
// clock it implies on a core whose vector add takes 3 cycles (AMD Zen 2 to
// 4; other cores differ).
#include <benchmark/benchmark.h>


namespace {

using V4 = double __attribute__((vector_size(32)));

constexpr int kRounds = 1000;  // inner repetitions per benchmark iteration

V4 splat(double x) { return V4{x, x, x, x}; }

// Factors the compiler cannot see: x * 1.0 and x + 0.0 would otherwise be
// folded away.
struct Factors {
    V4 mul, add;
    Factors()
    {
        volatile double one = 1.0, zero = 0.0;
        mul = splat(one);
        add = splat(zero);
    }
};

// Keeps v in a vector register and makes the compiler treat it as used.
#define QUORVEX_KEEP(v) asm volatile("" : "+x"(v))

// Muls independent multiply chains and Adds independent add chains, each a
// named variable so that all of them stay in registers.
template <int Muls, int Adds>
void chains(benchmark::State& state)
{
    static_assert(Muls <= 8 && Adds <= 8, "at most 8 chains of each");
    const Factors f;
    const V4 fm = f.mul, fa = f.add;
    V4 m0 = splat(1.0), m1 = splat(1.1), m2 = splat(1.2), m3 = splat(1.3), m4 = splat(1.4),
       m5 = splat(1.5), m6 = splat(1.6), m7 = splat(1.7);
    V4 a0 = splat(2.0), a1 = splat(2.1), a2 = splat(2.2), a3 = splat(2.3), a4 = splat(2.4),
       a5 = splat(2.5), a6 = splat(2.6), a7 = splat(2.7);
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            if constexpr (Muls > 0) m0 = m0 * fm;
            if constexpr (Adds > 0) a0 = a0 + fa;
            if constexpr (Muls > 1) m1 = m1 * fm;
            if constexpr (Adds > 1) a1 = a1 + fa;
            if constexpr (Muls > 2) m2 = m2 * fm;
            if constexpr (Adds > 2) a2 = a2 + fa;
            if constexpr (Muls > 3) m3 = m3 * fm;
            if constexpr (Adds > 3) a3 = a3 + fa;
            if constexpr (Muls > 4) m4 = m4 * fm;
            if constexpr (Adds > 4) a4 = a4 + fa;
            if constexpr (Muls > 5) m5 = m5 * fm;
            if constexpr (Adds > 5) a5 = a5 + fa;
            if constexpr (Muls > 6) m6 = m6 * fm;
            if constexpr (Adds > 6) a6 = a6 + fa;
            if constexpr (Muls > 7) m7 = m7 * fm;
            if constexpr (Adds > 7) a7 = a7 + fa;
        }
        if constexpr (Muls > 0) QUORVEX_KEEP(m0);
        if constexpr (Muls > 1) QUORVEX_KEEP(m1);
        if constexpr (Muls > 2) QUORVEX_KEEP(m2);
        if constexpr (Muls > 3) QUORVEX_KEEP(m3);
        if constexpr (Muls > 4) QUORVEX_KEEP(m4);
        if constexpr (Muls > 5) QUORVEX_KEEP(m5);
        if constexpr (Muls > 6) QUORVEX_KEEP(m6);
        if constexpr (Muls > 7) QUORVEX_KEEP(m7);
        if constexpr (Adds > 0) QUORVEX_KEEP(a0);
        if constexpr (Adds > 1) QUORVEX_KEEP(a1);
        if constexpr (Adds > 2) QUORVEX_KEEP(a2);
        if constexpr (Adds > 3) QUORVEX_KEEP(a3);
        if constexpr (Adds > 4) QUORVEX_KEEP(a4);
        if constexpr (Adds > 5) QUORVEX_KEEP(a5);
        if constexpr (Adds > 6) QUORVEX_KEEP(a6);
        if constexpr (Adds > 7) QUORVEX_KEEP(a7);
    }
    const double flop = 4.0 * (Muls + Adds) * kRounds * static_cast<double>(state.iterations());
    state.counters["GFLOP"] = benchmark::Counter(flop * 1e-9, benchmark::Counter::kIsRate);
}

// One dependent chain of vector adds: its latency, hence the clock.
void latency(benchmark::State& state)
{
    const Factors f;
    V4 a = splat(1.0);
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) a = a + f.add;
        QUORVEX_KEEP(a);
    }
    const double adds = kRounds * static_cast<double>(state.iterations());
    state.counters["Gcycles_if_3_cycle_add"] =
        benchmark::Counter(3.0 * adds * 1e-9, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(latency);
BENCHMARK(chains<4, 0>)->Name("mul_only/4_chains");
BENCHMARK(chains<8, 0>)->Name("mul_only/8_chains");
BENCHMARK(chains<0, 4>)->Name("add_only/4_chains");
BENCHMARK(chains<0, 8>)->Name("add_only/8_chains");
BENCHMARK(chains<4, 4>)->Name("mul_and_add/4+4_chains");
BENCHMARK(chains<6, 6>)->Name("mul_and_add/6+6_chains");
BENCHMARK(chains<7, 7>)->Name("mul_and_add/7+7_chains");

BENCHMARK_MAIN();
