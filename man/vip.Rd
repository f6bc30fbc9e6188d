\name{vip}
\alias{vip}
\alias{vip.quorvex}
\alias{vip.default}
\title{Variable Importance in Projection}
\description{
  The VIP score of every predictor of a PLS2 fit over its first
  \code{ncomp} components.
}
\usage{
vip(object, \dots)

\method{vip}{quorvex}(object, ncomp = max(1L, working_ncomp(object)), \dots)

\method{vip}{default}(object, \dots)
}
\arguments{
  \item{object}{a fit from \code{\link{pls2}} (for a fit from
    \code{\link{opls}}, see there).}
  \item{\dots}{no further arguments are taken; any given is an error.}
  \item{ncomp}{the number of components used: a whole number from 1 to
    the number of components of the fit.  By default
    \code{object$selected}, the number the cross-validation selected (all
    components without cross-validation), but at least 1: 0 components,
    the mean model, has no weights, and \code{ncomp = 0} is an error.}
}
\details{
  For \eqn{p} predictors,
  \deqn{\mathrm{VIP}_j = \sqrt{p \sum_h S_h w_{jh}^2 / \sum_h S_h}}{VIP[j] = sqrt(p * sum_h S[h] w[j,h]^2 / sum_h S[h])}
  over components \eqn{h \le}{h <=} \code{ncomp}, where \eqn{w_{jh}}{w[j,h]}
  is the (unit-length) X weight and \eqn{S_h = t_h't_h \, c_h'c_h}{S[h] =
  (t'_h t_h)(c'_h c_h)} the sum of squares of the prepared responses that
  component \eqn{h} explains, pooled over the responses.  The squared
  scores average 1, so predictors with a VIP above 1 are the more
  important.
}
\value{A named numeric vector, one score per predictor.}
\seealso{\code{\link{pls2}}, \code{\link{coef.quorvex}}}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, scale = TRUE)
vip(fit)
vip(fit, ncomp = 1)
}
\keyword{multivariate}
