\name{plot.quorvex}
\alias{plot.quorvex}
\title{Plots of a PLS2 Fit}
\description{
  Base-graphics plots of a fit: the cross-validated \eqn{Q^2}{Q2} per
  component, RMSECV against the number of components, the
  cross-validated predictions against the measured responses, the X
  scores of two components with the Hotelling ellipse, the X loadings or
  X weights of two components, or Hotelling's \eqn{T^2}{T2} against SPE
  with their limits.
}
\usage{
\method{plot}{quorvex}(x, type = plot_types, comps = c(1L, 2L), level = 0.95,
     ncomp = max(1L, working_ncomp(x)), ...)
}
\arguments{
  \item{x}{a fit from \code{\link{pls2}}.}
  \item{type}{one of \code{"q2"} (the default), \code{"validation"},
    \code{"prediction"}, \code{"scores"}, \code{"loadings"},
    \code{"weights"} and \code{"outliers"}.
    \code{"q2"}: a bar chart of \eqn{Q^2}{Q2} per component, one bar per
    response and, with several responses, one for the total over all of
    them, with a dashed line at the significance limit
    \eqn{0.0975 = 1 - 0.95^2}{0.0975 = 1 - 0.95^2}; the axis names the
    scheme, e.g. \code{"Q2 [LOO]"}.
    \code{"validation"}: RMSECV against the number of components, 0 to
    \code{ncomp} of the fit, one line per response (each divided by its
    RMSECV with 0 components when there are several, so that they share
    an axis), a dashed line at the selected number.
    \code{"prediction"}: the cross-validated predictions with
    \code{ncomp} components against the measured responses, one panel per
    response, with the line of equality and the RMSECV in the title.
    \code{"scores"}: the X scores \code{T}, one point per
    observation labelled by its row name, with the ellipse inside which
    the \eqn{T^2}{T2} of the two plotted components stays below the limit
    for training rows at \code{level} (see \code{\link{diagnostics}}; for
    one component, two dashed lines); \code{"loadings"},
    \code{"weights"}: the X loadings \code{P} or weights \code{W}, one
    arrow per predictor; \code{"outliers"}: \eqn{T^2}{T2} against SPE of
    the training rows with \code{ncomp} components (from
    \code{\link{diagnostics}}), dashed lines at both limits, and the rows
    beyond either drawn in red and labelled by their row names (or
    numbers).
    \code{"q2"}, \code{"validation"} and \code{"prediction"} need a
    cross-validated fit, and the last two the whole-model scheme
    (\code{cv_prep = "model"}); otherwise they are errors that say so.}
  \item{comps}{the two components plotted against each other (or one,
    plotted against the observations or predictors).  A one-component fit
    shows its only component.}
  \item{level}{the level of the limits of \code{"scores"} and
    \code{"outliers"}, strictly between 0 and 1.}
  \item{ncomp}{the number of components of \code{"prediction"} and
    \code{"outliers"}: a whole number from 1 to the number of components
    of the fit, checked for every type.  By default \code{x$selected},
    the number the cross-validation selected, but at least 1 (0
    components, the mean model, has no scores).}
  \item{\dots}{passed on to \code{\link{barplot}},
    \code{\link{matplot}} or \code{\link{plot.default}}.}
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{pls2}}, \code{\link{summary.quorvex}}, \code{\link{diagnostics}},
  \code{\link{permutation_test}} for the plot of a permutation test}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, scale = TRUE)
plot(fit)
plot(fit, type = "validation")
plot(fit, type = "prediction", ncomp = 2)
plot(fit, type = "scores")
plot(fit, type = "loadings", comps = c(1, 3))
plot(fit, type = "weights")
plot(fit, type = "outliers", ncomp = 2)
plot(fit, type = "scores", level = 0.99)
}
\keyword{hplot}
