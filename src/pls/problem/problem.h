// What every scheme fits: the data, its segments, how each fit prepares
// its data, and how many components.  Built once where the host hands the
// arguments over (problem_from), and passed whole from there on: every
// scheme's own shape (CvProblem, ModelCv, the missing cells') holds it by
// reference beside its extras, so that a new preparation option is one
// more field of Preparation (preparation.h) and one of HostArguments.
#ifndef QUORVEX_PROBLEM_H
#define QUORVEX_PROBLEM_H

#include "pls/problem/preparation.h"

#include <type_traits>

namespace quorvex::pls {

// Segment s leaves out rows rows[start[s]], ..., rows[start[s + 1] - 1]
// (increasing).  Without `rows`, segment s is row s alone (leave-one-out),
// so that leave-one-out needs no index arrays.
struct Segments {
    const int* start = nullptr;
    const int* rows = nullptr;
    int count = 0;
    // The largest number of rows of one segment.
    int widest = 0;

    // Rows 0, 1, ..., n - 1, each a segment of its own.
    static Segments each_row(int n) { return Segments{nullptr, nullptr, n, 1}; }
    // `count` segments as the host lists them.
    static Segments listed(int count, const int* start, const int* rows)
    {
        int widest = 0;
        for (int s = 0; s < count; ++s)
            if (start[s + 1] - start[s] > widest) widest = start[s + 1] - start[s];
        return Segments{start, rows, count, widest};
    }
    // The rows segment s leaves out.
    int size(int s) const { return rows ? start[s + 1] - start[s] : 1; }
};

// `Data` is `const double` for the schemes that only read X and Y, and
// `double` for the fits on all rows, which deflate them in place; the
// latter hands itself over as the former.
template <typename Data>
struct BasicProblem {
    Data* X = nullptr;  // n x p, by columns
    Data* Y = nullptr;  // n x q, by columns
    int n = 0, p = 0, q = 0;
    Segments segments;
    Preparation prep;
    int ncomp = 0;

    // The columns of X, none when p is not positive.
    int cols() const { return p > 0 ? p : 0; }

    template <typename D = Data, typename = std::enable_if_t<!std::is_const_v<D>>>
    operator BasicProblem<const double>() const
    {
        return BasicProblem<const double>{X, Y, n, p, q, segments, prep, ncomp};
    }
};

using Problem = BasicProblem<const double>;
using InPlaceProblem = BasicProblem<double>;

// The host's arguments as both of its faces (.C's pointers, .Call's
// vectors) hand them over.  The flags are the host's integers: nonzero is
// true; xfac is read only when scaled.
template <typename Data>
struct HostArguments {
    Data* X = nullptr;
    Data* Y = nullptr;
    int n = 0, p = 0, q = 0, ncomp = 0;
    int nseg = 0;
    const int* segstart = nullptr;
    const int* segrows = nullptr;
    int center = 0, scaled = 0;
    const double* xfac = nullptr;
};

// The problem of the host's arguments, the one place it is built.
template <typename Data>
BasicProblem<Data> problem_from(const HostArguments<Data>& a)
{
    BasicProblem<Data> pb;
    pb.X = a.X;
    pb.Y = a.Y;
    pb.n = a.n;
    pb.p = a.p;
    pb.q = a.q;
    pb.ncomp = a.ncomp;
    if (a.segstart) pb.segments = Segments::listed(a.nseg, a.segstart, a.segrows);
    pb.prep.center = a.center != 0;
    pb.prep.scaled = a.scaled != 0;
    pb.prep.xfac = a.xfac;
    return pb;
}

}  // namespace quorvex::pls

#endif
