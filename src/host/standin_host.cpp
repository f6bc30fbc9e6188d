// Host services for processes without R (the tools, the benchmarks, a C or
// C++ caller): R's power function and an interrupt check that returns at once.
#include "host/strict_fp.h"
#include "host/host_services.h"
#include "host/standin_pow.h"

extern "C" double R_pow(double x, double y) { return quorvex::host::r_style_pow(x, y); }

extern "C" void R_CheckUserInterrupt(void) {}
