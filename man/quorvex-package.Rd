\name{quorvex-package}
\alias{quorvex-package}
\alias{quorvex}
\docType{package}
\title{PLS2 Regression by NIPALS with Leave-One-Out Cross-Validation}
\description{
  Fits a partial least squares regression of several response columns on
  several predictor columns (PLS2) by the NIPALS iteration, one component
  after another, and rates the model by leave-one-out (or segmented)
  cross-validation: by default every left-out fit is the whole model
  fitted on the remaining rows alone, as R's \pkg{pls} cross-validates,
  which gives for each response column PRESS and RMSECV with 0 to
  \code{ncomp} components, the cross-validated predictions and
  \eqn{Q^2 = 1 - \mathrm{PRESS} / \mathrm{RSS}}{Q2 = 1 - PRESS / RSS},
  RSS being the residual sum of squares before the component.  A rule
  (one-sigma on RMSECV by default) selects the number of components the
  methods use.

  \code{\link{pls2}} (from matrices or a formula) checks, centres and
  scales the data and returns the fit; \code{\link[=summary.quorvex]{summary}}
  gives R2, overall and cumulative \eqn{Q^2}{Q2}, RMSECV and the selected
  number of components, and \code{\link[=coef.quorvex]{coef}},
  \code{\link[=predict.quorvex]{predict}},
  \code{\link[=fitted.quorvex]{fitted}}, \code{residuals},
  \code{\link[=plot.quorvex]{plot}} and \code{\link{vip}} work on it;
  \code{\link{diagnostics}} gives Hotelling's \eqn{T^2}{T2} and SPE of
  every row with their limits, and \code{\link{permutation_test}} compares
  the fit with fits to permuted responses.  A factor response makes the
  fit a classifier (PLS-DA).  \code{\link{pls2_loo}} is the same
  fit with \code{ncomp} required.  The compiled routines can also be called directly through
  \code{\link{.C}}, with \code{PACKAGE = "quorvex"}: \code{boucle} (the
  whole fit, 25 arguments), \code{boucler} (one component) and
  \code{bouclen} (its leave-one-out cross-validation), and the
  extensions \pkg{quorvex} itself calls: \code{bouclef} (the fit by
  segments, component by component), \code{bouclecv} (one component's
  left-out fits for a range of segments) and \code{bouclew} (the whole
  left-out models of a range of segments, for \code{cv_prep = "model"}).
  They take every
  argument by pointer and check nothing; the first three allocate
  nothing, the extensions their work space once per call.  Their arguments
  are described in the package's header, installed as
  \code{system.file("include", "quorvex.h", package = "quorvex")}.  They
  are registered with R with their number of arguments and the type of
  each (sizes as integer vectors, every array, \code{boucle}'s unused one
  too, as double vectors), so a call that does not match stops in R;
  \code{.C()} finds each of them by its name and nothing else (dynamic
  lookup is off, so the kernels, which take sizes by value, cannot be
  reached that way).  C code of another package reaches all of them, and
  the kernels, through \code{LinkingTo: quorvex},
  \code{#include <quorvex.h>} and
  \code{R_GetCCallable("quorvex", "boucle")}.
}
\details{
  Every product, quotient, sum and difference in the compiled code is
  rounded to double on its own (no fused multiply-add) and sums run from
  zero in increasing index order, so the same inputs give the same bits
  whatever the compiler's optimisation level or target.  The NIPALS
  iteration stops when the squared change of the X weights falls below
  \eqn{10^{-12}}{1e-12}, after at most 3001 passes; R's interrupt and time
  limits are honoured after every pass.
}
\seealso{\code{\link{pls2}}, \code{\link{summary.quorvex}}, \code{\link{linnerud}}}
\keyword{package}
\keyword{multivariate}
\keyword{regression}
