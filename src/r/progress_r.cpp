// Compiled by R's build only: the whole-model cross-validation (bouclew,
// and bouclem with missing cells) and the per-component schemes (bouclef)
// with a progress report that calls an R function, which .C() cannot pass.
// The R function runs on R's thread, from the library's wait for its
// workers; should it leave by an error or an interrupt, R_UnwindProtect
// lets the library stop its workers and free its memory first.  The R side
// (native_models, native_models_missing, native_fit) checks every argument; the types are checked here again
// because .Call() would hand anything over.
#include "host/strict_fp.h"
#include "host/export.h"
#include "pls/components/component_loop.h"
#include "pls/engine.h"
#include "pls/models/whole_model.h"

#define R_NO_REMAP
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include <algorithm>
#include <cstring>

namespace {

struct CleanUp {
    void (*run)(void*);
    void* data;
};

SEXP eval_report(void* data) { return Rf_eval(static_cast<SEXP>(data), R_GlobalEnv); }

void after_report(void* state, Rboolean jump)
{
    if (!jump) return;
    const CleanUp& c = *static_cast<CleanUp*>(state);
    c.run(c.data);
}

// Evaluates the report's call, its arguments set; should it leave, the
// library's clean-up runs first.
void tell(SEXP call, void (*clean_up)(void*), void* clean_data)
{
    CleanUp c{clean_up, clean_data};
    SEXP token = PROTECT(R_MakeUnwindCont());
    R_UnwindProtect(eval_report, call, after_report, &c, token);
    UNPROTECT(1);
}

// The whole models' report: fun(done), the segments whose models ended.
void report_models(void* data, std::ptrdiff_t done, void (*clean_up)(void*), void* clean_data)
{
    SEXP call = static_cast<SEXP>(data);
    // A fresh count each time: the function may keep the one it was given.
    SETCADR(call, Rf_ScalarInteger(static_cast<int>(done)));
    tell(call, clean_up, clean_data);
}

// The per-component schemes' report: fun(component, fits).
void report_fits(void* data, int component, std::ptrdiff_t fits, void (*clean_up)(void*),
                 void* clean_data)
{
    SEXP call = static_cast<SEXP>(data);
    SETCADR(call, Rf_ScalarInteger(component));
    SETCADDR(call, Rf_ScalarReal(static_cast<double>(fits)));
    tell(call, clean_up, clean_data);
}

void check_length(SEXP x, SEXPTYPE type, R_xlen_t least, const char* what, const char* routine)
{
    if (static_cast<SEXPTYPE>(TYPEOF(x)) != type || XLENGTH(x) < least)
        Rf_error("%s: %s must be %s vector of %lld entries or more", routine, what,
                 type == REALSXP ? "a double" : "an integer", static_cast<long long>(least));
}

// Entry `name` of dims, the named integer vector R's call_dims() packs:
// read by name, so that neither side depends on the other's order.
int dim(SEXP dims, const char* name, const char* routine)
{
    SEXP names = Rf_getAttrib(dims, R_NamesSymbol);
    if (TYPEOF(dims) != INTSXP || TYPEOF(names) != STRSXP)
        Rf_error("%s: dims must be a named integer vector", routine);
    for (R_xlen_t k = 0; k < XLENGTH(dims); ++k)
        if (std::strcmp(CHAR(STRING_ELT(names, k)), name) == 0) {
            const int v = INTEGER(dims)[k];
            if (v == NA_INTEGER) Rf_error("%s: dims[\"%s\"] is NA", routine, name);
            return v;
        }
    Rf_error("%s: dims has no entry \"%s\"", routine, name);
}

// A fresh vector of `length` entries of `type`, element `at` of `out`, zero.
SEXP zeros(SEXP out, R_xlen_t at, SEXPTYPE type, R_xlen_t length)
{
    SEXP v = SET_VECTOR_ELT(out, at, Rf_allocVector(type, length));
    if (type == REALSXP)
        for (R_xlen_t i = 0; i < length; ++i) REAL(v)[i] = 0.0;
    else
        for (R_xlen_t i = 0; i < length; ++i) INTEGER(v)[i] = 0;
    return v;
}

// What every entry here takes alike: the sizes, the segments, the
// preparation and the report, checked.
struct Common {
    int n, p, q, ncomp, nseg, center, scaled, threads;
    R_xlen_t N, P, Q, K, S;
};

Common common(SEXP X, SEXP Y, SEXP dims, SEXP segstart, SEXP segrows, SEXP xfac, SEXP fun,
              const char* me, bool report_optional = false)
{
    Common c{};
    c.n = dim(dims, "n", me);
    c.p = dim(dims, "p", me);
    c.q = dim(dims, "q", me);
    c.ncomp = dim(dims, "ncomp", me);
    c.nseg = dim(dims, "nseg", me);
    if (c.n < 1 || c.p < 1 || c.q < 1 || c.ncomp < 1 || c.nseg < 1)
        Rf_error("%s: sizes must be positive", me);
    if (!(report_optional && fun == R_NilValue) && !Rf_isFunction(fun))
        Rf_error(report_optional ? "%s: the report must be a function or NULL"
                                 : "%s: the report must be a function",
                 me);
    c.N = c.n;
    c.P = c.p;
    c.Q = c.q;
    c.K = c.ncomp;
    c.S = c.nseg;
    check_length(X, REALSXP, c.N * c.P, "X", me);
    check_length(Y, REALSXP, c.N * c.Q, "Y", me);
    check_length(segstart, INTSXP, c.S + 1, "segstart", me);
    check_length(segrows, INTSXP, INTEGER(segstart)[c.nseg], "segrows", me);
    c.center = dim(dims, "center", me);
    c.scaled = dim(dims, "scaled", me);
    if (c.scaled != 0) check_length(xfac, REALSXP, c.P * c.S, "xfac", me);
    c.threads = dim(dims, "threads", me);
    return c;
}

// The whole models of every segment, with or without missing cells.
enum class Models { complete, missing };

SEXP models_progress(SEXP X, SEXP Y, SEXP dims, SEXP segstart, SEXP segrows, SEXP xfac,
                     SEXP fun, Models which, const char* me)
{
    namespace pls = quorvex::pls;
    const Common c = common(X, Y, dims, segstart, segrows, xfac, fun, me, true);
    const R_xlen_t N = c.N, P = c.P, Q = c.Q, K = c.K, S = c.S;
    const pls::Problem problem = pls::problem_from(pls::HostArguments<const double>{
        REAL(X), REAL(Y), c.n, c.p, c.q, c.ncomp, c.nseg, INTEGER(segstart), INTEGER(segrows),
        c.center, c.scaled, c.scaled != 0 ? REAL(xfac) : nullptr});
    const int first = dim(dims, "first", me), last = dim(dims, "last", me);
    const bool keep = dim(dims, "keep", me) != 0;
    // The complete data's models of segments [first, last) write every
    // entry of their rows and their segments: only the others are filled
    // here, so that the pages of a large output are first touched by the
    // workers that write them, not once more on R's thread.  With missing
    // cells everything is filled first, as .C() would have it.
    const bool writes_its_own = which == Models::complete;
    const int fitted_from = std::max(first, 0), fitted_to = std::min(last, c.nseg);
    // R's own memory: freed however the call ends, by a long jump too.
    char* fitted_row = R_alloc(static_cast<std::size_t>(c.n), 1);
    std::memset(fitted_row, 0, static_cast<std::size_t>(c.n));
    const int* starts = INTEGER(segstart);
    for (int s = fitted_from; s < fitted_to; ++s)
        for (int k = starts[s]; k < starts[s + 1]; ++k) {
            const int i = INTEGER(segrows)[k];
            if (i < 0 || i >= c.n) Rf_error("%s: segrows has row %d of %d", me, i, c.n);
            fitted_row[i] = 1;
        }
    // Entries of rows not fitted (every row with missing cells), `slabs`
    // columns of n, as `fill`.
    const auto fill_rows = [&](double* v, R_xlen_t slabs, double fill) {
        for (R_xlen_t a = 0; a < slabs; ++a)
            for (R_xlen_t i = 0; i < N; ++i)
                if (!writes_its_own || !fitted_row[i]) v[i + a * N] = fill;
    };
    // Entries of segments not fitted (every segment with missing cells),
    // `each` per segment.
    const auto fill_segments = [&](double* v, R_xlen_t each, double fill) {
        for (R_xlen_t s = 0; s < S; ++s)
            if (!writes_its_own || s < fitted_from || s >= fitted_to)
                for (R_xlen_t e = 0; e < each; ++e) v[s * each + e] = fill;
    };
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 11));
    SEXP pred = SET_VECTOR_ELT(out, 0, Rf_allocVector(REALSXP, N * Q * (K + 1)));
    SEXP xres = SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, N * (K + 1)));
    SEXP passes = zeros(out, 2, INTSXP, S * K);
    SEXP status = zeros(out, 3, INTSXP, S * K);
    fill_rows(REAL(pred), Q * (K + 1), NA_REAL);
    fill_rows(REAL(xres), K + 1, NA_REAL);
    double* kept[7] = {};
    SEXP tcv = SET_VECTOR_ELT(out, 4, Rf_allocVector(REALSXP, N * K));
    fill_rows(REAL(tcv), K, NA_REAL);
    kept[0] = REAL(tcv);
    kept[1] = REAL(zeros(out, 5, REALSXP, S * K));
    if (keep) {
        // Per segment, laid out segment after segment.
        const R_xlen_t each[5] = {P * K, P * K, Q * K, P, Q};
        for (int k = 0; k < 5; ++k) {
            SEXP v = SET_VECTOR_ELT(out, 6 + k, Rf_allocVector(REALSXP, each[k] * S));
            fill_segments(REAL(v), each[k], NA_REAL);
            kept[2 + k] = REAL(v);
        }
    }
    const pls::ModelOutputs outputs{
        REAL(pred), REAL(xres), INTEGER(passes), INTEGER(status),
        pls::SegmentModels{kept[0], kept[1], kept[2], kept[3], kept[4], kept[5], kept[6]}};

    const bool reports = fun != R_NilValue;
    SEXP call = reports ? PROTECT(Rf_lang2(fun, R_NilValue)) : R_NilValue;
    const pls::ModelProgress progress{report_models, call};
    const pls::ModelProgress* told = reports ? &progress : nullptr;
    bool fitted;
    if (which == Models::complete) {
        pls::ModelCv cv{problem};
        cv.first = first;
        cv.last = last;
        cv.out = outputs;
        cv.progress = told;
        fitted = pls::cross_validate_models(cv, c.threads);
    } else {
        pls::MissingForm form;
        form.progress = told;
        fitted = pls::cross_validate_missing(problem, first, last, outputs, c.threads, form);
    }
    if (!fitted && first >= 0 && first < c.nseg) INTEGER(status)[first] = pls::kNoMemory;
    UNPROTECT(reports ? 2 : 1);
    return out;
}

}  // namespace

// dims by name: n, p, q, ncomp, nseg, first, last, center, scaled,
// threads, keep; first and last the 0-based first and end segment as
// bouclew takes them.  Returns list(pred, xres, passes, status, tcv, tss, wseg, pseg,
// cseg, xcen, ycen) laid out as bouclew writes them (rows of other segments
// NA, their tss 0; the last five NULL without keep, NA outside the
// segments fitted).  fun NULL: no report; R takes this entry for every
// whole-model call on its own threads, since .C() would copy X and every
// output, the kept models many times the size of X on wide data, twice.
extern "C" attribute_visible SEXP bouclew_progress(SEXP X, SEXP Y, SEXP dims, SEXP segstart,
                                                   SEXP segrows, SEXP xfac, SEXP fun)
{
    return models_progress(X, Y, dims, segstart, segrows, xfac, fun, Models::complete,
                           "bouclew_progress");
}

// The same for bouclem (X and Y with missing cells, NA), told in the same
// way.
extern "C" attribute_visible SEXP bouclem_progress(SEXP X, SEXP Y, SEXP dims, SEXP segstart,
                                                   SEXP segrows, SEXP xfac, SEXP fun)
{
    return models_progress(X, Y, dims, segstart, segrows, xfac, fun, Models::missing,
                           "bouclem_progress");
}

// The per-component schemes (bouclef) with a progress report, in the same
// way: fun(component, fits) on R's thread, where component (from 1) is the
// last whose left-out fits have started and fits those ended over every
// component so far.  dims by name: n, p, q, ncomp, nseg, center, scaled, threads.  X and Y are
// not changed: their deflated copies come back.  Returns list(X, Y, RSS,
// C, PRESS, Q2, P, W, T, U, start, fitpasses, fitstatus, cvpasses,
// cvstatus) as bouclef writes them, RSS's first column rss0.
extern "C" attribute_visible SEXP bouclef_progress(SEXP X, SEXP Y, SEXP dims, SEXP segstart,
                                                   SEXP segrows, SEXP xfac, SEXP rss0,
                                                   SEXP fun)
{
    const char* me = "bouclef_progress";
    const Common c = common(X, Y, dims, segstart, segrows, xfac, fun, me);
    const R_xlen_t N = c.N, P = c.P, Q = c.Q, K = c.K, S = c.S;
    check_length(rss0, REALSXP, Q, "rss0", me);

    SEXP out = PROTECT(Rf_allocVector(VECSXP, 15));
    SEXP x = SET_VECTOR_ELT(out, 0, Rf_duplicate(X));
    SEXP y = SET_VECTOR_ELT(out, 1, Rf_duplicate(Y));
    SEXP rss = zeros(out, 2, REALSXP, Q * (K + 1));
    for (R_xlen_t r = 0; r < Q; ++r) REAL(rss)[r] = REAL(rss0)[r];
    double* doubles[7];
    const R_xlen_t rows[7] = {Q, Q, Q, P, P, N, N};  // C, PRESS, Q2, P, W, T, U
    for (int k = 0; k < 7; ++k) doubles[k] = REAL(zeros(out, 3 + k, REALSXP, rows[k] * K));
    int* start = INTEGER(zeros(out, 10, INTSXP, K));
    int* fitpasses = INTEGER(zeros(out, 11, INTSXP, K));
    int* fitstatus = INTEGER(zeros(out, 12, INTSXP, K));
    int* cvpasses = INTEGER(zeros(out, 13, INTSXP, S * K));
    int* cvstatus = INTEGER(zeros(out, 14, INTSXP, S * K));

    SEXP call = PROTECT(Rf_lang3(fun, R_NilValue, R_NilValue));
    const quorvex::pls::FitProgress progress{report_fits, call};
    const quorvex::pls::InPlaceProblem problem =
        quorvex::pls::problem_from(quorvex::pls::HostArguments<double>{
            REAL(x), REAL(y), c.n, c.p, c.q, c.ncomp, c.nseg, INTEGER(segstart),
            INTEGER(segrows), c.center, c.scaled, c.scaled != 0 ? REAL(xfac) : nullptr});
    const quorvex::pls::FitOutputs outputs{REAL(rss), doubles[0], doubles[1], doubles[2],
                                           doubles[3], doubles[4], doubles[5], doubles[6],
                                           start,      fitpasses,  fitstatus,  cvpasses,
                                           cvstatus};
    quorvex::pls::fit_segments(problem, true, outputs, c.threads, &progress);
    UNPROTECT(2);
    return out;
}
