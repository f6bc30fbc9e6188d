// The rules of NIPALS with missing cells (NaN) written plainly, cell by cell:
// the arithmetic set out with bouclemf and bouclem in quorvex.h.  The fit on
// all rows runs on them, and so does every left-out model whose data the
// vector form (missing_vector.h) cannot take to the bit; the vector form
// itself predicts the left-out rows with them, and scoresm scores any rows
// with them (missing_scores.cpp).  Internal to each source that
// includes it, since those are compiled for different instruction sets.
#ifndef QUORVEX_MISSING_RULES_H
#define QUORVEX_MISSING_RULES_H

#include "host/host_services.h"
#include "pls/engine.h"
#include "pls/components/pass_rule.h"
#include "pls/models/segment_models.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quorvex::pls {
namespace {

using Index = std::ptrdiff_t;

[[maybe_unused]] inline bool absent(double v) { return v != v; }

// One model's data (m rows, deflated in place; NaN = missing) and the work
// space its passes use.
struct Model {
    double* X;  // m x p
    double* Y;  // m x q
    Index m, p, q;
    const char* xfull;  // m: row of X has every cell
    const char* yfull;  // m: row of Y has every cell
    double* colw;       // max(p, q): per-column divisors
    double* roww;       // m: per-row divisors
    double* wold;       // p
    double* dw;         // p
};

// The first response column with a present cell that is not zero, or -1.
[[maybe_unused]] int start_column(const Model& M)
{
    for (Index r = 0; r < M.q; ++r)
        for (Index i = 0; i < M.m; ++i) {
            const double y = M.Y[i + r * M.m];
            if (!absent(y) && y != 0.0) return static_cast<int>(r);
        }
    return -1;
}

// out[j] = sum over present i of v[i] * A[i, j], then divided by d[j] = the
// sum of v[i]^2 over the same cells; a column with every cell present as
// the complete data's: sum over i of (v[i] / d[j]) * A[i, j].  A column with
// no cell present has nothing to sum or divide: 0.  Returns the squared norm
// of out.
[[maybe_unused]] double column_products(const double* A, Index m, Index cols, const double* v, double* d,
                       double* out)
{
    double norm = 0.0;
    for (Index j = 0; j < cols; ++j) {
        const double* a = A + j * m;
        double s = 0.0;
        bool full = true, any = false;
        for (Index i = 0; i < m; ++i) {
            if (absent(a[i])) {
                full = false;
            } else {
                any = true;
                s = s + v[i] * v[i];
            }
        }
        d[j] = s;
        double o = 0.0;
        if (full) {
            for (Index i = 0; i < m; ++i) o = o + (v[i] / s) * a[i];
        } else {
            for (Index i = 0; i < m; ++i)
                if (!absent(a[i])) o = o + v[i] * a[i];
            if (any) o = o / s;
        }
        out[j] = o;
        norm = norm + o * o;
    }
    return norm;
}

// out[i] = sum over present j of A[i, j] * v[j], then divided by d[i] = the
// sum of v[j]^2 over the same cells; a row with every cell present as the
// complete data's: the plain sum of A[i, j] * v[j] (divided = false) or of
// (v[j] / vv) * A[i, j] (divided = true).  A row with no cell present: 0.
// Returns the squared norm of out.
[[maybe_unused]] double row_products(const double* A, Index m, Index cols, const double* v, const char* full,
                    bool divided, double* d, double* out)
{
    double vv = 0.0;
    for (Index j = 0; j < cols; ++j) vv = vv + v[j] * v[j];
    for (Index i = 0; i < m; ++i) {
        d[i] = 0.0;
        out[i] = 0.0;
    }
    for (Index j = 0; j < cols; ++j) {
        const double* a = A + j * m;
        const double vj = v[j];
        const double vq = vj / vv;
        for (Index i = 0; i < m; ++i) {
            if (full[i]) {
                out[i] = out[i] + (divided ? vq * a[i] : a[i] * vj);
            } else if (!absent(a[i])) {
                d[i] = d[i] + vj * vj;
                out[i] = out[i] + a[i] * vj;
            }
        }
    }
    double norm = 0.0;
    for (Index i = 0; i < m; ++i) {
        if (!full[i]) {
            bool any = false;
            for (Index j = 0; j < cols && !any; ++j) any = !absent(A[i + j * m]);
            if (any) out[i] = out[i] / d[i];
        }
        norm = norm + out[i] * out[i];
    }
    return norm;
}

// The NIPALS passes of one component from the response score u; w, t, c of
// the last pass.  Returns t't.
[[maybe_unused]] double passes_of(const Model& M, double* u, double* w, double* t, double* c,
                 const PassCheck* check, int* passes, bool* unsettled, bool* broken)
{
    double tt = 0.0;
    *unsettled = false;
    *broken = false;
    for (int pass = 1;; ++pass) {
        *passes = pass;
        const double nw = column_products(M.X, M.m, M.p, u, M.colw, w);
        const double norm = R_pow(nw, 0.5);
        for (Index j = 0; j < M.p; ++j) w[j] = w[j] / norm;
        tt = row_products(M.X, M.m, M.p, w, M.xfull, false, M.roww, t);
        column_products(M.Y, M.m, M.q, t, M.colw, c);
        row_products(M.Y, M.m, M.q, c, M.yfull, true, M.roww, u);
        if (M.p <= 0) break;
        if (passes_end(weight_change(w, M.wold, M.dw, M.p), pass, unsettled, broken)) break;
        check->check(check->data);
    }
    return tt;
}

// Component h's start: u = the start column, its missing cells 0.
[[maybe_unused]] void start_scores(const Model& M, int first, double* u)
{
    for (Index i = 0; i < M.m; ++i) {
        const double y = M.Y[i + first * M.m];
        u[i] = absent(y) ? 0.0 : y;
    }
    for (Index j = 0; j < M.p; ++j) M.wold[j] = 1.0;
}

// The residual sums of squares of Y less t c' over the present cells.
[[maybe_unused]] void residual_sums(const Model& M, const double* t, const double* c, double* out)
{
    for (Index r = 0; r < M.q; ++r) {
        const double* y = M.Y + r * M.m;
        double s = 0.0;
        for (Index i = 0; i < M.m; ++i) {
            if (absent(y[i])) continue;
            const double e = y[i] - t[i] * c[r];
            s = s + e * e;
        }
        out[r] = s;
    }
}

// A <- A - t v' on the present cells; the missing ones stay missing.
[[maybe_unused]] void deflate(double* A, Index m, Index cols, const double* t, const double* v)
{
    for (Index j = 0; j < cols; ++j)
        for (Index i = 0; i < m; ++i)
            if (!absent(A[i + j * m])) A[i + j * m] = A[i + j * m] - t[i] * v[j];
}

[[maybe_unused]] void mark_full(const double* A, Index m, Index cols, char* full)
{
    for (Index i = 0; i < m; ++i) full[i] = 1;
    for (Index j = 0; j < cols; ++j)
        for (Index i = 0; i < m; ++i)
            if (absent(A[i + j * m])) full[i] = 0;
}

// A segment's left-out rows after a components, into slab a of the
// outputs: each row's predictions (yhat, out x q), and, when xres is
// wanted, the squared norm of its X residual (x0, out x p) over the cells
// present.
[[maybe_unused]] void write_left_out(const int* rows, Index out, Index n, Index p, Index q,
                                     const double* x0, const double* yhat, int a, double* xres,
                                     double* pred)
{
    for (Index o = 0; o < out; ++o) {
        const Index i = rows[o];
        if (xres) {
            double x2 = 0.0;
            for (Index j = 0; j < p; ++j) {
                const double x = x0[o + j * out];
                if (!absent(x)) x2 = x2 + x * x;
            }
            xres[i + a * n] = x2;
        }
        for (Index r = 0; r < q; ++r) pred[i + r * n + a * n * q] = yhat[o + r * out];
    }
}

// The work space of a model on m rows (besides its X, Y and flags).
[[maybe_unused]] Index model_doubles(Index m, Index p, Index q) { return std::max(p, q) + m + 2 * p; }

[[maybe_unused]] Model model_on(double* X, double* Y, Index m, Index p, Index q, char* flags, double* space)
{
    Model M{X, Y, m, p, q, flags, flags + m, space, nullptr, nullptr, nullptr};
    M.roww = M.colw + std::max(p, q);
    M.wold = M.roww + m;
    M.dw = M.wold + p;
    mark_full(X, m, p, flags);
    mark_full(Y, m, q, flags + m);
    return M;
}

// The end of component h of segment s's model with missing cells, both
// forms alike, once its passes and loadings are in hand: with its numbers
// finite (tt the t't they are checked by, kept the one the model keeps),
// the left-out rows x0 (out x p, their completeness in full) are scored
// from their cells present into th (od: the rows' divisors), predicted
// and deflated, and the component kept; else it is degenerate.  True when
// fitted: the caller then deflates its own copies.
[[maybe_unused]] bool left_out_component(const SegmentModels& models, const ModelShape& shape,
                                         int s, int h, const int* rows, Index out, double tt,
                                         double kept, const double* w, const double* pl,
                                         const double* c, const char* full, double* x0,
                                         double* yhat, double* od, double* th, int* status,
                                         int& ended)
{
    const Index p = shape.p, q = shape.q;
    bool finite = component_finite(tt, c, q, pl, w, p, 1);
    if (finite) {
        row_products(x0, out, p, w, full, false, od, th);
        for (Index o = 0; o < out; ++o) finite = finite && std::isfinite(th[o]);
    }
    if (finite) add_component<true>(out, p, q, th, c, pl, 1, yhat, x0);
    record_component(models, shape, s, h, rows, out, finite, th, kept, w, pl, c, 1, status, ended);
    return finite;
}

}  // namespace
}  // namespace quorvex::pls

#endif
