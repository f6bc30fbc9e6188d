// Compiled by R's build only.  The library declares the two host services
// itself (host/host_services.h) so that it needs no R header; here those
// declarations meet R's own, so a signature that drifted from R's stops the
// build instead of miscalling R at run time.  The entry points also rely on
// what .C hands them: int* for integer vectors, with 32-bit ints, and
// double* for double vectors, IEEE binary64.  No code comes out of this file.
#include "host/strict_fp.h"
#include "host/host_services.h"

#include <R_ext/Utils.h>
#include <Rmath.h>

#include <climits>
#include <limits>

static_assert(sizeof(int) * CHAR_BIT == 32, "the entry points take R integers as 32-bit int");
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8,
              "the entry points take R doubles as IEEE binary64");
