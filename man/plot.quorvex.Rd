\name{plot.quorvex}
\alias{plot.quorvex}
\title{Plots of a PLS2 Fit}
\description{
  Base-graphics plots of a fit: the leave-one-out \eqn{Q^2}{Q2} per
  component, the X scores of two components, or the X loadings or X
  weights of two components.
}
\usage{
\method{plot}{quorvex}(x, type = c("q2", "scores", "loadings", "weights"),
     comps = c(1L, 2L), ...)
}
\arguments{
  \item{x}{a fit from \code{\link{pls2}}.}
  \item{type}{\code{"q2"}: a bar chart of \eqn{Q^2}{Q2} per component,
    one bar per response and one for the total over all responses, with a
    dashed line at the significance limit \eqn{0.0975 = 1 - 0.95^2}{0.0975
    = 1 - 0.95^2}; \code{"scores"}: the X scores \code{T}, one point per
    observation labelled by its row name; \code{"loadings"},
    \code{"weights"}: the X loadings \code{P} or weights \code{W}, one
    arrow per predictor.}
  \item{comps}{the two components plotted against each other (or one,
    plotted against the observations or predictors).  A one-component fit
    shows its only component.}
  \item{\dots}{passed on to \code{\link{barplot}} or
    \code{\link{plot.default}}.}
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{pls2}}, \code{\link{summary.quorvex}}}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, scale = TRUE)
plot(fit)
plot(fit, type = "scores")
plot(fit, type = "loadings", comps = c(1, 3))
plot(fit, type = "weights")
}
\keyword{hplot}
