// The host of the benchmark programs: R's power function, counted, and an
// interrupt check that returns at once.  The library asks for one root per
// NIPALS pass, so the count of R_pow calls over a call of boucle is the
// number of passes it ran, which the operation counts are built on.  The
// count is a plain integer: a program that runs the threaded routines turns
// counting off around them (the flag is set only while no worker runs).
#include "pass_counting_host.h"

#include "host/standin_pow.h"

namespace benchhost {
namespace {

long long roots = 0;
bool counting = true;

}  // namespace

long long root_calls() { return roots; }

void count_roots(bool on) { counting = on; }

}  // namespace benchhost

extern "C" __attribute__((visibility("default"))) double R_pow(double x, double y)
{
    if (benchhost::counting) ++benchhost::roots;
    return quorvex::host::r_style_pow(x, y);
}

extern "C" __attribute__((visibility("default"))) void R_CheckUserInterrupt(void) {}
