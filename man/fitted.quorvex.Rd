\name{fitted.quorvex}
\alias{fitted.quorvex}
\alias{residuals.quorvex}
\title{Fitted Values and Residuals of a PLS2 Fit}
\description{
  The fitted responses of the training rows with the first \code{ncomp}
  components, and the residuals: the responses minus the fitted values,
  both on the original scale of the data.
}
\usage{
\method{fitted}{quorvex}(object, ncomp = working_ncomp(object), ...)

\method{residuals}{quorvex}(object, ncomp = working_ncomp(object), ...)
}
\arguments{
  \item{object}{a fit from \code{\link{pls2}}.}
  \item{ncomp}{the number of components, from 0 (the mean model: every
    fitted value the mean of its response) to the number of components
    of the fit.  By default \code{object$selected}, the number the
    cross-validation selected (see \code{\link{pls2}}), or all components
    of a fit without cross-validation.}
  \item{\dots}{no further arguments are taken; any given is an error.}
}
\details{
  The fitted values are \eqn{T C'}{T C'} over the first \code{ncomp}
  components, multiplied back by the scales and shifted back by the means
  of \code{Y}; the residuals are \code{Y} minus them, so that
  \code{fitted(fit) + residuals(fit)} is \code{Y} (up to rounding).  With
  all components of the fit the residuals are the fit's \code{Yres} on the
  original scale.  These are the fitted values of the fit on all rows;
  the cross-validated predictions of the whole-model scheme are
  \code{object$cvpred}.  The fit keeps the checked data for this
  (\code{fit$data}).  For a classifier (a factor response) both are on the
  indicator columns.

  A fit from a formula with \code{na.action = na.exclude} gives one row
  per row of the data, \code{NA} in the rows left out, as
  \code{\link{naresid}} pads them; with \code{na.omit} the rows left out
  are missing.
}
\value{
  A matrix, observations by responses.
}
\seealso{\code{\link{pls2}}, \code{\link{predict.quorvex}}}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2)
head(fitted(fit, ncomp = 2))
head(residuals(fit, ncomp = 1))
all.equal(fitted(fit, ncomp = 2) + residuals(fit, ncomp = 2), as.matrix(linnerud[, 4:6]),
          check.attributes = FALSE)

# Missing values, padded back
holed <- linnerud
holed$Jumps[3] <- NA
ex <- pls2(cbind(Weight, Waist, Pulse) ~ ., data = holed, ncomp = 2,
           na.action = na.exclude)
residuals(ex, ncomp = 2)[1:4, ]
}
\keyword{regression}
