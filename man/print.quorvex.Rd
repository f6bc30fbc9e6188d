\name{print.quorvex}
\alias{print.quorvex}
\title{Print a PLS2 Fit}
\description{
  Prints a fit from \code{\link{pls2}}: its size and preparation, how it
  was validated, the selected number of components with the rule that
  chose it (the methods use it unless given \code{ncomp =}) and what the
  other rules pick, then, under the whole-model scheme, the RMSECV of
  every response with 0 to \code{ncomp} components, and the
  cross-validated \eqn{Q^2}{Q2} per response and component (with a last
  row \code{Total}, \code{1 - sum(PRESS) / sum(RSS)} over all responses,
  when there are several) with what the ratio compares under the
  fit's scheme (see \code{\link{summary.quorvex}}).  A selection at the
  largest number fitted is said, with an \code{ncomp} to fit instead,
  and so is a selection other than the components whose \eqn{Q^2}{Q2}
  total reaches 0.0975, with the reason.  The tables are tagged with the scheme in
  brackets: \code{[LOO]} or \code{[7-fold]} for the whole-model scheme,
  \code{[LOO, per component (fold)]} or \code{(once)} for the schemes
  that validate component by component.  A fit without cross-validation
  says so and that the methods use all its components.  A fit from a
  formula says how many rows \code{na.action} left out; a classifier (a
  fit to a factor response) names its classes and shows how its training
  rows are classified (observed classes by predicted ones) with the
  selected number of components and, under the whole-model scheme, the
  cross-validated error rates by number of components and the
  cross-validated classes beside the training ones.
}
\usage{
\method{print}{quorvex}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{x}{an object of class \code{"quorvex"}.}
  \item{digits}{significant digits of the tables: a whole number from 0
    to 22, checked before anything is printed.}
  \item{\dots}{passed on to \code{\link{print}} for the \eqn{Q^2}{Q2} table.}
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{pls2}} for the rules and the schemes,
  \code{\link{summary.quorvex}}}
\examples{
data(linnerud)
print(pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3), digits = 3)
pls2(Species ~ ., data = iris, ncomp = 2)
}
\keyword{print}
