// The two services the host (R) provides at load time.  The signatures are
// R's own, so the library needs no R header and links against whichever
// provider the process has: R itself, or the stand-in host without R.
#ifndef QUORVEX_HOST_SERVICES_H
#define QUORVEX_HOST_SERVICES_H

extern "C" {
// x ^ y.  Called with y = 0.5 only; the result is taken as the square root.
double R_pow(double x, double y);
// Lets the host act on a pending user interrupt; R may longjmp out of it,
// which is why the callers keep no objects with destructors on the stack.
void R_CheckUserInterrupt(void);
}

#endif
