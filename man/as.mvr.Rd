\name{as.mvr}
\alias{as.mvr}
\alias{as.mvr.quorvex}
\alias{as.mvr.quorvex_opls}
\alias{as.mvr.default}
\title{A Fit as pls's Model Object}
\description{
  The fit as an object of class \code{"mvr"}, the class of \pkg{pls}'s
  \code{plsr()} fits, so that the functions of \pkg{pls} that read such
  an object directly rather than through a generic
  (\code{selectNcomp()}, \code{jack.test()}, \code{var.jack()},
  \code{explvar()}, \code{corrplot()}, \code{biplot()}, \code{summary()},
  \dots) work on it and give \pkg{pls}'s own numbers for the same data.
}
\usage{
as.mvr(x, ...)

\method{as.mvr}{quorvex}(x, ...)

\method{as.mvr}{quorvex_opls}(x, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{pls2}} or \code{\link{opls}}.}
  \item{\dots}{no further arguments are taken.}
}
\details{
  The object holds what \code{plsr()} holds, in its units and layout:
  \code{coefficients} (predictors x responses x components),
  \code{scores}, \code{loadings}, \code{loading.weights}, \code{Yscores},
  \code{Yloadings} (in the responses' units), \code{projection}
  (\eqn{W (P'W)^{-1}}{W (P'W)^-1}), \code{Xmeans}, \code{Ymeans},
  \code{fitted.values}, \code{residuals}, \code{Xvar} and \code{Xtotvar}
  (so \code{explvar()} gives the percentages of the fit), \code{ncomp},
  \code{method = "oscorespls"} (\pkg{pls}'s name for NIPALS), and
  \code{scale} when X was scaled.  As in \pkg{pls}, the coefficients,
  means and loadings are those of X divided by \code{scale}; Y is in its
  own units (a fit that scaled Y as well gives the same predictions).

  Under the whole-model cross-validation (\code{cv_prep = "model"}),
  \code{validation} holds the left-out predictions, PRESS (PRESS0 is the
  error of the left-out means: with segments rather than leave-one-out
  it is the exact one, where \pkg{pls} uses the leave-one-out formula),
  the segments and, from the left-out models the fit kept (see
  \code{\link{predict.quorvex}}, option \code{quorvex.keep_models_mb}),
  each segment's coefficients, on the scale of its own rows as
  \pkg{pls} keeps them (what \code{jack.test()} reads), and \pkg{pls}'s
  adjustment for \code{RMSEP(, "adjCV")}.  A fit that did not keep its
  models warns and leaves those two out.  Without that cross-validation
  \code{validation} is \code{NULL}.

  For \code{opls()}, the object is that of the PLS fit behind it: OPLS
  with 1 + k components predicts as PLS with k + 1 components, whose
  scores and loadings these are.  A fit with missing cells
  (\code{missing = "nipals"}) is refused.

  \code{pls::coefplot()}, \code{scoreplot()}, \code{loadingplot()},
  \code{validationplot()}, \code{predplot()}, \code{RMSEP()} and
  \code{R2()} need no conversion: they work on a fit directly.
}
\value{An object of class \code{"mvr"}.}
\seealso{\code{\link{pls2}}, \code{\link{jackknife}} (the jackknife of
  this package, each left-out model's coefficients in the units of X).}
\examples{
if (requireNamespace("pls", quietly = TRUE)) {
  data(linnerud)
  fit <- pls2(Pulse ~ Chins + Situps + Jumps, data = linnerud, ncomp = 3,
              scale = "X", progress = FALSE)
  m <- as.mvr(fit)
  pls::explvar(m)
  pls::selectNcomp(m, "onesigma")
  pls::jack.test(m, ncomp = 2)
}
}
