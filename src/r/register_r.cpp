// Compiled by R's build only.  R calls R_init_quorvex when it loads
// quorvex.so.
//
// .C: the entry points, which take every argument by pointer, are registered
// with their number of arguments and the R type of each, so that R refuses a
// call with too few or too many arguments, or with an integer vector where a
// double one belongs, before anything reaches the library.
// .C("boucle", ..., PACKAGE = "quorvex") finds the registered routine by its
// name; dynamic lookup is off, so that .C() cannot reach anything else.  The
// kernels take sizes and divisors by value, which .C cannot pass, so they
// are not in the .C table (the CMake build still exports every routine by
// its plain name).
//
// C: every routine of quorvex.h is registered for other packages, which
// declare `LinkingTo: quorvex`, include <quorvex.h> and fetch a routine with
// R_GetCCallable("quorvex", "boucle").
#include "host/strict_fp.h"
#include "host/export.h"

#include <type_traits>

#define R_NO_REMAP
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

extern "C" SEXP bouclew_progress(SEXP X, SEXP Y, SEXP dims, SEXP segstart, SEXP segrows,
                                 SEXP xfac, SEXP fun);
extern "C" SEXP bouclem_progress(SEXP X, SEXP Y, SEXP dims, SEXP segstart, SEXP segrows,
                                 SEXP xfac, SEXP fun);
extern "C" SEXP bouclef_progress(SEXP X, SEXP Y, SEXP dims, SEXP segstart, SEXP segrows,
                                 SEXP xfac, SEXP rss0, SEXP fun);
extern "C" SEXP host_check();

namespace {

// The R type .C must hand over for a parameter of type T: double vectors
// for double*, integer vectors for int*.  boucle's `unused` (const void*) is
// never read; R's callers pass double(0).  (R has no type that lets any
// vector through: a table entry of ANYSXP makes .C try to convert the
// argument to it, and fail.)  A parameter .C cannot fill, a value or a
// pointer to anything else, stops the build.
template <class T>
constexpr R_NativePrimitiveArgType dot_c_type()
{
    static_assert(std::is_pointer_v<T>, ".C passes every argument by pointer");
    using Element = std::remove_const_t<std::remove_pointer_t<T>>;
    if constexpr (std::is_same_v<Element, int>) {
        return INTSXP;
    } else {
        static_assert(std::is_same_v<Element, double> || std::is_void_v<Element>,
                      ".C passes double and integer vectors only");
        return REALSXP;
    }
}

// The types of a routine's parameters, read off its declaration in
// quorvex.h, so the table cannot drift from the header.
template <class... Args>
R_NativePrimitiveArgType dot_c_types[] = {dot_c_type<Args>()...};

template <class Result, class... Args>
R_CMethodDef dot_c(const char* name, Result (*fun)(Args...))
{
    return {name, reinterpret_cast<DL_FUNC>(fun), static_cast<int>(sizeof...(Args)),
            dot_c_types<Args...>};
}

#define QUORVEX_DOT_C(name) dot_c(#name, &name)

template <class Fun>
void register_callable(const char* name, Fun* fun)
{
    R_RegisterCCallable("quorvex", name, reinterpret_cast<DL_FUNC>(fun));
}

#define QUORVEX_CALLABLE(name) register_callable(#name, &name)

}  // namespace

extern "C" attribute_visible void R_init_quorvex(DllInfo* dll)
{
    static const R_CMethodDef dot_c_routines[] = {
        QUORVEX_DOT_C(boucle),
        QUORVEX_DOT_C(boucler),
        QUORVEX_DOT_C(bouclen),
        QUORVEX_DOT_C(bouclenp),
        QUORVEX_DOT_C(bouclep),
        QUORVEX_DOT_C(bouclecv),
        QUORVEX_DOT_C(bouclef),
        QUORVEX_DOT_C(bouclew),
        QUORVEX_DOT_C(bouclemf),
        QUORVEX_DOT_C(bouclem),
        QUORVEX_DOT_C(scoresm),
        {nullptr, nullptr, 0, nullptr}};
    // .Call: the whole-model cross-validations (with and without missing
    // cells) and the per-component ones with
    // an R function told their progress (r/progress_r.cpp), and R's own
    // check for a stop on request (r/host_check_r.cpp).
    static const R_CallMethodDef call_routines[] = {
        {"bouclew_progress", reinterpret_cast<DL_FUNC>(&bouclew_progress), 7},
        {"bouclem_progress", reinterpret_cast<DL_FUNC>(&bouclem_progress), 7},
        {"bouclef_progress", reinterpret_cast<DL_FUNC>(&bouclef_progress), 8},
        {"host_check", reinterpret_cast<DL_FUNC>(&host_check), 0},
        {nullptr, nullptr, 0}};
    R_registerRoutines(dll, dot_c_routines, call_routines, nullptr, nullptr);
    // No lookup beyond the table: .C() could find the kernels by name, and
    // calling one (its sizes by value) would read pointers as numbers.
    R_useDynamicSymbols(dll, FALSE);

    QUORVEX_CALLABLE(multpps);
    QUORVEX_CALLABLE(multppsc);
    QUORVEX_CALLABLE(multpp);
    QUORVEX_CALLABLE(multmat);
    QUORVEX_CALLABLE(multmat2);
    QUORVEX_CALLABLE(multsom);
    QUORVEX_CALLABLE(colSums);
    QUORVEX_CALLABLE(matmoins);
    QUORVEX_CALLABLE(boucler);
    QUORVEX_CALLABLE(bouclen);
    QUORVEX_CALLABLE(boucle);
    QUORVEX_CALLABLE(bouclenp);
    QUORVEX_CALLABLE(bouclep);
    QUORVEX_CALLABLE(bouclecv);
    QUORVEX_CALLABLE(bouclef);
    QUORVEX_CALLABLE(bouclew);
    QUORVEX_CALLABLE(bouclemf);
    QUORVEX_CALLABLE(bouclem);
    QUORVEX_CALLABLE(scoresm);
}
