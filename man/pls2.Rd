\name{pls2}
\alias{pls2}
\alias{pls2.default}
\alias{pls2.formula}
\title{PLS2 Regression with Leave-One-Out Cross-Validation}
\description{
  Fits \code{ncomp} PLS2 components of the responses \code{Y} on the
  predictors \code{X} by the NIPALS iteration and rates every component by
  leave-one-out cross-validation (PRESS and \eqn{Q^2}{Q2} per response),
  in one call of the compiled routine \code{boucle}.  Takes matrices or a
  formula; a factor response makes it a classifier (PLS-DA).
}
\usage{
pls2(X, \dots)

\method{pls2}{default}(X, Y, ncomp = 2, center = TRUE, scale = FALSE,
     threads = getOption("quorvex.threads", 1L), \dots)

\method{pls2}{formula}(X, data, ncomp = 2, center = TRUE, scale = FALSE,
     threads = getOption("quorvex.threads", 1L), na.action, \dots, formula)
}
\arguments{
  \item{X}{for the default method, the predictors: a numeric matrix or
    data frame (or a numeric vector for a single predictor), one row per
    observation.  For the formula method, a formula such as
    \code{cbind(y1, y2) ~ x1 + x2} or \code{cbind(y1, y2) ~ .}: responses
    on the left, predictors on the right (numeric variables or
    transformations of them such as \code{log(x)}; no intercept is
    added, and \code{offset()} terms are refused).  The response may be a
    factor: see Classification.}
  \item{Y}{the responses: a numeric matrix, data frame or vector with as
    many rows as \code{X}, or a factor (or a data frame holding one
    factor column) for a classifier.}
  \item{data}{a data frame (or list or matrix) holding the variables of
    the formula; by default the formula's environment.}
  \item{ncomp}{the number of components: a whole number from 1 to the most
    the data allow (see Details).}
  \item{center}{\code{TRUE} to subtract the column means of \code{X} and
    \code{Y} first.}
  \item{scale}{\code{TRUE} to divide every column of \code{X} and \code{Y}
    by its sample standard deviation (after centring).}
  \item{threads}{the number of threads the leave-one-out fits run on, a
    whole number of 1 or more (the default comes from
    \code{options(quorvex.threads = )}, else 1).  The results are the same
    to the bit whatever the number; only the time changes.  Above one, the
    fits run in rounds of a few hundredths of a second, and an interrupt
    (Ctrl-C, \code{setTimeLimit}) takes effect between rounds.  At most 256
    threads are used.}
  \item{na.action}{formula method: what to do with rows holding
    missing values, as for \code{\link{lm}}: \code{\link{na.omit}} (the
    default, through \code{getOption("na.action")}) fits the complete
    rows and \code{print} says how many it left out;
    \code{\link{na.exclude}} does the same and pads
    \code{\link[=fitted.quorvex]{fitted}}, \code{residuals},
    \code{predict} without \code{newdata} and \code{\link{diagnostics}}
    back to the rows of the data with \code{NA}; \code{\link{na.fail}}
    stops at the first missing value, naming its row and column.  A
    function or its name.}
  \item{\dots}{no further arguments are taken; any given is an error
    that names it.}
  \item{formula}{the formula under its usual name, as \code{lm} takes it:
    \code{pls2(formula = y ~ ., data = d)}.}
}
\details{
  Centring and scaling are done here in R, on all observations, and
  recorded in the fit (\code{center}, \code{scale}); the compiled routine
  gets the prepared data.  Each component starts from the first column of
  the current (deflated) \code{Y} and iterates until the squared change of
  the X weights falls below \eqn{10^{-12}}{1e-12} (at most 3001 passes).
  For every observation the component is then refitted without it, its
  responses predicted, and the squared errors summed into PRESS.  \code{X}
  and \code{Y} are deflated by \eqn{t p'}{t p'} and \eqn{t c'}{t c'}
  before the next component.  Each component is thus cross-validated on
  the data as deflated by the full-data components before it; its
  \eqn{Q^2 = 1 - \mathrm{PRESS} / \mathrm{RSS}}{Q2 = 1 - PRESS / RSS}
  says how much of the response variation left before it the component
  predicts.

  \strong{Checks.}  Everything the compiled routine receives is checked
  first, and every error names the argument and the numbers: \code{X} and
  \code{Y} must be numeric (a data frame column or formula variable that
  is not is named), finite (the first \code{NA}, \code{NaN} or \code{Inf}
  is located by row and column), free of duplicate and of missing
  (\code{NA}) column names, and have the same number of rows, at least 3
  (each leave-one-out fit needs two rows or more).  Rows of \code{X} and
  \code{Y} are paired by position: when both have row names (a data
  frame's automatic row numbers do not count), they must be the same.
  Counts such as \code{ncomp} and \code{threads} may carry rounding
  (\code{sqrt(2)^2} is taken as 2).  With \code{scale = TRUE} no column may be constant; no
  column of the prepared \code{Y} may be all zero (its \eqn{Q^2}{Q2} would
  divide by zero, and a zero first column would start the first component
  from a zero score).

  \strong{The most components.}  \code{ncomp} must be a whole number from
  1 to \code{min(n - 1, p, r)} for \code{n} observations, \code{p}
  predictors and \code{r} the rank of the prepared (centred, scaled)
  \code{X} as found by \code{\link{qr}} with its default tolerance: every
  leave-one-out fit has \code{n - 1} rows, and after \code{r} components
  the deflated \code{X} is zero up to rounding, so a further component
  would be fitted to rounding noise.

  \strong{Exact fits.}  When a response is explained exactly before the
  last component (its residual sum of squares falls to \eqn{10^{-20}}{1e-20}
  times its value before the first component, or a later component comes
  out with non-finite weights or \eqn{Q^2}{Q2}), the fit warns and says
  after which component: the \eqn{Q^2}{Q2} of the components after it
  means nothing.

  \strong{Formulas.}  Unnamed columns of a \code{cbind()} response are
  named by the expression that gave them, as \code{lm} names them:
  \code{cbind(log(a), b)} gives \code{"log(a)"} and \code{"b"}.  The
  call is recorded as written, the formula as \code{formula =}, so that
  \code{\link{update}(fit, ncomp = 3)} and \code{update(fit, . ~ . - x)}
  fit again.

  \strong{Classification.}  A factor response is fitted as one indicator
  column per level (1 in the rows of that level, 0 elsewhere), named by
  the levels, and everything else (centring, scaling, \eqn{Q^2}{Q2},
  the summaries) works on these columns as on numeric responses.
  \code{\link[=predict.quorvex]{predict}(fit, newdata, type = "class")}
  assigns each row the level of its largest predicted indicator; print and
  summary show how the training rows are classified.  A factor with one
  level, a level without rows or a missing class is an error that names
  it.

  \code{pls2_loo} is the same fit through the same code, with
  \code{ncomp} required.
}
\value{
  An object of class \code{"quorvex"}, a list with
  \item{W}{X weights (unit length), predictors by components.}
  \item{T}{X scores, observations by components.}
  \item{P}{X loadings \eqn{X't / t't}{X't / t't}, predictors by components.}
  \item{C}{Y weights \eqn{Y't / t't}{Y't / t't}, responses by components.}
  \item{U}{Y scores, observations by components.}
  \item{RSS}{residual sums of squares of the prepared responses, responses
    by \code{ncomp + 1}: column \code{"Comp 0"} before the first
    component, column \code{"Comp h"} after component \code{h}.}
  \item{PRESS}{leave-one-out prediction error sums of squares, responses
    by components.}
  \item{Q2}{\code{1 - PRESS / RSS}, component \code{h} measured against
    the RSS before it (column \code{h - 1} of \code{RSS}).}
  \item{Q2total}{per component, \code{1 - sum(PRESS) / sum(RSS)} over all
    responses.}
  \item{Xres, Yres}{\code{X} and \code{Y} as prepared, deflated by all
    components.}
  \item{SSX}{the sum of squares of the prepared \code{X}.}
  \item{center, scale}{lists with elements \code{X} and \code{Y}: the
    column means subtracted (zeros without centring) and the standard
    deviations divided by (ones without scaling).}
  \item{ncomp}{the number of components.}
  \item{preparation}{logical vector: \code{center} and \code{scale} as
    given.}
  \item{names_given}{whether \code{X} came with column names
    (\code{\link[=predict.quorvex]{predict}} then matches columns by
    name).}
  \item{data}{a list with the checked \code{X} and \code{Y} the fit was
    made from (for a classifier, the indicator matrix; for a formula, the
    rows kept), used by \code{residuals} and \code{\link{permutation_test}}.}
  \item{classes}{a classifier only: the observed classes, a factor.}
  \item{terms, formula}{formula method only: the terms of the predictors,
    used by \code{predict}, and the formula with \code{.} expanded.}
  \item{na.action}{formula method only, when rows were left out: the
    rows, as \code{\link{na.omit}} records them.}
  \item{call}{the call as written.}
  The row names of the data name the rows of \code{T}, \code{U},
  \code{Xres} and \code{Yres}; the column names of \code{X} and \code{Y}
  name the rows of \code{W}, \code{P} and of \code{C}, \code{RSS},
  \code{PRESS}, \code{Q2}.  Columns without names are called \code{X1},
  \code{X2}, \ldots and \code{Y1}, \ldots.
}
\references{
  Tenenhaus, M. (1998) \emph{La régression PLS: théorie et pratique}.
  Paris: Technip.
}
\seealso{\code{\link{summary.quorvex}} for R2, cumulative Q2 and the
  suggested number of components; \code{\link{coef.quorvex}},
  \code{\link{predict.quorvex}}, \code{\link{fitted.quorvex}},
  \code{\link{plot.quorvex}}, \code{\link{diagnostics}},
  \code{\link{permutation_test}}, \code{\link{vip}},
  \code{\link{linnerud}}.}
\examples{
data(linnerud)
fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps,
            data = linnerud, ncomp = 3, scale = TRUE)
fit
summary(fit)

# The same fit from matrices
fit2 <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, scale = TRUE)
identical(fit$W, fit2$W)
fit2$Q2

# The leave-one-out fits on two threads: the same bits
fit3 <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, scale = TRUE, threads = 2)
identical(fit3$PRESS, fit2$PRESS)

# Change a setting and fit again
fit1 <- update(fit, ncomp = 1)
fit1$call

# Rows with missing values are left out
holed <- linnerud
holed$Pulse[c(4, 9)] <- NA
pls2(cbind(Weight, Waist, Pulse) ~ ., data = holed, ncomp = 1)

# A classifier (PLS-DA)
iris_fit <- pls2(Species ~ ., data = iris, ncomp = 3)
iris_fit
table(predict(iris_fit, type = "class"), iris$Species)
}
\keyword{multivariate}
\keyword{regression}
