// The code every instruction set's source compiles a copy of: the lanes,
// the whole models' lanes and the missing-cell vectors.  Include it inside
// the source's target pragmas, after target_copy.h.
#ifndef QUORVEX_COPIES_H
#define QUORVEX_COPIES_H

#include "pls/lanes/lane_fits.h"
#include "pls/missing/missing_vector.h"
#include "pls/models/model_lanes.h"

#endif
