\name{tidy.quorvex}
\alias{tidy.quorvex}
\alias{glance.quorvex}
\alias{augment.quorvex}
\alias{tidy.quorvex_opls}
\alias{glance.quorvex_opls}
\alias{augment.quorvex_opls}
\title{A PLS2 Fit as broom's Tables}
\description{
  Methods for the generics \code{tidy()}, \code{glance()} and
  \code{augment()} of the \pkg{broom} package, registered when
  \pkg{broom} is loaded: the coefficients, one row for the fit, and the
  rows with their fitted values, as tibbles with \pkg{broom}'s column
  names.  \pkg{broom} is not needed otherwise.
}
\usage{
\method{tidy}{quorvex}(x, ncomp = working_ncomp(x), ...)

\method{glance}{quorvex}(x, ...)

\method{augment}{quorvex}(x, data = NULL, newdata = NULL, ncomp = working_ncomp(x), ...)

\method{tidy}{quorvex_opls}(x, ortho = x$ortho, ...)

\method{glance}{quorvex_opls}(x, ...)

\method{augment}{quorvex_opls}(x, data = NULL, newdata = NULL, ortho = x$ortho, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{pls2}} or \code{\link{opls}} (its
    model of 1 + \code{ortho} components: glance gives R2X, R2Y, Q2 cum,
    RMSECV and OPLS-DA's error rates; augment \code{.fitted},
    \code{.resid}, \code{.cv_fitted} and the classes).}
  \item{ortho}{the orthogonal components of an OPLS fit's model.}
  \item{ncomp}{the number of components, a whole number from 0 (the mean
    model) to those of the fit; by default the number selected
    (\code{\link{working_ncomp}}).}
  \item{data}{the data frame the fit was made from, to which the columns
    are added (on the rows the fit kept); by default the observed
    responses.}
  \item{newdata}{new rows, as \code{\link[=predict.quorvex]{predict}}
    takes them, to which their predictions are added.}
  \item{\dots}{no further arguments are taken; any given is an error.}
}
\value{A tibble.
  \code{tidy}: one row per response and term (the intercept first), with
  \code{response}, \code{term}, \code{estimate} (the coefficient on the
  user's scale, \code{coef(x, ncomp)}) and \code{ncomp}.

  \code{glance}: one row, with \code{nobs}, \code{npred}, \code{nresp},
  \code{ncomp} (fitted), \code{selected}, \code{rule},
  \code{r.squared.x} and \code{r.squared} (the cumulative share of the
  prepared X and of Y the selected components explain, as
  \code{\link[=summary.quorvex]{summary}}'s \code{R2X cum} and
  \code{R2Y cum}), \code{q.squared} (its cumulative Q2; NA for 0
  components or without cross-validation), \code{rmsecv} (for one
  response under the whole-model cross-validation) and, for a
  classifier, \code{error.rate} and \code{balanced.error.rate} (the
  cross-validated rates with the selected number).

  \code{augment}: the rows, then \code{.fitted}, \code{.resid} and,
  under the whole-model cross-validation, \code{.cv_fitted} (each row's
  prediction by the model fitted without it); several responses give one
  column each, \code{.fitted.<response>}, \dots.  A classifier adds
  \code{.class} and \code{.cv_class}.  With \code{newdata}, its rows and
  \code{.fitted} (and \code{.class}).  Rows named in the data keep their
  names in a first column \code{.rownames}.
}
\seealso{\code{\link{as.data.frame.quorvex}} for the same without
  \pkg{broom}}
\examples{
if (requireNamespace("broom", quietly = TRUE)) {
  data(linnerud)
  fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps,
              data = linnerud, ncomp = 3, scale = TRUE)
  broom::tidy(fit, ncomp = 2)
  broom::glance(fit)
  broom::augment(fit, data = linnerud, ncomp = 2)
}
}
\keyword{models}
