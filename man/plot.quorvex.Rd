\name{plot.quorvex}
\alias{plot.quorvex}
\title{Plots of a PLS2 Fit}
\description{
  Base-graphics plots of a fit: the leave-one-out \eqn{Q^2}{Q2} per
  component, the X scores of two components with the Hotelling ellipse,
  the X loadings or X weights of two components, or Hotelling's
  \eqn{T^2}{T2} against SPE with their limits.
}
\usage{
\method{plot}{quorvex}(x, type = c("q2", "scores", "loadings", "weights", "outliers"),
     comps = c(1L, 2L), level = 0.95, ncomp = x$ncomp, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{pls2}}.}
  \item{type}{\code{"q2"}: a bar chart of \eqn{Q^2}{Q2} per component,
    one bar per response and one for the total over all responses, with a
    dashed line at the significance limit \eqn{0.0975 = 1 - 0.95^2}{0.0975
    = 1 - 0.95^2}; \code{"scores"}: the X scores \code{T}, one point per
    observation labelled by its row name, with the ellipse inside which
    the \eqn{T^2}{T2} of the two plotted components stays below its limit
    at \code{level} (see \code{\link{diagnostics}}; for one component,
    two dashed lines); \code{"loadings"},
    \code{"weights"}: the X loadings \code{P} or weights \code{W}, one
    arrow per predictor; \code{"outliers"}: \eqn{T^2}{T2} against SPE of
    the training rows with \code{ncomp} components (from
    \code{\link{diagnostics}}), dashed lines at both limits, and the rows
    beyond either drawn in red and labelled by their row names (or
    numbers).}
  \item{comps}{the two components plotted against each other (or one,
    plotted against the observations or predictors).  A one-component fit
    shows its only component.}
  \item{level}{the level of the limits of \code{"scores"} and
    \code{"outliers"}, strictly between 0 and 1.}
  \item{ncomp}{the number of components of \code{"outliers"}.}
  \item{\dots}{passed on to \code{\link{barplot}} or
    \code{\link{plot.default}}.}
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{pls2}}, \code{\link{summary.quorvex}}, \code{\link{diagnostics}},
  \code{\link{permutation_test}} for the plot of a permutation test}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, scale = TRUE)
plot(fit)
plot(fit, type = "scores")
plot(fit, type = "loadings", comps = c(1, 3))
plot(fit, type = "weights")
plot(fit, type = "outliers", ncomp = 2)
plot(fit, type = "scores", level = 0.99)
}
\keyword{hplot}
