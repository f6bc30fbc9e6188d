\name{default_threads}
\alias{default_threads}
\alias{working_ncomp}
\title{The Defaults of the Thread Count and of the Number of Components}
\description{
  The two defaults the usage sections show: the threads a fit runs on
  when not told (\code{threads = default_threads()} in
  \code{\link{pls2}}, \code{\link{jackknife}}, \code{\link{permutation_test}}),
  and the number of components the methods use when not told
  (\code{ncomp = working_ncomp(fit)} in \code{\link[=coef.quorvex]{coef}},
  \code{\link[=predict.quorvex]{predict}}, \code{\link[=fitted.quorvex]{fitted}},
  and at least 1 of it in \code{\link[=plot.quorvex]{plot}}, \code{\link{vip}},
  \code{\link{diagnostics}}).
}
\usage{
default_threads()

working_ncomp(fit)
}
\arguments{
  \item{fit}{a fit from \code{\link{pls2}}.}
}
\value{
  \code{default_threads()}: the option \code{quorvex.threads} when set,
  else \code{parallelly::availableCores()}, the cores this R process may
  use.  Any thread count gives the same bits.

  \code{working_ncomp(fit)}: \code{fit$selected}, the number of
  components the cross-validation selected (0 is the mean model), or,
  for a fit without cross-validation (\code{validation = "none"}), all
  its components, \code{fit$ncomp}.
}
\seealso{\code{\link{pls2}}}
\examples{
default_threads()
old <- options(quorvex.threads = 1)
default_threads()
options(old)
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, scale = TRUE)
working_ncomp(fit)
working_ncomp(pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, validation = "none"))
}
\keyword{utilities}
