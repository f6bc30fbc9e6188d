\name{jackknife}
\alias{jackknife}
\alias{print.quorvex_jackknife}
\alias{plot.quorvex_jackknife}
\title{Jackknife Uncertainty of the Coefficients of a PLS2 Fit}
\description{
  Standard errors, t and p values of every regression coefficient, from
  the left-out models of the fit's cross-validation (Martens' uncertainty
  test, as \code{jack.test()} of the \pkg{pls} package computes it for an
  unscaled \code{X}; see Details for a scaled one), and a
  plot of the coefficients with their intervals.
}
\usage{
jackknife(fit, ncomp = max(1L, working_ncomp(fit)), threads = default_threads(),
          cluster = NULL)

\method{print}{quorvex_jackknife}(x, digits = max(3L, getOption("digits") - 3L), ...)

\method{plot}{quorvex_jackknife}(x, response = 1L, level = 0.95, ...)
}
\arguments{
  \item{fit}{a cross-validated fit from \code{\link{pls2}} (not
    \code{validation = "none"}).}
  \item{ncomp}{the number of components, from 1 to the fit's; by default
    the selected number, at least 1.}
  \item{threads}{threads for the left-out fits, as in \code{\link{pls2}}.}
  \item{cluster}{where the left-out fits run, in contiguous chunks of the
    segments: \code{NULL} (this machine), a cluster from the
    \pkg{parallel} package, or \code{"future"} (futures under
    \code{future::plan()}), as in \code{\link{pls2}}, whose help says
    what a stop does to each.  The result does not depend on it.}
  \item{x}{a jackknife.}
  \item{digits}{significant digits, a whole number from 0 to 22.}
  \item{response}{which response's coefficients to plot, by name or by
    number.}
  \item{level}{the level of the intervals, strictly between 0 and 1.}
  \item{\dots}{further arguments to \code{\link{printCoefmat}}, or
    graphical parameters for the plot: \code{main}, \code{sub},
    \code{xlab}, \code{ylab}, \code{xlim}, \code{ylim}, \code{col},
    \code{pch}, \code{cex}, \code{lty}, \code{lwd}, \code{las},
    \code{cex.axis}, \code{cex.lab} and \code{cex.main}; any other is an
    error that names it.}
}
\details{
  For each of the fit's \eqn{k}{k} segments (one per row under
  leave-one-out), the whole model with \code{ncomp} components is fitted
  on the remaining rows, centred and scaled as that segment's left-out
  model is (centred on the remaining rows; when the fit scaled \code{X},
  \code{X} divided by its standard deviation over them; when it scaled
  \code{Y}, \code{Y} divided by the fit's scale), and its coefficients \eqn{B_s}{B_s} on the original scale kept.
  The standard error of a coefficient is
  \eqn{\sqrt{(k - 1) \frac{1}{k} \sum_s (B_s - \bar{B})^2}}{sqrt((k - 1) mean over s of (B_s - mean(B))^2)},
  its t value the fit's coefficient (\code{\link[=coef.quorvex]{coef}}) over
  it, and its p value two-sided from a t distribution with \eqn{k - 1}{k - 1}
  degrees of freedom.

  For a centred fit that scales nothing (\code{scale = "none"}) these are
  the numbers of \pkg{pls}'s \code{jack.test()} (with its default
  \code{use.mean = TRUE}) on a \code{plsr(..., jackknife = TRUE)} fit
  with the same segments, up to rounding.  With \code{X} scaled they are
  not.  \pkg{pls} fits each left-out model to \code{X} divided by the
  standard deviations of that segment's remaining rows and keeps its
  coefficients on that segment's own scale; \code{jack.test()} divides
  the coefficients of \code{X} scaled over all rows by the spread of
  those, so its spread mixes the coefficients with the change of the
  standard deviations from segment to segment.  \code{jackknife()} divides
  each left-out model's coefficients by its own segment's standard
  deviations first, back to the units of \code{X}, and takes the spread
  of the coefficients of one and the same quantity, the fit's
  coefficients of \code{X} as given.  Its \code{coefficients} are
  \code{jack.test()}'s divided by the standard deviations of \code{X} over
  all rows and its t and p values differ from \code{jack.test()}'s (on
  \pkg{pls}'s \code{oliveoil} data with 2 components, the t values by
  factors between 0.7 and 1.3).  \pkg{pls}'s t values follow from
  \code{left_out}: multiply each segment's slice by the standard
  deviations of \code{X} over its remaining rows, and divide the fit's
  coefficients times the standard deviations over all rows by the spread
  of those.  Scaling \code{Y}, which \pkg{pls} does not do, changes the
  fit itself when there are several responses; with one it multiplies
  the coefficients and their spread alike.

  The plot draws one response's coefficients against
  the predictors with intervals of \eqn{\pm t_{k-1}}{+-t(k - 1)} standard
  errors at \code{level}: points with bars for up to 30 predictors, a line
  with a band for more (spectra), on the axis of
  \code{plot(fit, type = "coefficients")}: the number in the predictors'
  names when they differ by it alone (gasoline's wavelengths), otherwise
  their positions.
}
\value{
  \code{jackknife} returns an object of class \code{"quorvex_jackknife"},
  a list with \code{coefficients}, \code{sd}, \code{t}, \code{p.value}
  (predictors by responses), \code{df}, \code{ncomp}, \code{segments}
  (their number) and \code{left_out} (the coefficients of every left-out
  model, predictors by responses by segments).  The print and plot
  methods return \code{x} invisibly.
}
\references{
  Martens, H. and Martens, M. (2000) Modified jack-knife estimation of
  parameter uncertainty in bilinear modelling by partial least squares
  regression (PLSR).  \emph{Food Quality and Preference} \bold{11}, 5--16.
}
\seealso{\code{\link{pls2}}, \code{\link{coef.quorvex}}}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, scale = TRUE, threads = 1)
jk <- jackknife(fit, ncomp = 1, threads = 1)
jk
plot(jk, response = 1)
}
\keyword{multivariate}
\keyword{regression}
