// The guarded interrupt check in R's build: R_UnwindProtect runs the clean-up
// when R_CheckUserInterrupt jumps, then lets the jump go on.
#include "host/strict_fp.h"
#include "host/interrupt_guard.h"

#define R_NO_REMAP
#include <R_ext/Utils.h>
#include <Rinternals.h>

namespace {

struct CleanUp {
    void (*run)(void*);
    void* data;
};

SEXP check(void*)
{
    R_CheckUserInterrupt();
    return R_NilValue;
}

void after_check(void* state, Rboolean jump)
{
    if (!jump) return;
    const CleanUp& c = *static_cast<CleanUp*>(state);
    c.run(c.data);
}

}  // namespace

namespace quorvex::host {

void check_interrupt_guarded(void (*clean_up)(void* data), void* data)
{
    CleanUp c{clean_up, data};
    SEXP token = PROTECT(R_MakeUnwindCont());
    R_UnwindProtect(check, nullptr, after_check, &c, token);
    UNPROTECT(1);
}

}  // namespace quorvex::host
