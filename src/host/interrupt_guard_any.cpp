// The guarded interrupt check in the CMake build, which may be loaded into R
// or into a process with another host (the stand-in, the test hosts).  Where
// the process has R's unwind protection, it is used exactly as in R's own
// build; elsewhere the host leaves its check by an exception, if at all, and
// a catch-and-rethrow runs the clean-up.  R's symbols are weak references, so
// the library loads without R, and R's header is not needed.
#include "host/strict_fp.h"
#include "host/interrupt_guard.h"
#include "host/host_services.h"

namespace {

using Sexp = void*;

}  // namespace

extern "C" {
// R's signatures with SEXP as an opaque pointer and Rboolean as int.
Sexp R_UnwindProtect(Sexp (*fun)(void* data), void* data,
                     void (*cleanfun)(void* data, int jump), void* cleandata, Sexp cont)
    __attribute__((weak));
Sexp R_MakeUnwindCont(void) __attribute__((weak));
Sexp Rf_protect(Sexp) __attribute__((weak));
void Rf_unprotect(int) __attribute__((weak));
extern Sexp R_NilValue __attribute__((weak));
}

namespace {

struct CleanUp {
    void (*run)(void*);
    void* data;
};

Sexp check(void*)
{
    R_CheckUserInterrupt();
    return R_NilValue;
}

void after_check(void* state, int jump)
{
    if (!jump) return;
    const CleanUp& c = *static_cast<CleanUp*>(state);
    c.run(c.data);
}

bool host_is_r()
{
    return R_UnwindProtect && R_MakeUnwindCont && Rf_protect && Rf_unprotect && &R_NilValue;
}

}  // namespace

namespace quorvex::host {

void check_interrupt_guarded(void (*clean_up)(void* data), void* data)
{
    if (host_is_r()) {
        CleanUp c{clean_up, data};
        Sexp token = Rf_protect(R_MakeUnwindCont());
        R_UnwindProtect(check, nullptr, after_check, &c, token);
        Rf_unprotect(1);
        return;
    }
    try {
        R_CheckUserInterrupt();
    } catch (...) {
        clean_up(data);
        throw;
    }
}

}  // namespace quorvex::host
