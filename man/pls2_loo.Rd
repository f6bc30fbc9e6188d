\name{pls2_loo}
\alias{pls2_loo}
\title{PLS2 Regression with Leave-One-Out PRESS and Q2}
\description{
  Fits \code{ncomp} PLS2 components of \code{Y} on \code{X} by the NIPALS
  iteration and cross-validates each by leaving out one observation at a
  time.
}
\usage{
pls2_loo(X, Y, ncomp, center = TRUE, scale = FALSE)
}
\arguments{
  \item{X}{predictors: a numeric matrix or data frame (or a numeric
    vector for a single predictor), one row per observation.}
  \item{Y}{responses: a numeric matrix, data frame or vector with as many
    rows as \code{X}.}
  \item{ncomp}{the number of components, a whole number from 1 to
    \code{min(n - 1, p)} for \code{n} observations and \code{p}
    predictors.}
  \item{center}{\code{TRUE} to subtract the column means of \code{X} and
    \code{Y} first.}
  \item{scale}{\code{TRUE} to divide every column of \code{X} and \code{Y}
    by its standard deviation (after centring).}
}
\details{
  Every argument is checked here: \code{X} and \code{Y} must be numeric
  and finite, with the same number of rows and at least two of them; with
  \code{scale = TRUE} no column may be constant; no column of the prepared
  \code{Y} may be all zero.  Errors name the argument and the numbers.

  Each component starts from the first column of the current (deflated)
  \code{Y} and iterates until the squared change of the X weights falls
  below \eqn{10^{-12}}{1e-12} (at most 3001 passes).  For every observation
  the component is then refitted without that observation, its responses
  predicted, and the squared errors summed into PRESS.  \code{X} and
  \code{Y} are deflated by \eqn{t p'}{t p'} and \eqn{t c'}{t c'} before
  the next component.  The fit is computed by the compiled routine
  \code{boucle}.

  The data are centred and scaled once, on all observations, and each
  component is cross-validated on its own, on the data as deflated by the
  full-data components before it; its Q2 says how much of the response
  variation left before it the component predicts.  This is not the
  cross-validated PRESS of \code{pls::plsr(..., validation = "LOO")}, which
  re-centres and refits every component without each observation, so the
  two give different numbers on the same data.
}
\value{
  An object of class \code{"quorvex"}, a list with
  \item{W}{X weights (unit length), predictors by components.}
  \item{T}{X scores, observations by components.}
  \item{P}{X loadings \eqn{X't / t't}{X't / t't}, predictors by components.}
  \item{C}{Y weights \eqn{Y't / t't}{Y't / t't}, responses by components.}
  \item{U}{Y scores, observations by components.}
  \item{RSS}{residual sums of squares of the responses, responses by
    \code{ncomp + 1}: column \code{"Comp 0"} before the first component,
    column \code{"Comp h"} after component \code{h}.}
  \item{PRESS}{leave-one-out prediction error sums of squares, responses
    by components.}
  \item{Q2}{\code{1 - PRESS / RSS}, component \code{h} measured against
    the RSS before it (column \code{h - 1} of \code{RSS}).}
  \item{Q2total}{per component, \code{1 - sum(PRESS) / sum(RSS)} over all
    responses.}
  \item{Xres, Yres}{\code{X} and \code{Y} as prepared, deflated by all
    components.}
  \item{center, scale}{lists with elements \code{X} and \code{Y}: the
    column means subtracted (zeros without centring) and the standard
    deviations divided by (ones without scaling).}
  \item{ncomp}{the number of components.}
  \item{preparation}{logical vector: \code{center} and \code{scale} as
    given.}
  \item{call}{the matched call.}
}
\references{
  Tenenhaus, M. (1998) \emph{La régression PLS: théorie et pratique}.
  Paris: Technip.
}
\seealso{\code{\link{print.quorvex}}, \code{\link{linnerud}}}
\examples{
data(linnerud)
fit <- pls2_loo(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2)
fit
fit$Q2
fit$W
}
\keyword{multivariate}
\keyword{regression}
