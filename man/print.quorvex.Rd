\name{print.quorvex}
\alias{print.quorvex}
\title{Print a PLS2 Fit}
\description{
  Prints the size of a fit from \code{\link{pls2}} and its table of
  leave-one-out \eqn{Q^2}{Q2}, one row per response column and one column
  per component, with a last row \code{Total} giving
  \code{1 - sum(PRESS) / sum(RSS)} over all responses, then the suggested
  number of components (see \code{\link{summary.quorvex}}).  A fit from a
  formula says how many rows \code{na.action} left out; a classifier (a
  fit to a factor response) names its classes and shows how its training
  rows are classified: observed classes by predicted ones.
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
pls2(Species ~ ., data = iris, ncomp = 2)
}
\keyword{print}
