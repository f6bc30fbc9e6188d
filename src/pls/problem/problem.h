// What every scheme fits: the data, its segments, how each fit prepares
// its data, and how many components.  Built once where the host hands the
// arguments over (problem_from), so that a new preparation option is one
// more field of Preparation and one more argument there.
#ifndef QUORVEX_PROBLEM_H
#define QUORVEX_PROBLEM_H

#include <type_traits>

namespace quorvex::pls {

// How each fit prepares its rows, the same for every scheme.
struct Preparation {
    // Centre X and Y on the fit's own rows (their column means).
    bool center = false;
    // Column j of X multiplied by xfac[j + s * p] in the fit of segment s.
    bool scaled = false;
    const double* xfac = nullptr;  // p x nseg, when scaled
};

// `Data` is `const double` for the schemes that only read X and Y, and
// `double` for the fits on all rows, which deflate them in place; the
// latter hands itself over as the former.
template <typename Data>
struct BasicProblem {
    Data* X = nullptr;  // n x p, by columns
    Data* Y = nullptr;  // n x q, by columns
    int n = 0, p = 0, q = 0;
    // Segment s leaves out rows segrows[segstart[s]], ...,
    // segrows[segstart[s + 1] - 1] (increasing).
    int nseg = 0;
    const int* segstart = nullptr;
    const int* segrows = nullptr;
    Preparation prep;
    int ncomp = 0;

    // The columns of X, none when p is not positive.
    int cols() const { return p > 0 ? p : 0; }

    template <typename D = Data, typename = std::enable_if_t<!std::is_const_v<D>>>
    operator BasicProblem<const double>() const
    {
        return BasicProblem<const double>{X, Y, n, p, q, nseg, segstart, segrows, prep, ncomp};
    }
};

using Problem = BasicProblem<const double>;
using InPlaceProblem = BasicProblem<double>;

// A problem from the host's arguments, the one place both of the host's
// faces (.C's pointers, .Call's vectors) build it.  The flags are the
// host's integers: nonzero is true; xfac is read only when scaled.
template <typename Data>
BasicProblem<Data> problem_from(Data* X, Data* Y, int n, int p, int q, int ncomp, int nseg,
                                const int* segstart, const int* segrows, int center,
                                int scaled, const double* xfac)
{
    BasicProblem<Data> pb;
    pb.X = X;
    pb.Y = Y;
    pb.n = n;
    pb.p = p;
    pb.q = q;
    pb.ncomp = ncomp;
    pb.nseg = nseg;
    pb.segstart = segstart;
    pb.segrows = segrows;
    pb.prep.center = center != 0;
    pb.prep.scaled = scaled != 0;
    pb.prep.xfac = xfac;
    return pb;
}

}  // namespace quorvex::pls

#endif
