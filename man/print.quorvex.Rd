\name{print.quorvex}
\alias{print.quorvex}
\title{Print a PLS2 Fit}
\description{
  Prints the size of a fit from \code{\link{pls2}} and its table of
  leave-one-out \eqn{Q^2}{Q2}, one row per response column and one column
  per component, with a last row \code{Total} giving
  \code{1 - sum(PRESS) / sum(RSS)} over all responses, then the suggested
  number of components (see \code{\link{summary.quorvex}}).
}
\usage{
\method{print}{quorvex}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{x}{an object of class \code{"quorvex"}.}
  \item{digits}{significant digits of the table.}
  \item{\dots}{passed on to \code{\link{print}} for the table.}
}
\value{\code{x}, invisibly.}
\examples{
data(linnerud)
print(pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3), digits = 3)
}
\keyword{print}
