\name{summary.quorvex}
\alias{summary.quorvex}
\alias{print.summary.quorvex}
\title{Summary of a PLS2 Fit: R2, Q2 and the Suggested Number of Components}
\description{
  Per component: the share of \code{X} and \code{Y} explained (R2X, R2Y)
  and cumulated, the leave-one-out \eqn{Q^2}{Q2} of each response, the
  overall and the cumulative \eqn{Q^2}{Q2}, which of them reach the
  significance limit, and the suggested number of components.  All are
  computed in R from the outputs of the fit.
}
\usage{
\method{summary}{quorvex}(object, ...)

\method{print}{summary.quorvex}(x, digits = 3L, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{pls2}}.}
  \item{x}{an object of class \code{"summary.quorvex"}.}
  \item{digits}{decimal places shown.}
  \item{\dots}{\code{summary} takes no further arguments (any given is an
    error); \code{print} passes them on to \code{\link{print}} for the
    table.}
}
\details{
  All sums of squares are those of the prepared (centred, and with
  \code{scale = TRUE} scaled) data, and RSS and PRESS are pooled over the
  responses where a single number is given.  For component \eqn{h}:
  \describe{
    \item{R2X}{\eqn{t_h't_h \, p_h'p_h / \|X\|^2}{(t'_h t_h)(p'_h p_h) / ||X||^2},
      the share of the sum of squares of \code{X} the component removes;
      \code{R2X cum} is their sum.}
    \item{R2Y}{\eqn{(\mathrm{RSS}_{h-1} - \mathrm{RSS}_h) / \mathrm{RSS}_0}{(RSS[h-1] - RSS[h]) / RSS[0]};
      \code{R2Y cum} is \eqn{1 - \mathrm{RSS}_h / \mathrm{RSS}_0}{1 - RSS[h] / RSS[0]}.}
    \item{Q2 \emph{response}}{the fit's \code{Q2}: \eqn{1 - \mathrm{PRESS}_h / \mathrm{RSS}_{h-1}}{1 - PRESS[h] / RSS[h-1]}
      of that response.}
    \item{Q2 total}{\eqn{1 - \sum \mathrm{PRESS}_h / \sum \mathrm{RSS}_{h-1}}{1 - sum(PRESS[h]) / sum(RSS[h-1])},
      sums over all responses.}
    \item{Q2 cum}{\eqn{1 - \prod_{k \le h} \sum \mathrm{PRESS}_k / \sum \mathrm{RSS}_{k-1}}{1 - prod over k <= h of sum(PRESS[k]) / sum(RSS[k-1])}.}
  }
  A \eqn{Q^2}{Q2} counts as significant when it is at least
  \eqn{0.0975 = 1 - 0.95^2}{0.0975 = 1 - 0.95^2}: the component lowers
  the root prediction error by 5\% or more.  The printed table marks
  those with \code{*}.

  The suggested number of components is the number of components before
  the first whose \code{Q2 total} is below 0.0975 (or is not finite): 0
  when the first already is, \code{ncomp} when none of the fitted ones is
  (more components might then help).
}
\value{
  \code{summary} returns an object of class \code{"summary.quorvex"}, a
  list with
  \item{components}{a matrix, one row per component, with columns
    \code{R2X}, \code{R2X cum}, \code{R2Y}, \code{R2Y cum},
    \code{Q2 <response>} for each response, \code{Q2 total} and
    \code{Q2 cum}.}
  \item{significant}{a logical matrix over the \eqn{Q^2}{Q2} columns:
    \code{TRUE} where \eqn{Q^2 \ge 0.0975}{Q2 >= 0.0975}.}
  \item{limit}{0.0975.}
  \item{suggested}{the suggested number of components.}
  \item{ncomp, dims, preparation, call}{the number of components, the
    sizes \code{n}, \code{p}, \code{q}, the preparation and the call of
    the fit.}
  \item{na.action}{the rows \code{na.action} left out of a formula fit
    (\code{NULL} if none); printed as their count.}
  \item{classes}{for a classifier (a fit to a factor response), a list
    with the \code{levels}, \code{ncomp} and the \code{confusion} table of
    the training rows (observed classes by predicted ones); else
    \code{NULL}.}
  \code{print.summary.quorvex} returns \code{x} invisibly.
}
\seealso{\code{\link{pls2}}, \code{\link{plot.quorvex}}}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, scale = TRUE)
s <- summary(fit)
s
s$components[, "Q2 cum"]
s$suggested
}
\keyword{multivariate}
