\name{predplot.quorvex}
\alias{predplot.quorvex}
\title{pls's Plots of a PLS2 Fit}
\description{
  The plot functions of the \pkg{pls} package on a fit, once \pkg{pls} is
  loaded: \code{predplot()} by a method of its own, and
  \code{scoreplot()}, \code{loadingplot()} and \code{validationplot()}
  through the methods for \code{scores()}, \code{loadings()} and
  \code{RMSEP()} (\code{\link{fit_matrix}}, \code{\link{rmsep}}), with
  the same numbers as on \pkg{pls}'s fit of the same model.
}
\usage{
\method{predplot}{quorvex}(object, ncomp = object$ncomp, which, newdata, response = NULL,
         nCols, nRows, xlab = "measured", ylab = "predicted", main, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{pls2}}.}
  \item{ncomp}{the numbers of components, whole numbers from 1 to those
    of the fit; by default all of them, as in \pkg{pls}.}
  \item{which}{any of \code{"train"} (the fitted values),
    \code{"validation"} (the whole model's cross-validated predictions,
    \code{fit$cvpred}) and \code{"test"} (the predictions of
    \code{newdata}); by default \code{"test"} with \code{newdata}, else
    \code{"validation"} when the fit has it, else \code{"train"}.}
  \item{newdata, response}{test rows with known responses, as
    \code{\link{rmsep}} takes them.}
  \item{nCols, nRows}{the grid of panels; by default as many columns as
    rows or one more, so that several responses stay readable.}
  \item{xlab, ylab, main}{the axis labels and title (of the page when there
    are several panels).}
  \item{\dots}{arguments of \pkg{pls}'s \code{predplotXy()} (\code{line},
    \code{labels}, \code{line.col}, \code{line.lty}, \code{line.lwd},
    \code{type}) and the graphical parameters \code{main}, \code{sub},
    \code{xlab}, \code{ylab}, \code{xlim}, \code{ylim}, \code{col},
    \code{pch}, \code{cex}, \code{lty}, \code{lwd}, \code{las},
    \code{cex.axis}, \code{cex.lab}, \code{cex.main} and
    \code{font.main}; any other is an error that names it.}
}
\details{
  One panel is drawn per response, number of components and estimate, in
  that order, each titled as \pkg{pls} titles it (\code{"octane, 3
  comps, validation"}).  \pkg{pls}'s \code{explvar()} and
  \code{coefplot()} are functions that read the fields of \pkg{pls}'s own
  fits rather than generics, so no method can be registered for them:
  \code{explvar(scores(fit))} gives the share of X each component
  explains, and \code{plot(fit, type = "coefficients")} draws the
  coefficients.
}
\value{Invisibly, as \pkg{pls}: the last panel's measured and predicted
  values, a matrix of two columns.}
\seealso{\code{\link{plot.quorvex}}, \code{\link{rmsep}}, \code{\link{fit_matrix}}}
\examples{
if (requireNamespace("pls", quietly = TRUE)) {
  library(pls)
  data(gasoline, package = "pls")
  fit <- pls2(octane ~ NIR, data = gasoline[1:50, ], ncomp = 4, scale = "X")
  predplot(fit, ncomp = 3)
  predplot(fit, ncomp = 3, newdata = gasoline[51:60, ], line = TRUE)
  predplot(fit, ncomp = 2:3, which = c("train", "validation"))
  scoreplot(fit, comps = 1:2)
  validationplot(fit)
  explvar(scores(fit))
}
}
\keyword{hplot}
