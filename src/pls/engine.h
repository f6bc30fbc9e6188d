// The PLS engine as its parts call each other inside the library.
#ifndef QUORVEX_ENGINE_H
#define QUORVEX_ENGINE_H

#include "pls/problem/cv_problem.h"
#include "pls/problem/problem.h"
#include "pls/models/whole_model.h"

#include <atomic>
#include <cstddef>

namespace quorvex::pls {

class FitTally;
struct FitProgress;

// The interrupt check between passes: the host's own check when null.
struct PassCheck {
    void (*check)(void* data);
    void* data;
};

// Convergence: squared change of the weights below this ends the iteration.
constexpr double kTolerance = 1e-12;
// A pass with a higher count is the last, converged or not (3001 at most).
constexpr int kPassLimit = 3000;

// NIPALS passes on X and Y without row `skip` (none when outside [0, n)),
// from the packed response score u with u'u = b, until the weights settle.
// Leaves w, t, c, u of the last pass, wold = w and dw = the last change;
// returns t't.  `passes` (may be null) receives the passes run and whether
// the last one ended on the pass limit without converging.  With `broken`,
// a pass whose change of w is NaN ends the iteration at once (it could
// never converge) and sets *broken.
double nipals_passes(const double* X, const double* Y, int n, int p, int q, int skip,
                     double* u, double b, double* wold, double* w, double* dw, double* c,
                     double* t, const PassCheck* check = nullptr, int* passes = nullptr,
                     bool* unsettled = nullptr, bool* broken = nullptr);

// One component on all rows, starting from u and compared first with wold.
double fit_component(const double* X, const double* Y, double* u, double* wold, int n, int p,
                     int q, double* w, double* dw, double* c, double* t);

// The problem of plain leave-one-out: every row a segment of its own, no
// centring or scaling, one component.
Problem rows_alone(const double* X, const double* Y, int n, int p, int q);

// Plain leave-one-out of one component of `problem` (rows_alone's): NaN
// kept, E written, the fit of row n - 1 to `last` (may be null).
CvProblem leave_one_out_problem(const Problem& problem, double* E, LastRowFit* last);

// Leave-one-out squared errors E (n x q) of one component of `problem`
// (rows_alone's), the fit of row n - 1 left in `work`.
void cross_validate(const Problem& problem, const LastRowFit& work, double* E);

// The same, one fit after another (for data too large for the fits side by
// side).
void cross_validate_one_by_one(const Problem& problem, const LastRowFit& work, double* E);

// The same on up to `threads` threads, same bits.
void cross_validate_threads(const Problem& problem, const LastRowFit& work, double* E,
                            int threads);

// What the caller of cross_validate_segments holds that an interrupt must
// free: run after the segments' own clean-up.  Null: nothing.
struct CallCleanUp {
    void (*run)(void* data);
    void* data;
};

// Work of the caller's own that needs none of the segments' results (the
// fit on all rows): run on the calling thread while the workers fit, with
// `check` to run between its passes; check is null when no worker runs, and
// the job then checks as it would alone.
struct CallerJob {
    void (*run)(void* data, const PassCheck* check);
    void* data;
};

// The fits of segments [first, last) of `problem` on up to `threads`
// threads (the calling thread polls the host's interrupt check every few
// milliseconds while workers fit), with work space from the heap.  Same bits
// whatever the threads and the range.  False when no work space could be
// had (no fit is written then).  `job` (may be null) runs exactly once, in
// any case.  `tally` (may be null) counts the fits as they end and is told
// beside the host's checks.
bool cross_validate_segments(const CvProblem& problem, std::ptrdiff_t first,
                             std::ptrdiff_t last, int threads, const CallCleanUp* caller,
                             const CallerJob* job = nullptr, FitTally* tally = nullptr);

// A team of worker threads that cross-validates stages (the segments of
// one problem each) as the caller posts them, two at most at a time: the
// workers start a stage's fits as soon as it is posted, and take the next
// stage's segments while the last fits of the one before still run.  Same
// bits as one thread.  The host's check runs on the calling thread only, in
// run_beside, wait_stage and check_beside; should the host leave there, the
// team stops, every block of it is freed and then the caller's clean-up
// runs.
struct Team;

// The caller's work beside a team: run once on the calling thread while the
// workers run, posting stages and waiting for every one it posted.
struct TeamWork {
    void (*run)(void* data, Team& team);
    void* data;
};

// Runs `work` beside up to `threads` workers for problems shaped as `shape`
// (the same n, p, q, preparation and segments, of which `fits` are to be
// fitted in a stage), then lets the workers go and frees the team.  False,
// with nothing run, when fewer than two workers would pay, or memory or
// threads for them are short.  Every stage's fits go to `tally` (may be
// null), told beside the host's checks.
bool run_team(const CvProblem& shape, std::ptrdiff_t fits, int threads,
              const CallCleanUp* caller, FitTally* tally, const TeamWork& work);
// Stage `slot` (0 or 1; free: never posted, or waited for since) fits
// segments [first, last) of `problem`, which must stay as it is until the
// stage has been waited for.
void post_stage(Team* team, int slot, const CvProblem& problem, std::ptrdiff_t first,
                std::ptrdiff_t last);
// Runs `job` on the calling thread with the team's check between its passes.
void run_beside(Team* team, const CallerJob& job);
// Returns once every fit of stage `slot` has ended, the host's check running
// every few milliseconds meanwhile; the slot is free again.
void wait_stage(Team* team, int slot);
// The host's check, now.
void check_beside(Team* team);
// What the host's leaving does: the team stops, every block of it is
// freed, then the caller's clean-up runs.  For a clean-up of the caller's
// that runs in its place (a progress report that leaves).
void stop_team(Team* team);

// Written in place of a start column or a status when the work space could
// not be had.
constexpr int kNoMemory = -2;

// What bouclecv writes for the left-out rows of the segments fitted: the
// residuals (R may be null) and their squares E, n x q; passes and status
// per segment.
struct PieceOutputs {
    double* R;
    double* E;
    int* passes;
    int* status;
};

// One component's cross-validation, started from response column `start`,
// for segments [first, last) of the problem (its ncomp unused).
//   in:  problem, start, first, last, threads
//   out: out
void cross_validate_pieces(const Problem& problem, int start, int first, int last,
                           const PieceOutputs& out, int threads);

// What the fits on all rows write (bouclef, bouclemf): RSS (q x (ncomp +
// 1), column 0 given), C (q x ncomp), P, W (p x ncomp), T, U (n x ncomp),
// start, fitpasses, fitstatus (ncomp); with cross-validation also PRESS,
// Q2 (q x ncomp), cvpasses and cvstatus (nseg x ncomp), else unused.
struct FitOutputs {
    double *RSS, *C, *PRESS, *Q2, *P, *W, *T, *U;
    int *start, *fitpasses, *fitstatus, *cvpasses, *cvstatus;
};

// ncomp components, each started from the first response column not all
// zero and cross-validated by segments (unless !validate); returns the
// components fitted.
//   in:     problem (its X and Y deflated in place), validate, threads
//   out:    out
//   report: progress (may be null), told of the left-out fits on the
//           calling thread
int fit_segments(const InPlaceProblem& problem, bool validate, const FitOutputs& out,
                 int threads, const FitProgress* progress = nullptr);

// The work arrays of boucle: the fit on all rows' wold and dw (p), the
// leave-one-out fits' (which keep the fit of row n - 1) and E (n x q).
struct DriverWork {
    double *wold, *dw;
    LastRowFit cv;
    double* E;
};

// ncomp components of `problem` (X and Y deflated in place; its segments
// and preparation unused), each cross-validated by cross_validate_threads
// on `threads` threads (the one-thread routine when below 2); of `out`
// what boucle writes: RSS, C, PRESS, Q2, P, W, T, U.
int fit_components(const InPlaceProblem& problem, const DriverWork& work, const FitOutputs& out,
                   int threads);

// ncomp components on all rows of X and Y with missing cells (NaN), X and Y
// deflated in place on their present cells; the problem's segments and
// preparation unused, and of `out` what bouclemf writes.  False, with
// start[0] = kNoMemory, when no work space could be had.
bool fit_missing(const InPlaceProblem& problem, const FitOutputs& out);

// The scores T (n x ncomp) of rows E (n x p, NaN = missing) on components
// W, P (p x ncomp), E deflated in place; the arguments of scoresm.  False,
// with nothing written, when no work space could be had.
bool score_missing(double* E, int n, int p, int ncomp, const double* W, const double* P,
                   double* T);

// The whole model of segments [first, last) with missing cells on up to
// `threads` threads.  False, with nothing written, when no work space
// could be had.  The left-out models run in vector form where they can;
// vector_form = false keeps every one on the plain rules (the same bits,
// for the tests); `copy` picks the copy of the vector form (null: the
// widest the processor runs); deflated_copies = false makes every model
// form its deflated cells again from X where it would keep them (the same
// bits, for the tests); `plain`, when given, counts the segments fitted by
// the plain rules; `progress`, when given, hears how many segments' models
// have ended, as bouclew's does.
//   in:  problem, first, last, threads, form
//   out: out, for the segments fitted
struct MissingShared;
using MissingSegmentFit = bool (*)(const MissingShared& sh, int s, double* space,
                                   char* flags, const PassCheck* check);
struct MissingForm {
    bool vector_form = true;
    MissingSegmentFit copy = nullptr;
    bool deflated_copies = true;
    std::atomic<long>* plain = nullptr;
    const ModelProgress* progress = nullptr;
};
bool cross_validate_missing(const Problem& problem, int first, int last,
                            const ModelOutputs& out, int threads,
                            const MissingForm& form = MissingForm{});

}  // namespace quorvex::pls

#endif
