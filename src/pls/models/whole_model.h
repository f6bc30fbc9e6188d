// Cross-validation of the whole model, segment by segment: what the fits
// read and where they write.
#ifndef QUORVEX_WHOLE_MODEL_H
#define QUORVEX_WHOLE_MODEL_H

#include "pls/problem/problem.h"

#include <atomic>
#include <cstddef>

namespace quorvex::pls {

// How many segments' models have ended so far, told now and then on the
// calling thread.  Should the host leave from inside report (an R error or
// interrupt), it must run clean_up(clean_data) first, which stops and frees
// the call.
struct ModelProgress {
    void (*report)(void* data, std::ptrdiff_t done, void (*clean_up)(void*), void* clean_data);
    void* data;
};

// Status bit of a left-out model's component: its remaining rows' Y was
// explained exactly by the components before, so it adds nothing (nor do
// the later ones).
constexpr int kExhausted = 4;

// What each segment's whole model knows beyond its predictions, for the
// statistics that need a left-out row's own model (its scores) or the
// models themselves (to predict new rows).  Laid out as bouclew writes
// them; any pointer may be null (not written).  A component the model does
// not fit (exhausted, degenerate, or after either) is all zeros here, so
// that the recipe in quorvex.h leaves its predictions as they are.
struct SegmentModels {
    double* tcv = nullptr;   // n x ncomp: each left-out row's score in its segment's model
    double* tss = nullptr;   // nseg x ncomp: t't over the segment's remaining rows
    double* wseg = nullptr;  // p x ncomp x nseg: weights w
    double* pseg = nullptr;  // p x ncomp x nseg: X loadings p
    double* cseg = nullptr;  // q x ncomp x nseg: response weights c
    double* xcen = nullptr;  // p x nseg: the centres taken off the prepared X
    double* ycen = nullptr;  // q x nseg: the centres taken off Y
};

// What the whole models of a call write, for the left-out rows of the
// segments fitted only (bouclew and bouclem alike): pred is
// n x q x (ncomp + 1), slab a the prediction with a components; xres (may
// be null) n x (ncomp + 1), the squared norm of the row's X residual after
// a components, in the fit's own centring and scaling; passes and status
// nseg x ncomp; and what each model knows beyond its predictions.
struct ModelOutputs {
    double* pred = nullptr;
    double* xres = nullptr;
    int* passes = nullptr;
    int* status = nullptr;
    SegmentModels models{};
};

// The whole models of segments [first, last) of a problem as the lanes run
// them: the problem, the outputs, and what the call shares among its
// workers.
struct ModelCv {
    const Problem& problem;
    int first = 0, last = 0;
    ModelOutputs out{};
    const ModelProgress* progress = nullptr;  // may be null
    // Raised by one as each segment's model ends (null: not counted).
    std::atomic<std::ptrdiff_t>* finished = nullptr;
    // With centring, the column means of X over each fitted segment's
    // remaining rows, segment s at (s - first) * p, as its model's start
    // would form them (null: each start forms its own).
    const double* xmean = nullptr;
    // X's rows, p x n (row i at i * p), for a model that runs alone on its
    // lanes; null: such a model takes the lanes' products.  Only with X
    // finite.
    const double* Xt = nullptr;
};

// The whole model of every segment of [first, last) on up to `threads`
// threads, work space from the heap once per call.  False, with nothing
// written, when no memory could be had.
bool cross_validate_models(const ModelCv& cv, int threads);

}  // namespace quorvex::pls

#endif
