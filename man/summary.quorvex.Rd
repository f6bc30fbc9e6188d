\name{summary.quorvex}
\alias{summary.quorvex}
\alias{print.summary.quorvex}
\title{Summary of a PLS2 Fit: R2, Q2, RMSECV and the Selected Number of Components}
\description{
  Per component: the share of \code{X} and \code{Y} explained (R2X, R2Y)
  and cumulated, the cross-validated \eqn{Q^2}{Q2} of each response, the
  overall and the cumulative \eqn{Q^2}{Q2}, and which of them reach the
  significance limit; with them the selected number of components and
  the rule that chose it, what the other rules pick and, under the
  whole-model scheme, the RMSECV by number of components.  All are
  computed in R from the outputs of the fit.
}
\usage{
\method{summary}{quorvex}(object, ...)

\method{print}{summary.quorvex}(x, digits = 3L, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{pls2}}.}
  \item{x}{an object of class \code{"summary.quorvex"}.}
  \item{digits}{decimal places shown in the component table (significant
    digits of the RMSECV table): a whole number from 0 to 22, checked
    before anything is printed.}
  \item{\dots}{\code{summary} takes no further arguments (any given is an
    error); \code{print} passes them on to \code{\link{print}} for the
    component table.}
}
\details{
  All sums of squares are those of the data as the fit centred and scaled
  them (\code{X}, \code{Y} or both scaled as \code{scale} said), and RSS and PRESS are pooled over the
  responses where a single number is given.  For component \eqn{h}:
  \describe{
    \item{R2X}{\eqn{t_h't_h \, p_h'p_h / \|X\|^2}{(t'_h t_h)(p'_h p_h) / ||X||^2},
      the share of the sum of squares of \code{X} the component removes;
      \code{R2X cum} is their sum.}
    \item{R2Y}{\eqn{(\mathrm{RSS}_{h-1} - \mathrm{RSS}_h) / \mathrm{RSS}_0}{(RSS[h-1] - RSS[h]) / RSS[0]};
      \code{R2Y cum} is \eqn{1 - \mathrm{RSS}_h / \mathrm{RSS}_0}{1 - RSS[h] / RSS[0]}.}
    \item{Q2 \emph{response}}{the fit's \code{Q2}: \eqn{1 - \mathrm{PRESS}_h / \mathrm{RSS}_{h-1}}{1 - PRESS[h] / RSS[h-1]}
      of that response.}
    \item{Q2 total}{\eqn{1 - \sum \mathrm{PRESS}_h / \sum \mathrm{RSS}_{h-1}}{1 - sum(PRESS[h]) / sum(RSS[h-1])},
      sums over all responses.}
    \item{Q2 cum}{under the whole-model scheme (\code{cv_prep = "model"}),
      \eqn{1 - \sum \mathrm{PRESS}_h / \sum \mathrm{RSS}_0}{1 - sum(PRESS[h]) / sum(RSS[0])},
      the whole model's PRESS with the first \eqn{h} components against
      the sum of squares before the first: the \code{"Total"} row of the
      fit's \code{Q2cum}, \pkg{pls}'s \code{R2(fit, "CV")} pooled over
      the responses.  Under \code{"fold"} and \code{"once"},
      \eqn{1 - \prod_{k \le h} \sum \mathrm{PRESS}_k / \sum \mathrm{RSS}_{k-1}}{1 - prod over k <= h of sum(PRESS[k]) / sum(RSS[k-1])}.}
  }
  What \eqn{Q^2_h}{Q2[h]} measures depends on the scheme.  Under the
  whole-model scheme (\code{cv_prep = "model"}, the default)
  \eqn{\mathrm{PRESS}_h}{PRESS[h]} is the error of the left-out models
  with \eqn{h} components and \eqn{\mathrm{RSS}_{h-1}}{RSS[h-1]} the
  fitted residual of the model on all rows with \eqn{h - 1}: the ratio
  sets a cross-validated error against a fitted one, not against
  \eqn{\mathrm{PRESS}_{h-1}}{PRESS[h-1]}, so a component that lowers
  RMSECV by more than 5\% can still have \eqn{Q^2}{Q2} below 0.0975 (and
  the first component a negative \eqn{Q^2}{Q2} while it lowers RMSECV).
  Under \code{"fold"} and \code{"once"} \eqn{\mathrm{PRESS}_h}{PRESS[h]}
  is the error of one-component left-out fits predicting the residual the
  fit on all rows leaves after \eqn{h - 1} components, and
  \eqn{\mathrm{RSS}_{h-1}}{RSS[h-1]} that residual itself: the share of
  what is left that component \eqn{h} alone predicts; there
  \eqn{Q^2_h \ge 0.0975}{Q2[h] >= 0.0975} means the component cuts the
  root error of that residual by 5\% or more.  The printed table tags
  every \eqn{Q^2}{Q2} column with the scheme in brackets, e.g.
  \code{"Q2 total [LOO]"}, \code{"[7-fold]"} or
  \code{"[LOO, per component (fold)]"}, and says under it what the ratio
  compares.  It marks with \code{*} every \eqn{Q^2}{Q2} of at least
  \eqn{0.0975 = 1 - 0.95^2}{0.0975 = 1 - 0.95^2}, each component on its
  own (a component after a weak one is marked when its own \eqn{Q^2}{Q2}
  reaches the limit); the \code{Q2 cum} column is not marked.  A fit
  without cross-validation has no \eqn{Q^2}{Q2} columns.

  The selected number of components is the fit's \code{selected}, chosen
  by the rule \code{select} of \code{\link{pls2}} (one-sigma on RMSECV by
  default, the cross-validated error rate for a classifier, the
  \eqn{Q^2}{Q2} rule under \code{"fold"} and \code{"once"}): the number
  \code{coef}, \code{predict}, \code{fitted}, \code{residuals} (and, at
  least 1 of it, \code{vip}, \code{diagnostics}, \code{permutation_test}
  and \code{plot}) use when not given \code{ncomp}.  The \eqn{Q^2}{Q2}
  rule takes the last component whose \code{Q2 total} reaches 0.0975
  before the first harmful one (see \code{\link{pls2}}, Selecting the
  number of components), 0 when none does.  When the components whose
  \code{Q2 total} is marked are not the first \code{selected} ones, a
  line says which number the methods use and why; when the selection is
  the largest number fitted, a line says so and suggests an
  \code{ncomp} to fit (twice as many, up to \code{min(n - 1, p)}), since
  the error may fall further; when the \eqn{Q^2}{Q2} rule stopped at a
  harmful component while a later one reaches the limit, its pick says
  where it stopped.

  A classifier also shows the training classes with the selected number
  of components and, under the whole-model scheme, the cross-validated
  error rates by number of components and the cross-validated classes
  at the selected number.
}
\value{
  \code{summary} returns an object of class \code{"summary.quorvex"}, a
  list with
  \item{components}{a matrix, one row per component, with columns
    \code{R2X}, \code{R2X cum}, \code{R2Y}, \code{R2Y cum} and, for a
    cross-validated fit, \code{Q2 <response>} for each response,
    \code{Q2 total} and \code{Q2 cum}.}
  \item{significant}{a logical matrix over the \eqn{Q^2}{Q2} columns but
    \code{Q2 cum}: \code{TRUE} where the component's \eqn{Q^2}{Q2} in that
    column reaches 0.0975.}
  \item{limit}{0.0975.}
  \item{selected}{the fit's selected number of components (all of them
    without cross-validation).}
  \item{select, selection}{the rule used (\code{NULL} without
    cross-validation) and every rule's pick, as in the fit (\code{rule},
    \code{selection}).}
  \item{suggested}{the same as \code{selected}, kept for code written
    against earlier versions (where it was the \eqn{Q^2}{Q2} rule's
    pick, now \code{selection["q2"]}).}
  \item{facts}{what the printed selection lines are made of: \code{k}
    (the selected number), \code{select}, \code{selection},
    \code{ncomp}, \code{cv_prep} and, for a cross-validated fit,
    \code{at_largest} (the selection is \code{ncomp} and the data were
    not used up before it), \code{more} (the \code{ncomp} suggested
    then, \code{NA} when \code{ncomp} is already \code{min(n - 1, p)}),
    \code{q2_stop} (the harmful component the \eqn{Q^2}{Q2} rule stopped
    at while a later one reaches the limit, else \code{NA}) and
    \code{marked} (the components whose \code{Q2 total} reaches 0.0975).}
  \item{RMSECV}{the fit's RMSECV (whole-model scheme), else \code{NULL}.}
  \item{ncomp, dims, preparation, call}{the number of components, the
    sizes \code{n}, \code{p}, \code{q}, the preparation and the call of
    the fit.}
  \item{cv_prep, validation, scheme}{the fit's scheme, a description of
    its validation and the tag of its \eqn{Q^2}{Q2} columns
    (\code{NULL} without cross-validation).}
  \item{unconverged}{per component, the cross-validation fits that
    stopped at the pass limit and how many there were (\code{NULL}
    without cross-validation).}
  \item{na.action}{the rows \code{na.action} left out of a formula fit
    (\code{NULL} if none); printed as their count.}
  \item{classes}{for a classifier (a fit to a factor response), a list
    with the \code{levels}, \code{ncomp} (the selected number), the
    \code{confusion} table of the training rows (observed classes by
    predicted ones), and under the whole-model scheme the
    \code{cv_confusion} of the left-out rows (\code{NULL} when 0
    components are selected) and the \code{cv_error} rates; else
    \code{NULL}.}
  \code{print.summary.quorvex} returns \code{x} invisibly.
}
\seealso{\code{\link{pls2}}, \code{\link{plot.quorvex}}}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, scale = TRUE)
s <- summary(fit)
s
s$components[, "Q2 cum"]
s$selected
s$selection
}
\keyword{multivariate}
