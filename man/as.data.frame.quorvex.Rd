\name{as.data.frame.quorvex}
\alias{as.data.frame.quorvex}
\alias{as.data.frame.summary.quorvex}
\alias{as.data.frame.quorvex_diagnostics}
\title{A PLS2 Fit, its Summary and its Diagnostics as Data Frames}
\description{
  Tidy tables of a fit's results, one quantity per column, ready for
  \code{\link{write.csv}}, \code{\link{merge}} or a plotting package: the
  rows' observed, fitted and cross-validated values, the scores, the
  weights and loadings of every variable, the coefficients; the summary's
  table by component; the diagnostics with their limits.
}
\usage{
\method{as.data.frame}{quorvex}(x, row.names = NULL, optional = FALSE, ...,
              what = c("rows", "scores", "variables", "coefficients"), ncomp)

\method{as.data.frame}{summary.quorvex}(x, row.names = NULL, optional = FALSE, ...)

\method{as.data.frame}{quorvex_diagnostics}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{pls2}}, its \code{\link[=summary.quorvex]{summary}},
    or its \code{\link{diagnostics}}.}
  \item{row.names, optional}{the arguments of the generic: the tables keep
    the data's row names in a column \code{row} and have automatic row
    names, so \code{row.names} must be \code{NULL}; \code{optional} is
    ignored.}
  \item{\dots}{no further arguments are taken; any given is an error.}
  \item{what}{which table of the fit (see Value).}
  \item{ncomp}{the number of components.  For \code{"rows"} and
    \code{"coefficients"} a whole number from 0 (the mean model), by
    default the working number \code{x$selected}, as
    \code{\link[=predict.quorvex]{predict}} takes it; for \code{"scores"}
    and \code{"variables"} from 1, by default every component of the fit.}
}
\details{
  The tables are long where a quantity has two indices (a row and a
  response, a term and a response, a variable and a component), as
  broom's \code{tidy()} and \code{augment()} give a linear model's, and
  wide where it has one (the scores of a row, the figures of a
  component).  Text columns are character, and the responses and terms
  factors in the fit's order.  The column \code{row} holds the data's row
  names (a data frame's automatic ones as \code{"1"}, \code{"2"},
  \ldots) or, for a matrix without row names, the row numbers.  The
  tables hold the rows the fit was made from: with \code{na.action =
  na.omit} or \code{na.exclude}, not those left out.
}
\value{
  A data frame.  For a fit, by \code{what}:
  \describe{
    \item{\code{"rows"}}{one row per training row and response:
      \code{row}, \code{response}, \code{observed}, \code{fitted} and
      \code{residual} (observed minus fitted, with \code{ncomp}
      components), \code{cv_fitted} (the row's prediction by the
      cross-validated model fitted without it, with \code{ncomp}
      components; \code{NA} with \code{ncomp = 0} and for the
      per-component schemes or \code{validation = "none"}, which have no
      such models) and \code{ncomp}.  For a classifier the responses are
      the classes' indicators, and the columns \code{class} (observed),
      \code{fitted_class} and \code{cv_class} (as \code{fitted} and
      \code{cv_fitted}) follow.}
    \item{\code{"scores"}}{one row per training row: \code{row}, then
      the X scores \code{"Comp 1"}, \ldots, \code{"Comp ncomp"}
      (\code{fit$T}).}
    \item{\code{"variables"}}{one row per variable and component:
      \code{block} (\code{"X"} for a predictor, \code{"Y"} for a
      response), \code{variable}, \code{component}, \code{weight}
      (\code{fit$W}; \code{NA} for a response), \code{loading}
      (\code{fit$P} for a predictor, \code{fit$C} for a response) and
      \code{vip} (the predictor's \code{\link{vip}} with components 1 to
      \code{component}; \code{NA} for a response).}
    \item{\code{"coefficients"}}{one row per term and response:
      \code{term} (\code{"(Intercept)"}, then the predictors),
      \code{response}, \code{estimate} (\code{\link[=coef.quorvex]{coef}}
      with \code{ncomp} components) and \code{ncomp}.}
  }
  For a summary, one row per component: \code{component}, the columns
  of the summary's table (\code{"R2X"}, \code{"R2X cum"}, \code{"R2Y"},
  \code{"R2Y cum"} and, with cross-validation, \code{"Q2 "} and each
  response, \code{"Q2 total"} and \code{"Q2 cum"}), then, under the
  whole-model cross-validation, \code{"RMSECV "} and each response, and
  \code{selected}, \code{TRUE} on the row of the number of components
  selected.

  For diagnostics, one row per row diagnosed: \code{row}, \code{T2},
  \code{T2.limit}, \code{SPE}, \code{SPE.limit}, \code{DModX},
  \code{DModX.limit} and \code{outlier}, each limit repeated on every
  row.
}
\seealso{\code{\link{pls2}}, \code{\link{summary.quorvex}},
  \code{\link{diagnostics}}, \code{\link{fit_matrix}} for the matrices
  themselves}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, scale = TRUE)
head(as.data.frame(fit, ncomp = 2))
head(as.data.frame(fit, what = "scores"))
as.data.frame(fit, what = "variables")
as.data.frame(fit, what = "coefficients", ncomp = 1)
as.data.frame(summary(fit))
head(as.data.frame(diagnostics(fit)))
# Everything a spreadsheet needs
path <- tempfile(fileext = ".csv")
write.csv(as.data.frame(fit, ncomp = 2), path, row.names = FALSE)
head(read.csv(path))
}
\keyword{regression}
