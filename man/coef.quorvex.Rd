\name{coef.quorvex}
\alias{coef.quorvex}
\alias{predict.quorvex}
\title{Coefficients and Predictions of a PLS2 Fit}
\description{
  The regression coefficients of the first \code{ncomp} components on the
  original scale of the data, with intercepts, and the predicted
  responses, scores or classes of new observations.
}
\usage{
\method{coef}{quorvex}(object, ncomp = working_ncomp(object), intercept = TRUE, ...)

\method{predict}{quorvex}(object, newdata, ncomp = working_ncomp(object),
        type = c("response", "scores", "class"), ...)
}
\arguments{
  \item{object}{a fit from \code{\link{pls2}}.}
  \item{ncomp}{the number of components used: a whole number from 0 (the
    mean model) to the number of components of the fit.  By default
    \code{object$selected}, the number the cross-validation selected (see
    \code{\link{pls2}}), or all components of a fit without
    cross-validation.  A number above the components of the fit is an
    error that names it.}
  \item{intercept}{\code{TRUE} to give the intercepts as a first row
    \code{"(Intercept)"}.}
  \item{newdata}{the predictors of new observations: a numeric matrix or
    data frame (for a fit from a formula, a data frame holding the
    variables of the formula), or a numeric vector for one observation.
    Missing: the training rows.}
  \item{type}{\code{"response"}: the predicted responses;
    \code{"scores"}: the X scores of the rows on the first \code{ncomp}
    components; \code{"class"}: for a classifier (a fit to a factor
    response), the predicted class.}
  \item{\dots}{no further arguments are taken; any given (a misspelt
    \code{newdata}, say) is an error that names it.}
}
\details{
  On the prepared (centred, scaled) data the coefficients are
  \eqn{B = W (P'W)^{-1} C'}{B = W (P'W)^-1 C'} over the first \code{ncomp}
  columns of \code{W}, \code{P} and \code{C}.  \code{coef} maps them back
  to the original scale: the slope of predictor \eqn{j} for response
  \eqn{k} is \eqn{B_{jk} s^Y_k / s^X_j}{B[j,k] sY[k] / sX[j]} and the
  intercept \eqn{m^Y_k - \sum_j m^X_j \, \mathrm{slope}_{jk}}{mY[k] - sum_j mX[j] slope[j,k]}
  for the recorded means \eqn{m} and scales \eqn{s}.  With as many
  components as a full-rank \code{X} has columns, they are the
  least-squares coefficients of \code{\link{lm}}.  With \code{ncomp = 0}
  (the mean model, which the selection may choose) every slope is zero
  and the intercepts are the means of the responses (zero without
  centring), so \code{predict} gives those means for every row.

  \code{predict} matches the columns of \code{newdata} with the
  predictors of the fit by name when both have column names: the fit's
  predictors are taken in the fit's order, wherever they stand, and
  every other column (the responses, an identifier, text or factors) is
  ignored, as \code{\link{lm}} ignores it, so the data frame the fit
  came from predicts as its predictors alone.  A predictor absent is an
  error that names the absent ones only, the first ten and then how many
  more.  When either side has no column names the columns are taken by
  position and their count must agree.  The columns taken are checked as
  \code{pls2} checks \code{X} (numeric, finite).  A fit from a formula
  builds the predictors from \code{newdata} through the formula's terms,
  so unused columns do not matter either; a variable of the formula
  absent is named the same way, and a predictor that is not numeric (a
  factor, say) is named and refused.  A \code{newdata} with no rows gives a result with no rows.
  Without \code{newdata} it gives the fitted values
  \eqn{T C'}{T C'} of the first \code{ncomp} components on the original
  scale (\code{\link[=fitted.quorvex]{fitted}}), the same as predicting
  the training data; for a formula fit with \code{na.action =
  na.exclude}, padded with \code{NA} to the rows of the data.

  \code{type = "scores"} prepares the rows with the fit's means and scales
  and then, component after component, takes the score
  \eqn{t = x w}{t = x w} and deflates the row by \eqn{t p'}{t p'}, as the
  fit did: for the training rows these are the fit's scores \code{T} (up
  to rounding), and they equal
  \eqn{X W (P'W)^{-1}}{X W (P'W)^-1} of the prepared rows.
  \code{type = "class"} gives, for each row, the level whose indicator
  column has the largest predicted value (the first on a tie), as a
  factor with the levels of the training response (ordered when that
  response is).
}
\value{
  \code{coef}: a matrix, predictors (after an \code{"(Intercept)"} row)
  by responses.  \code{predict}: a matrix, observations by responses
  (\code{"response"}) or by components (\code{"scores"}), with the row
  names of \code{newdata} (a data frame's automatic ones too; none for a
  matrix without row names); for \code{"class"}, a factor named the same way.
}
\seealso{\code{\link{pls2}}, \code{\link{fitted.quorvex}}, \code{\link{diagnostics}},
  \code{\link{vip}}}
\examples{
data(linnerud)
fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps,
            data = linnerud, ncomp = 2, scale = TRUE)
fit$selected   # what coef() and predict() use unless given ncomp
coef(fit)
coef(fit, ncomp = 1)
coef(fit, ncomp = 0)  # the mean model: zero slopes, the means as intercepts
predict(fit, data.frame(Chins = c(5, 15), Situps = c(100, 200), Jumps = c(50, 100)))
head(predict(fit, ncomp = 2))
predict(fit, linnerud[1:3, ], type = "scores")
# The columns are matched by name: the responses in newdata are ignored
wide <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2)
identical(predict(wide, linnerud), predict(wide, linnerud[, 1:3]))
fit$T[1:3, ]

# A classifier: the class of new flowers
iris_fit <- pls2(Species ~ ., data = iris, ncomp = 3)
predict(iris_fit, iris[c(1, 51, 101), ], type = "class")

# With all three components, the coefficients of ordinary least squares
full <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3)
all.equal(unname(coef(full)),
          unname(coef(lm(as.matrix(linnerud[, 4:6]) ~ as.matrix(linnerud[, 1:3])))))
}
\keyword{regression}
