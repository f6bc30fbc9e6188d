\name{rmsep}
\alias{rmsep}
\alias{rmsep.quorvex}
\alias{rmsep.quorvex_opls}
\alias{rmsep.default}
\alias{print.quorvex_rmsep}
\alias{as.data.frame.quorvex_rmsep}
\alias{MSEP.quorvex}
\alias{RMSEP.quorvex}
\alias{R2.quorvex}
\title{Test-Set Errors of a PLS2 Fit: RMSEP, R2 and Bias of New Rows}
\description{
  How a fit predicts new rows whose responses are known: the root mean
  squared error of prediction (RMSEP), \eqn{R^2}{R2} and the bias of
  every response with 0 to \code{ncomp} components, in the responses'
  units, and pooled over the responses; for a classifier, the test error
  rate.  The definitions are those of \pkg{pls}'s \code{RMSEP()} and
  \code{R2()} with \code{newdata}, and once \pkg{pls} is loaded
  \code{pls::RMSEP(fit, newdata = test)}, \code{pls::MSEP()} and
  \code{pls::R2()} work on a fit too.
}
\usage{
rmsep(fit, newdata, ...)

\method{rmsep}{quorvex}(fit, newdata, response = NULL, ncomp = seq.int(0L, fit$ncomp), ...)

\method{rmsep}{quorvex_opls}(fit, newdata, response = NULL,
      ortho = seq.int(0L, fit$max_ortho), ...)

\method{print}{quorvex_rmsep}(x, digits = 4, ...)

\method{as.data.frame}{quorvex_rmsep}(x, row.names = NULL, optional = FALSE, ...)

\method{MSEP}{quorvex}(object, estimate, newdata, ncomp = seq_len(object$ncomp),
     intercept = TRUE, response = NULL, ...)

\method{RMSEP}{quorvex}(object, estimate, newdata, ncomp = seq_len(object$ncomp),
     intercept = TRUE, response = NULL, ...)

\method{R2}{quorvex}(object, estimate, newdata, ncomp = seq_len(object$ncomp),
     intercept = TRUE, response = NULL, ...)
}
\arguments{
  \item{fit, object}{a fit from \code{\link{pls2}}; for \code{rmsep}, or
    from \code{\link{opls}}, whose models 1 + k (the predictive component
    and k orthogonal ones) are rated by OPLS's own predictions, the
    columns named \code{"1+0"}, \code{"1+1"}, ..., as pls2's with
    \code{ncomp = k + 1} would be.}
  \item{ortho}{for an OPLS fit, the numbers of orthogonal components
    rated: distinct whole numbers from 0 to those fitted.}
  \item{newdata}{the test rows.  Their predictors are taken as
    \code{\link[=predict.quorvex]{predict}} takes them; their responses by
    name: for a formula fit, the formula's left side evaluated on
    \code{newdata} (a data frame), so that \code{log(y) ~ .} compares
    \code{log(y)}; for a fit from matrices with named columns, the
    response columns of \code{newdata} (a data frame or matrix holding the
    predictors and responses by name).  A missing column is an error that
    names it.}
  \item{response}{the test rows' responses, in place of those in
    \code{newdata}: a vector, matrix or data frame, one row per test row,
    its columns taken by name when the fit and it name them, else by
    position; for a classifier, a factor or character vector of classes.
    Needed for fits from unnamed matrices and for classifiers fitted from
    matrices.}
  \item{ncomp}{for \code{rmsep}, the numbers of components to rate,
    distinct whole numbers from 0 (the intercept: every row predicted by
    the training mean) to the components of the fit, by default all.  For
    the \pkg{pls} methods, as in \pkg{pls}: numbers from 1, with 0 added
    by \code{intercept = TRUE}.}
  \item{estimate}{for the \pkg{pls} methods: \code{"train"} (the fitted
    values), \code{"CV"} (the whole model's cross-validation, the fit's
    \code{RMSECV}), \code{"test"} (\code{newdata}), or \code{"all"} for
    every one the fit has.  By default \code{"test"} when \code{newdata}
    is given, else \code{"CV"} when the fit has it, else \code{"train"}.}
  \item{intercept}{whether the \pkg{pls} methods include the 0-component
    model.}
  \item{x}{a result of \code{rmsep}.}
  \item{digits}{significant digits printed.}
  \item{row.names, optional}{as \code{\link{as.data.frame}}'s; the rows
    are numbered, and \code{row.names} is not taken.}
  \item{\dots}{no further arguments are taken; any given is an error.}
}
\details{
  For each response, over the test rows whose response is known (rows
  with \code{NA} are skipped for that response and counted in
  \code{skipped}): with \eqn{e_i}{e[i]} the prediction minus the
  observed value of row \eqn{i}{i} of \eqn{m}{m},
  \deqn{\mathrm{RMSEP} = \sqrt{\textstyle\sum_i e_i^2 / m}, \quad
    R^2 = 1 - \frac{\sum_i e_i^2}{\sum_i (y_i - \bar y)^2}, \quad
    \mathrm{bias} = \textstyle\sum_i e_i / m,}{RMSEP = sqrt(sum e[i]^2 / m),
    R2 = 1 - sum e[i]^2 / sum (y[i] - mean(y))^2, bias = sum e[i] / m,}
  \eqn{\bar y}{mean(y)} being the mean of the test rows' own responses, as
  \pkg{pls}'s \code{R2(fit, newdata = )} takes it (so \eqn{R^2}{R2}
  with 0 components is at most 0, and \code{NA} with fewer than two
  known rows or all alike).  A positive bias is a prediction too high on
  average.

  \strong{Pooled.}  With several responses, one number over all of them
  has no units unless the responses share them, so the pooled rows are
  in the units the fit prepared the responses in, the units the
  selection rules pool in (see \code{select} in \code{\link{pls2}}):
  each residual divided by its response's training standard deviation
  when the fit scaled Y (\code{scale = TRUE} or \code{"Y"}), and in its
  own units otherwise (then the responses weigh by their units).  The
  pooled RMSEP and bias run over every known cell; the pooled
  \eqn{R^2}{R2} is 1 - the sum of the responses' scaled squared errors
  over the sum of their scaled sums of squares.

  \strong{Classifiers.}  For a fit to a factor response, \code{rmsep}
  gives the test error rate (the share of test rows whose predicted
  class, \code{predict(fit, newdata, type = "class")}, is not their
  class) and the balanced error rate (the mean over the classes the test
  rows hold of the share of each class misclassified); 0 components put
  every row in the most frequent training class.  The \pkg{pls} methods
  refuse a classifier.
}
\value{
  \code{rmsep} returns a list of class \code{"quorvex_rmsep"}: matrices
  \code{RMSEP}, \code{R2} and \code{bias} (responses by numbers of
  components), \code{pooled} (rows \code{RMSEP}, \code{R2}, \code{bias};
  \code{NULL} with one response), \code{n} and \code{skipped} (the
  known and the skipped rows of each response), \code{scaled} (whether
  the pooled rows are scaled), \code{ncomp} and \code{rows}; for a
  classifier, \code{error} (rows \code{"error rate"} and
  \code{"balanced error rate"}), \code{n}, \code{skipped}, \code{ncomp}
  and \code{rows}.  \code{print} returns \code{x} invisibly.
  \code{as.data.frame} gives one row per response (then
  \code{"(pooled)"}) and number of components, with columns
  \code{response}, \code{ncomp}, \code{n}, \code{skipped}, \code{RMSEP},
  \code{R2} and \code{bias}; for a classifier one row per number of
  components, with \code{ncomp}, \code{n}, \code{skipped},
  \code{error_rate} and \code{balanced_error_rate}.

  The \pkg{pls} methods return \pkg{pls}'s \code{"mvrVal"} object
  (\code{val[estimate, response, model]}), which \pkg{pls}'s
  \code{print} and \code{plot} methods read.
}
\seealso{\code{\link{pls2}}, \code{\link[=predict.quorvex]{predict}},
  \code{\link{plot.quorvex}} (\code{newdata} draws the test curve beside
  RMSECV)}
\examples{
data(linnerud)
fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps,
            data = linnerud[1:15, ], ncomp = 3, scale = TRUE)
test <- rmsep(fit, linnerud[16:20, ])
test
as.data.frame(test)
# From matrices: the responses by name from newdata, or as response =.
mfit <- pls2(linnerud[1:15, 1:3], linnerud[1:15, 4:6], ncomp = 2)
rmsep(mfit, linnerud[16:20, ])
rmsep(mfit, linnerud[16:20, 1:3], response = linnerud[16:20, 4:6], ncomp = 0:1)
if (requireNamespace("pls", quietly = TRUE)) {
  data(gasoline, package = "pls")
  gas <- pls2(octane ~ NIR, data = gasoline[1:50, ], ncomp = 5)
  pls::RMSEP(gas, newdata = gasoline[51:60, ])
}
}
\keyword{regression}
