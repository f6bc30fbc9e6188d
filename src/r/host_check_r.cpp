// Compiled by R's build only: R's own check for an interrupt or an
// exceeded time limit, when the R side asks for it.  R makes it by itself
// only every so many steps of its evaluator and inside a socket's reads and
// writes, never in socketSelect(); the R side waiting for a cluster's
// answers (R/cluster_wire.R) asks for it between its waits, where a stop
// leaves no message half read or written, so that a time limit stops the
// wait at once.  R looks at the clock for its time limit on only some of
// its checks (one check passed a limit already exceeded about half the
// time, measured on R 4.2), so the check is made several times over: 32
// checks stopped at an exceeded limit every time.
#include "host/export.h"

#define R_NO_REMAP
#include <R_ext/Utils.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

extern "C" attribute_visible SEXP host_check()
{
    for (int i = 0; i < 32; ++i) R_CheckUserInterrupt();
    return R_NilValue;
}
