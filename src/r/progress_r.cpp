// Compiled by R's build only: the whole-model cross-validation (bouclew)
// with a progress report that calls an R function, which .C() cannot pass.
// The R function runs on R's thread, from the library's wait for its
// workers; should it leave by an error or an interrupt, R_UnwindProtect
// lets the library stop its workers and free its memory first.  The R side
// (native_models) checks every argument; the types are checked here again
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

struct Report {
    SEXP call;  // (fun done)
};

struct CleanUp {
    void (*run)(void*);
    void* data;
};

SEXP eval_report(void* data)
{
    const Report& r = *static_cast<Report*>(data);
    return Rf_eval(r.call, R_GlobalEnv);
}

void after_report(void* state, Rboolean jump)
{
    if (!jump) return;
    const CleanUp& c = *static_cast<CleanUp*>(state);
    c.run(c.data);
}

void report(void* data, std::ptrdiff_t done, void (*clean_up)(void*), void* clean_data)
{
    Report& r = *static_cast<Report*>(data);
    // A fresh count each time: the function may keep the one it was given.
    SETCADR(r.call, Rf_ScalarInteger(static_cast<int>(done)));
    CleanUp c{clean_up, clean_data};
    SEXP token = PROTECT(R_MakeUnwindCont());
    R_UnwindProtect(eval_report, &r, after_report, &c, token);
    UNPROTECT(1);
}

const double* doubles(SEXP x, R_xlen_t least, const char* what)
{
    if (TYPEOF(x) != REALSXP || XLENGTH(x) < least)
        Rf_error("bouclew_progress: %s must be a double vector of %lld entries or more", what,
                 static_cast<long long>(least));
    return REAL(x);
}

const int* ints(SEXP x, R_xlen_t least, const char* what)
{
    if (TYPEOF(x) != INTSXP || XLENGTH(x) < least)
        Rf_error("bouclew_progress: %s must be an integer vector of %lld entries or more", what,
                 static_cast<long long>(least));
    return INTEGER(x);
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
    const char* me = "bouclew_progress";
    const int n = dim(dims, "n", me), p = dim(dims, "p", me), q = dim(dims, "q", me),
              ncomp = dim(dims, "ncomp", me), nseg = dim(dims, "nseg", me);
    if (n < 1 || p < 1 || q < 1 || ncomp < 1 || nseg < 1)
        Rf_error("bouclew_progress: sizes must be positive");
    const bool reports = fun != R_NilValue;
    if (reports && !Rf_isFunction(fun))
        Rf_error("bouclew_progress: the report must be a function or NULL");
    const R_xlen_t N = n, P = p, Q = q, K = ncomp;
    const int* starts = ints(segstart, nseg + 1, "segstart");
    if (XLENGTH(segrows) < starts[nseg]) Rf_error("bouclew_progress: segrows is too short");
    const int scaled = dim(dims, "scaled", me);
    const quorvex::pls::Problem problem =
        quorvex::pls::problem_from(quorvex::pls::HostArguments<const double>{
            doubles(X, N * P, "X"), doubles(Y, N * Q, "Y"), n, p, q, ncomp, nseg, starts,
            ints(segrows, 0, "segrows"), dim(dims, "center", me), scaled,
            scaled != 0 ? doubles(xfac, P * nseg, "xfac") : nullptr});
    quorvex::pls::ModelCv cv{problem};
    cv.first = dim(dims, "first", me);
    cv.last = dim(dims, "last", me);
    const int threads = dim(dims, "threads", me);
    const bool keep = dim(dims, "keep", me) != 0;
    // The models of segments [first, last) write every entry of their rows
    // and their segments, with the numbers they hold: only the others are
    // filled here, so that the pages of a large output are first touched by
    // the workers that write them, not once more on R's thread.
    const int fitted_from = std::max(cv.first, 0), fitted_to = std::min(cv.last, nseg);
    // R's own memory: freed however the call ends, by a long jump too.
    char* fitted_row = R_alloc(static_cast<std::size_t>(n), 1);
    std::memset(fitted_row, 0, static_cast<std::size_t>(n));
    for (int s = fitted_from; s < fitted_to; ++s)
        for (int k = starts[s]; k < starts[s + 1]; ++k) {
            const int i = INTEGER(segrows)[k];
            if (i < 0 || i >= n) Rf_error("bouclew_progress: segrows has row %d of %d", i, n);
            fitted_row[i] = 1;
        }
    // Entries of rows not fitted, `slabs` columns of n, as `fill`.
    const auto fill_rows = [&](double* v, R_xlen_t slabs, double fill) {
        for (R_xlen_t a = 0; a < slabs; ++a)
            for (R_xlen_t i = 0; i < N; ++i)
                if (!fitted_row[i]) v[i + a * N] = fill;
    };
    // Entries of segments not fitted, `each` per segment.
    const auto fill_segments = [&](double* v, R_xlen_t each, double fill) {
        for (R_xlen_t s = 0; s < nseg; ++s)
            if (s < fitted_from || s >= fitted_to)
                for (R_xlen_t e = 0; e < each; ++e) v[s * each + e] = fill;
    };
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 11));
    SEXP pred = SET_VECTOR_ELT(out, 0, Rf_allocVector(REALSXP, N * Q * (K + 1)));
    SEXP xres = SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, N * (K + 1)));
    SEXP passes = SET_VECTOR_ELT(out, 2, Rf_allocVector(INTSXP, R_xlen_t{nseg} * K));
    SEXP status = SET_VECTOR_ELT(out, 3, Rf_allocVector(INTSXP, R_xlen_t{nseg} * K));
    fill_rows(REAL(pred), Q * (K + 1), NA_REAL);
    fill_rows(REAL(xres), K + 1, NA_REAL);
    for (R_xlen_t i = 0; i < XLENGTH(passes); ++i) INTEGER(passes)[i] = INTEGER(status)[i] = 0;
    cv.out.pred = REAL(pred);
    cv.out.xres = REAL(xres);
    cv.out.passes = INTEGER(passes);
    cv.out.status = INTEGER(status);
    const R_xlen_t S = nseg;
    double* kept[7] = {};
    SEXP tcv = SET_VECTOR_ELT(out, 4, Rf_allocVector(REALSXP, N * K));
    fill_rows(REAL(tcv), K, NA_REAL);
    kept[0] = REAL(tcv);
    SEXP tss = SET_VECTOR_ELT(out, 5, Rf_allocVector(REALSXP, S * K));
    for (R_xlen_t i = 0; i < S * K; ++i) REAL(tss)[i] = 0.0;
    kept[1] = REAL(tss);
    if (keep) {
        // Per segment, laid out segment after segment.
        const R_xlen_t each[5] = {P * K, P * K, Q * K, P, Q};
        for (int k = 0; k < 5; ++k) {
            SEXP v = SET_VECTOR_ELT(out, 6 + k, Rf_allocVector(REALSXP, each[k] * S));
            fill_segments(REAL(v), each[k], NA_REAL);
            kept[2 + k] = REAL(v);
        }
    }
    cv.out.models = quorvex::pls::SegmentModels{kept[0], kept[1], kept[2], kept[3],
                                            kept[4], kept[5], kept[6]};

    Report r{R_NilValue};
    const quorvex::pls::ModelProgress progress{report, &r};
    if (reports) {
        r.call = PROTECT(Rf_lang2(fun, R_NilValue));
        cv.progress = &progress;
    }
    if (!quorvex::pls::cross_validate_models(cv, threads) && cv.first >= 0 && cv.first < nseg)
        INTEGER(status)[cv.first] = quorvex::pls::kNoMemory;
    UNPROTECT(reports ? 2 : 1);
    return out;
}

// The per-component schemes (bouclef) with a progress report, in the same
// way: fun(component, fits) on R's thread, where component (from 1) is the
// last whose left-out fits have started and fits those ended over every
// component so far.
namespace {

struct FitReport {
    SEXP call;  // (fun component fits)
};

SEXP eval_fit_report(void* data)
{
    const FitReport& r = *static_cast<FitReport*>(data);
    return Rf_eval(r.call, R_GlobalEnv);
}

void report_fits(void* data, int component, std::ptrdiff_t fits, void (*clean_up)(void*),
                 void* clean_data)
{
    FitReport& r = *static_cast<FitReport*>(data);
    SETCADR(r.call, Rf_ScalarInteger(component));
    SETCADDR(r.call, Rf_ScalarReal(static_cast<double>(fits)));
    CleanUp c{clean_up, clean_data};
    SEXP token = PROTECT(R_MakeUnwindCont());
    R_UnwindProtect(eval_fit_report, &r, after_report, &c, token);
    UNPROTECT(1);
}

void check_length(SEXP x, SEXPTYPE type, R_xlen_t least, const char* what)
{
    if (static_cast<SEXPTYPE>(TYPEOF(x)) != type || XLENGTH(x) < least)
        Rf_error("bouclef_progress: %s must be %s vector of %lld entries or more", what,
                 type == REALSXP ? "a double" : "an integer", static_cast<long long>(least));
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

}  // namespace

// dims by name: n, p, q, ncomp, nseg, center, scaled, threads.  X and Y are
// not changed: their deflated copies come back.  Returns list(X, Y, RSS,
// C, PRESS, Q2, P, W, T, U, start, fitpasses, fitstatus, cvpasses,
// cvstatus) as bouclef writes them, RSS's first column rss0.
extern "C" attribute_visible SEXP bouclef_progress(SEXP X, SEXP Y, SEXP dims, SEXP segstart,
                                                   SEXP segrows, SEXP xfac, SEXP rss0,
                                                   SEXP fun)
{
    const char* me = "bouclef_progress";
    const int n = dim(dims, "n", me), p = dim(dims, "p", me), q = dim(dims, "q", me),
              ncomp = dim(dims, "ncomp", me), nseg = dim(dims, "nseg", me);
    if (n < 1 || p < 1 || q < 1 || ncomp < 1 || nseg < 1)
        Rf_error("bouclef_progress: sizes must be positive");
    if (!Rf_isFunction(fun)) Rf_error("bouclef_progress: the report must be a function");
    const R_xlen_t N = n, P = p, Q = q, K = ncomp, S = nseg;
    check_length(X, REALSXP, N * P, "X");
    check_length(Y, REALSXP, N * Q, "Y");
    check_length(segstart, INTSXP, S + 1, "segstart");
    check_length(segrows, INTSXP, INTEGER(segstart)[nseg], "segrows");
    check_length(rss0, REALSXP, Q, "rss0");
    const int center = dim(dims, "center", me), scaled = dim(dims, "scaled", me);
    if (scaled != 0) check_length(xfac, REALSXP, P * S, "xfac");
    const int threads = dim(dims, "threads", me);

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
    FitReport r{call};
    const quorvex::pls::FitProgress progress{report_fits, &r};
    const quorvex::pls::InPlaceProblem problem =
        quorvex::pls::problem_from(quorvex::pls::HostArguments<double>{
            REAL(x), REAL(y), n, p, q, ncomp, nseg, INTEGER(segstart), INTEGER(segrows), center,
            scaled, scaled != 0 ? REAL(xfac) : nullptr});
    const quorvex::pls::FitOutputs outputs{REAL(rss), doubles[0], doubles[1], doubles[2],
                                           doubles[3], doubles[4], doubles[5], doubles[6],
                                           start,      fitpasses,  fitstatus,  cvpasses,
                                           cvstatus};
    quorvex::pls::fit_segments(problem, true, outputs, threads, &progress);
    UNPROTECT(2);
    return out;
}
