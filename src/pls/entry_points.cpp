// Every entry point the host calls, in one place: each takes its arguments
// by pointer, as R's .C() passes them, and hands them to the engine
// function that does the work (ARCHITECTURE.md maps one to the other).  The
// kernels' own C-linkage definitions stay with the kernels.
#include "host/strict_fp.h"
#include "host/export.h"
#include "pls/engine.h"
#include "pls/problem/problem.h"
#include "pls/models/whole_model.h"

namespace {

namespace pls = quorvex::pls;

// The whole models' outputs as bouclew and bouclem take them: the scores
// and t't always, the models themselves only when asked to keep them.
quorvex::pls::SegmentModels segment_models(double* tcv, double* tss, bool keep, double* wseg,
                                           double* pseg, double* cseg, double* xcen,
                                           double* ycen)
{
    // The five model arrays are set or left out together: without keep they hold whatever a newly
    // made SegmentModels gives them, and the host's pointers for them go no further.
    quorvex::pls::SegmentModels m;
    m.tcv = tcv;
    m.tss = tss;
    if (keep) {
        m.wseg = wseg;
        m.pseg = pseg;
        m.cseg = cseg;
        m.xcen = xcen;
        m.ycen = ycen;
    }
    return m;
}

// What boucle and bouclep write, as the fits on all rows write it.
pls::FitOutputs component_outputs(double* RSS, double* C, double* PRESS, double* Q2, double* P,
                                  double* W, double* T, double* U)
{
    // FitOutputs is filled by position, eight double pointers and then five int pointers, so two
    // arrays swapped here would still compile. The nulls stand for start, fitpasses, fitstatus,
    // cvpasses and cvstatus, which boucle and bouclep have no arguments for.
    return pls::FitOutputs{RSS,     C,       PRESS,   Q2,      P,      W, T,
                           U,       nullptr, nullptr, nullptr, nullptr, nullptr};
}

// The component driver of boucle and bouclep: X and Y, no segments nor
// preparation.
int driver(double* X, double* Y, int n, int p, int q, int ncomp, const pls::DriverWork& work,
           const pls::FitOutputs& out, int threads)
{
    // Data is double here, not const double, because fit_components deflates X and Y in place: the
    // host's own arrays are changed.
    const pls::HostArguments<double> a{X, Y, n, p, q, ncomp};
    return pls::fit_components(pls::problem_from(a), work, out, threads);
}

// The arguments every segmented entry point shares.
template <typename Data>
pls::HostArguments<Data> segmented(Data* X, Data* Y, const int* n, const int* p, const int* q,
                                   int ncomp, const int* nseg, const int* segstart,
                                   const int* segrows, const int* center, const int* scaled,
                                   const double* xfac)
{
    // X and Y share one Data, so both are read-only (const double) or both may be deflated
    // (double). The pointers to nseg, center and scaled are read here and must not be null,
    // whereas segstart, segrows and xfac are handed on as pointers. ncomp comes by value so that
    // bouclecv can give a constant.
    return pls::HostArguments<Data>{X,     Y,        *n,      *p,      *q,      ncomp,
                                    *nseg, segstart, segrows, *center, *scaled, xfac};
}

}  // namespace

extern "C" QUORVEX_API double boucler(const double* X, const double* Y, double* u,
                                      double* wold, const int* n, const int* p, const int* q,
                                      double* w, double* dw, double* c, double* t)
{
    // u brings in the starting score and wold the weights the first pass is compared with, so both
    // must be filled before the call.
    return quorvex::pls::fit_component(X, Y, u, wold, *n, *p, *q, w, dw, c, t);
}

extern "C" QUORVEX_API void bouclen(const double* X, const double* Y, const int* n,
                                    const int* p, const int* q, double* wcv, double* woldcv,
                                    double* dwcv, double* tcv, double* ucv, double* ccv,
                                    double* yhcv, double* E)
{
    // With every row a segment of its own, n rows mean n fits: for n = 5 each fit runs on four
    // rows and yields one row of q squared errors in E.
    const pls::Problem problem = pls::rows_alone(X, Y, *n, *p, *q);
    // The seven arrays go in by position, in LastRowFit's order, and come back holding the fit of
    // row n - 1.
    pls::cross_validate(problem, pls::LastRowFit{wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv}, E);
}

extern "C" QUORVEX_API void bouclenp(const double* X, const double* Y, const int* n,
                                     const int* p, const int* q, double* wcv, double* woldcv,
                                     double* dwcv, double* tcv, double* ucv, double* ccv,
                                     double* yhcv, double* E, const int* threads)
{
    const pls::Problem problem = pls::rows_alone(X, Y, *n, *p, *q);
    // The thread count is an upper bound and changes the route, not the result: the bits are those
    // bouclen gives for the same data.
    pls::cross_validate_threads(problem, pls::LastRowFit{wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv},
                                E, *threads);
}

extern "C" QUORVEX_API int boucle(double* X, double* Y, const int* n, const int* p,
                                  const int* q, const int* ncomp, double* wold,
                                  const void* /*unused*/, double* dw, double* wcv,
                                  double* woldcv, double* dwcv, double* tcv, double* ucv,
                                  double* ccv, double* yhcv, double* E, double* RSS, double* C,
                                  double* PRESS, double* Q2, double* P, double* W, double* T,
                                  double* U)
{
    // ncomp <= 0 reads nothing else.
    if (*ncomp <= 0) return 0;
    // The inner braces gather the seven leave-one-out arrays into the cv member of DriverWork,
    // between dw and E. The thread count of 1 is below 2, so fit_components takes the one-thread
    // routine.
    return driver(X, Y, *n, *p, *q, *ncomp,
                  pls::DriverWork{wold, dw, {wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv}, E},
                  component_outputs(RSS, C, PRESS, Q2, P, W, T, U), 1);
}

extern "C" QUORVEX_API int bouclep(double* X, double* Y, const int* n, const int* p,
                                   const int* q, const int* ncomp, double* wold,
                                   const void* /*unused*/, double* dw, double* wcv,
                                   double* woldcv, double* dwcv, double* tcv, double* ucv,
                                   double* ccv, double* yhcv, double* E, double* RSS,
                                   double* C, double* PRESS, double* Q2, double* P, double* W,
                                   double* T, double* U, const int* threads)
{
    // Returns before any other pointer is dereferenced, threads included, so the outputs stay as
    // the host passed them and 0 components are reported.
    if (*ncomp <= 0) return 0;
    // A *threads of 1 or less takes the same route as boucle; from 2 up the leave-one-out fits go
    // through cross_validate_threads, with the same bits.
    return driver(X, Y, *n, *p, *q, *ncomp,
                  pls::DriverWork{wold, dw, {wcv, woldcv, dwcv, tcv, ucv, ccv, yhcv}, E},
                  component_outputs(RSS, C, PRESS, Q2, P, W, T, U), *threads);
}

extern "C" QUORVEX_API void bouclecv(const double* X, const double* Y, const int* n,
                                     const int* p, const int* q, const int* start,
                                     const int* nseg, const int* segstart, const int* segrows,
                                     const int* first, const int* last, const int* center,
                                     const int* scaled, const double* xfac, double* R,
                                     double* E, int* passes, int* status, const int* threads)
{
    // ncomp plays no part in one component's fits.
    const pls::Problem problem = pls::problem_from(
        segmented(X, Y, n, p, q, 1, nseg, segstart, segrows, center, scaled, xfac));
    // The range is half open: first = 2 and last = 5 fit segments 2, 3 and 4. R may be null when
    // the host wants the squares in E alone.
    pls::cross_validate_pieces(problem, *start, *first, *last,
                               pls::PieceOutputs{R, E, passes, status}, *threads);
}

extern "C" QUORVEX_API void bouclef(double* X, double* Y, const int* n, const int* p,
                                    const int* q, const int* ncomp, const int* nseg,
                                    const int* segstart, const int* segrows, const int* center,
                                    const int* scaled, const double* xfac,
                                    const int* validate, double* RSS, double* C,
                                    double* PRESS, double* Q2, double* P, double* W,
                                    double* T, double* U, int* start, int* fitpasses,
                                    int* fitstatus, int* cvpasses, int* cvstatus,
                                    const int* threads)
{
    // X and Y are not const here, so the problem is an in-place one and the host's arrays hold
    // what deflation leaves. A host that still needs its data must pass copies.
    const pls::InPlaceProblem problem = pls::problem_from(
        segmented(X, Y, n, p, q, *ncomp, nseg, segstart, segrows, center, scaled, xfac));
    // With *validate zero, PRESS, Q2, cvpasses and cvstatus go unused, whatever they point to.
    const pls::FitOutputs out{RSS,   C,         PRESS,     Q2,       P,       W,      T,
                              U,     start,     fitpasses, fitstatus, cvpasses, cvstatus};
    // The number of components fitted is dropped, since this function returns void. No progress is
    // passed, so the left-out fits go unreported while they run.
    pls::fit_segments(problem, *validate != 0, out, *threads);
}

extern "C" QUORVEX_API void bouclew(const double* X, const double* Y, const int* n,
                                    const int* p, const int* q, const int* ncomp,
                                    const int* nseg, const int* segstart, const int* segrows,
                                    const int* first, const int* last, const int* center,
                                    const int* scaled, const double* xfac, double* pred,
                                    double* xres, int* passes, int* status,
                                    const int* threads, double* tcv, double* tss,
                                    const int* keep, double* wseg, double* pseg, double* cseg,
                                    double* xcen, double* ycen)
{
    const pls::Problem problem = pls::problem_from(
        segmented(X, Y, n, p, q, *ncomp, nseg, segstart, segrows, center, scaled, xfac));
    // The problem describes the whole set of segments and first and last pick a range of it, so a
    // host can split the work over several calls, such as 0 to 5 and then 5 to 10.
    pls::ModelCv cv{problem};
    cv.first = *first;
    cv.last = *last;
    cv.out = pls::ModelOutputs{
        pred, xres, passes, status,
        segment_models(tcv, tss, *keep != 0, wseg, pseg, cseg, xcen, ycen)};
    // The fits are the leftmost operand, so they run whatever the range, and the bounds are looked
    // at only after a failure. They keep the write inside status: with nseg = 10, a first of 10 or
    // -1 names no segment and nothing is written.
    if (!pls::cross_validate_models(cv, *threads) && *first >= 0 && *first < *nseg)
        status[*first] = pls::kNoMemory;
}

extern "C" QUORVEX_API void bouclemf(double* X, double* Y, const int* n, const int* p,
                                     const int* q, const int* ncomp, double* RSS, double* C,
                                     double* P, double* W, double* T, double* U, int* start,
                                     int* fitpasses, int* fitstatus)
{
    // The fit on all rows has no segments nor preparation.
    const pls::InPlaceProblem problem =
        pls::problem_from(pls::HostArguments<double>{X, Y, *n, *p, *q, *ncomp});
    // Without cross-validation there is no PRESS, Q2, cvpasses or cvstatus to fill, hence the four
    // nulls.
    const pls::FitOutputs out{RSS,   C,         nullptr,   nullptr, P,       W,      T,
                              U,     start,     fitpasses, fitstatus, nullptr, nullptr};
    // The result can be ignored because fit_missing itself puts kNoMemory in start[0] when it
    // fails, which is where the host finds out.
    pls::fit_missing(problem, out);
}

extern "C" QUORVEX_API void bouclem(const double* X, const double* Y, const int* n,
                                    const int* p, const int* q, const int* ncomp,
                                    const int* nseg, const int* segstart, const int* segrows,
                                    const int* first, const int* last, const int* center,
                                    const int* scaled, const double* xfac, double* pred,
                                    double* xres, int* passes, int* status, const int* threads,
                                    double* tcv, double* tss, const int* keep, double* wseg,
                                    double* pseg, double* cseg, double* xcen, double* ycen)
{
    // X and Y are const, so this is a read-only problem, unlike that of bouclemf, which deflates
    // the host's arrays.
    const pls::Problem problem = pls::problem_from(
        segmented(X, Y, n, p, q, *ncomp, nseg, segstart, segrows, center, scaled, xfac));
    const pls::ModelOutputs out{
        pred, xres, passes, status,
        segment_models(tcv, tss, *keep != 0, wseg, pseg, cseg, xcen, ycen)};
    // cross_validate_missing writes nothing when it fails, so this status entry is what tells the
    // host. The form argument keeps its default: vector form for the models that can run in it,
    // the plain rules for the rest.
    if (!pls::cross_validate_missing(problem, *first, *last, out, *threads) && *first >= 0 &&
        *first < *nseg)
        status[*first] = pls::kNoMemory;
}

// E is deflated in place, so the host's rows are overwritten during scoring. On failure status
// gets kNoMemory (-2) and T keeps what it held.
extern "C" QUORVEX_API void scoresm(double* E, const int* n, const int* p, const int* ncomp,
                                    const double* W, const double* P, double* T, int* status)
{
    *status = quorvex::pls::score_missing(E, *n, *p, *ncomp, W, P, T) ? 0
                                                                        : quorvex::pls::kNoMemory;
}
