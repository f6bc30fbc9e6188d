\name{coef.quorvex}
\alias{coef.quorvex}
\alias{predict.quorvex}
\title{Coefficients and Predictions of a PLS2 Fit}
\description{
  The regression coefficients of the first \code{ncomp} components on the
  original scale of the data, with intercepts, and the predicted
  responses, scores or classes of new observations, with prediction
  intervals if asked.
}
\usage{
\method{coef}{quorvex}(object, ncomp = working_ncomp(object), intercept = TRUE, comps, ...)

\method{predict}{quorvex}(object, newdata, ncomp = working_ncomp(object),
        type = c("response", "scores", "class"),
        interval = c("none", "prediction"), level = 0.95, adaptive = TRUE, ...)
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
  \item{comps}{given, \code{coef} answers in the form of \pkg{pls}'s
    \code{coef.mvr()}, which \code{pls::coefplot()} asks for: an array
    predictors x responses x models.  \code{comps = NULL}: one model
    per number of components in \code{ncomp} (then a set of whole
    numbers); whole numbers from 1: the share of each component alone,
    \eqn{B(c) - B(c - 1)}, without intercept.  So
    \code{pls::coefplot(fit)} draws a fit directly.}
  \item{newdata}{the predictors of new observations: a numeric matrix or
    data frame (for a fit from a formula, a data frame holding the
    variables of the formula), or a numeric vector for one observation.
    Missing: the training rows.}
  \item{type}{\code{"response"}: the predicted responses;
    \code{"scores"}: the X scores of the rows on the first \code{ncomp}
    components; \code{"class"}: for a classifier (a fit to a factor
    response), the predicted class.}
  \item{interval}{\code{"prediction"}: the responses with the limits of
    a prediction interval at \code{level} for each row (see Details);
    \code{"none"}: the predictions alone.}
  \item{level}{the level of the prediction interval, strictly between 0
    and 1.}
  \item{adaptive}{\code{TRUE} (the default): normalized CV+, each
    interval scaled by the row's spread, wider for rows far out along the
    model plane or off it; \code{FALSE}: plain CV+ (see Details).}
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

  \strong{Prediction intervals.}  \code{interval = "prediction"} gives
  CV+ intervals (Barber et al. 2021; with leave-one-out, the
  jackknife+), built from the fit's own cross-validation, with no refit.
  Training row \eqn{i}{i}, in segment \eqn{k(i)}{k(i)}, has the left-out
  residual \eqn{R_i = |y_i - \hat\mu_{-k(i)}(x_i)|}{R[i] = |y[i] - mu[-k(i)](x[i])|}
  under the model fitted without its segment.  A row \eqn{x}{x} gets,
  per response and with \eqn{\alpha = 1 - }{alpha = 1 - }\code{level},
  the interval from the \eqn{\lfloor \alpha (n + 1) \rfloor}{floor(alpha (n + 1))}-th
  smallest of \eqn{\hat\mu_{-k(i)}(x) - R_i}{mu[-k(i)](x) - R[i]} to the
  \eqn{\lceil (1 - \alpha)(n + 1) \rceil}{ceiling((1 - alpha) (n + 1))}-th
  smallest of \eqn{\hat\mu_{-k(i)}(x) + R_i}{mu[-k(i)](x) + R[i]}, over
  the \eqn{n}{n} training rows: each training row speaks through the
  model that did not see it, so the interval widens where the left-out
  models disagree about \eqn{x}{x} as well as where their errors were
  large.  The coverage is at least \eqn{1 - 2\alpha}{1 - 2 alpha} for any
  distribution and, for fits as stable as PLS, close to \code{level}; the
  package's benchmarks measure it (\file{bench/interval_study.md} in its
  sources).  That is \code{adaptive = FALSE}: its intervals hold on
  average, but are nearly as wide for every row, and the rows the outlier
  flags of \code{\link{diagnostics}} mark, whose errors are larger, are
  covered far less often than \code{level}.

  By default (\code{adaptive = TRUE}) the intervals are normalized: each
  residual is measured in units of its row's spread under the model that
  left it out,
  \deqn{s_k(x) = \sqrt{1 + h_k(x) + \mathrm{SPE}_k(x) / \mathrm{median\ SPE}},}{s_k(x) = sqrt(1 + h_k(x) + SPE_k(x) / median SPE),}
  \eqn{h_k(x) = 1/m + T^2_k(x)/(m - 1)}{h_k(x) = 1/m + T2_k(x) / (m - 1)}
  the leverage of \eqn{x}{x} as a new row of model \eqn{k}{k} (fitted to
  \eqn{m}{m} rows; \eqn{1/m}{1/m} only when centred), with its T2
  against that model's score variances, and \eqn{\mathrm{SPE}_k(x)}{SPE_k(x)}
  its X residual after that model's components over the median of the
  training rows' left-out SPE (the term is left out when the components
  use up \code{X}).  The training scores are
  \eqn{R_i / s_{k(i)}(x_i)}{R[i] / s_k(i)(x[i])}, and the limits the same
  order statistics of
  \eqn{\hat\mu_{-k(i)}(x) \mp s_{k(i)}(x) R_i / s_{k(i)}(x_i)}{mu[-k(i)](x) -/+ s_k(i)(x) R[i] / s_k(i)(x[i])}:
  a row far out along the plane or off it gets an interval as much wider
  as its spread is larger, and the guarantee of CV+ holds for these
  scores as for the plain residuals.  A row with missing cells takes its
  SPE over its cells present, per cell times \eqn{p}{p}.  In the
  package's benchmarks the normalized intervals cover about \code{level}
  overall and the flagged rows far more often than the plain ones, which
  are 1.4 to 3 times as wide there.  With fewer than \eqn{1/\alpha - 1}{1/alpha - 1} training rows
  (19 at level 0.95) the limits are infinite.  The \code{fit} column is
  the fit's own prediction, which need not be the centre of the interval.
  Only fits with the whole-model cross-validation (\code{cv_prep =
  "model"}, the default, with \code{validation = "LOO"} or \code{"CV"})
  and numeric responses have intervals.

  The fit keeps, for this, every segment's left-out model: its weights,
  loadings and response weights for every component and the centres it
  took off the data, \eqn{(2p + q + 2)}{(2 p + q + 2)} numbers per
  component and segment, in \code{fit$cv_models}.  It keeps them when
  they take at most 64 MB (the option \code{quorvex.keep_models_mb}, read
  when fitting), so leave-one-out on many rows and predictors keeps none:
  then \code{interval = "prediction"} says so, and \code{validation =
  "CV"}, whose few segments take little, gives intervals.  Keeping them
  costs little where \code{X} is tall; on wide data under leave-one-out,
  where the models are many times the size of \code{X} (ten times on
  60 rows and 5000 predictors with 5 components), it adds up to about a
  tenth to the fit on 15 threads in the package's benchmarks; \code{options(quorvex.keep_models_mb
  = 0)} keeps none.
}
\value{
  \code{coef}: a matrix, predictors (after an \code{"(Intercept)"} row)
  by responses.  \code{predict}: a matrix, observations by responses
  (\code{"response"}) or by components (\code{"scores"}), with the row
  names of \code{newdata} (a data frame's automatic ones too; none for a
  matrix without row names); for \code{"class"}, a factor named the same way.
  With \code{interval = "prediction"}, for one response a matrix with
  columns \code{fit}, \code{lwr} and \code{upr}, as \code{\link{predict.lm}}
  gives it; for several, an array rows by those three columns by
  responses, whose slice \code{[, , r]} is that matrix for response
  \code{r}; with attributes \code{"level"}, \code{"ncomp"} and \code{"method"} (\code{"normalized CV+"} or \code{"CV+"}).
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

# Prediction intervals from the left-out models, in the responses' units
one <- pls2(Pulse ~ Chins + Situps + Jumps, data = linnerud, ncomp = 2)
predict(one, linnerud[1:3, ], ncomp = 1, interval = "prediction", level = 0.9)

# A classifier: the class of new flowers
iris_fit <- pls2(Species ~ ., data = iris, ncomp = 3)
predict(iris_fit, iris[c(1, 51, 101), ], type = "class")

# With all three components, the coefficients of ordinary least squares
full <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3)
all.equal(unname(coef(full)),
          unname(coef(lm(as.matrix(linnerud[, 4:6]) ~ as.matrix(linnerud[, 1:3])))))
}
\references{
  Barber, R. F., Candes, E. J., Ramdas, A. and Tibshirani, R. J. (2021)
  Predictive inference with the jackknife+.  \emph{Annals of Statistics}
  \bold{49}, 486--507.
}
\keyword{regression}
