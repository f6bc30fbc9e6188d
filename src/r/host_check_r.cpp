// Compiled by R's build only: R's own check for an interrupt or an
// exceeded time limit, when the R side asks for it.  R makes it by itself
// only every so many steps of its evaluator and inside a socket's reads and
// writes, never in socketSelect(); the R side waiting for a cluster's
// answers (R/cluster_wire.R) asks for it between its waits, where a stop
// leaves no message half read or written, so that a time limit stops the
// wait at once.
#include "host/export.h"

#define R_NO_REMAP
#include <R_ext/Utils.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

extern "C" attribute_visible SEXP host_check()
{
    R_CheckUserInterrupt();
    return R_NilValue;
}
