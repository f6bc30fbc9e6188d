\name{diagnostics}
\alias{diagnostics}
\title{Outlier Diagnostics of a PLS2 Fit: Hotelling's T2 and SPE}
\description{
  For every training row (or every row of \code{newdata}): how far it
  lies out along the model plane of the first \code{ncomp} components
  (Hotelling's \eqn{T^2}{T2} of its scores), how far it lies off the plane
  (SPE, the squared norm of its X residual), and whether either passes
  its limit at \code{level}.
}
\usage{
diagnostics(fit, ncomp = max(1L, working_ncomp(fit)), newdata = NULL, level = 0.95,
            ...)
}
\arguments{
  \item{fit}{a fit from \code{\link{pls2}}.}
  \item{ncomp}{the number of components, from 1 to the number of
    components of the fit.  By default \code{fit$selected}, the number
    the cross-validation selected (all components without
    cross-validation), but at least 1: 0 components, the mean model, has
    no scores, and \code{ncomp = 0} is an error.}
  \item{newdata}{\code{NULL} for the training rows, else the predictors of
    new rows as \code{\link[=predict.quorvex]{predict}} takes them.}
  \item{level}{the level of both limits, strictly between 0 and 1.}
  \item{\dots}{no further arguments are taken; any given is an error.}
}
\details{
  With \eqn{A}{A} = \code{ncomp} components fitted to \eqn{n}{n} rows, a
  row with scores \eqn{t_1, \ldots, t_A}{t[1], ..., t[A]} has
  \deqn{T^2 = \sum_{a=1}^{A} t_a^2 / s_a^2}{T2 = sum over a of t[a]^2 / s[a]^2}
  where \eqn{s_a^2 = \sum_i t_{ia}^2 / (n - 1)}{s[a]^2 = sum over i of t[i,a]^2 / (n - 1)}
  is the variance of the training scores of component \eqn{a}{a} about
  the origin of the model (the scores of centred data have mean zero).
  Over the training rows \eqn{T^2}{T2} thus sums to \eqn{A(n - 1)}{A (n - 1)}.
  The scores of new rows are found as \code{predict(type = "scores")}
  finds them.  Its limit is the quantile of
  \deqn{\frac{A (n^2 - 1)}{n (n - A)} F(A, n - A)}{A (n^2 - 1) / (n (n - A)) F(A, n - A)}
  at \code{level}.

  SPE is the squared norm of the row's X residual after \code{ncomp}
  components on the prepared (centred, scaled) scale: for a training row,
  its row of the fit's \code{Xres} with the later components added back;
  for a new row, what the deflation by the components leaves.  Its limit
  is Box's scaled \eqn{\chi^2}{chi-squared} approximation: SPE is taken
  to be distributed as \eqn{g \chi^2_h}{g chi2(h)} with
  \eqn{g = \theta_2 / \theta_1}{g = theta2 / theta1} and
  \eqn{h = \theta_1^2 / \theta_2}{h = theta1^2 / theta2}, where
  \eqn{\theta_1 = \mathrm{tr}(S)}{theta1 = tr(S)} and
  \eqn{\theta_2 = \mathrm{tr}(S^2)}{theta2 = tr(S^2)} for the covariance
  \eqn{S = E'E / (n - 1)}{S = E'E / (n - 1)} of the training residuals
  \eqn{E}{E}: the mean and variance of a sum of squared normal residuals.
  (Unlike the Jackson--Mudholkar approximation, it is defined for every
  spread of the residual eigenvalues.)  When \code{ncomp} components use
  up \code{X}, the residual is rounding error (its sum of squares at most
  \eqn{10^{-20}}{1e-20} of that of the prepared \code{X}): the SPE limit
  is then \code{NA} and only \eqn{T^2}{T2} flags rows.

  For a fit from a formula with \code{na.action = na.exclude} the
  training rows are padded back to the rows of the data with \code{NA}.
  \code{plot(fit, type = "outliers")} draws \eqn{T^2}{T2} against SPE
  with both limits (see \code{\link{plot.quorvex}}).
}
\value{
  A data frame with one row per observation, named by the observations'
  row names, and columns \code{T2}, \code{SPE} and \code{outlier}
  (\code{TRUE} beyond either limit), with attributes \code{"T2.limit"},
  \code{"SPE.limit"}, \code{"level"} and \code{"ncomp"}.
}
\references{
  Box, G. E. P. (1954) Some theorems on quadratic forms applied in the
  study of analysis of variance problems, I.  \emph{Annals of
  Mathematical Statistics} \bold{25}, 290--302.

  Jackson, J. E. (1991) \emph{A User's Guide to Principal Components}.
  New York: Wiley.
}
\seealso{\code{\link{pls2}}, \code{\link{plot.quorvex}}, \code{\link{predict.quorvex}}}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, scale = TRUE)
d <- diagnostics(fit, ncomp = 2)
head(d)
attr(d, "T2.limit")
attr(d, "SPE.limit")
sum(d$T2)  # 2 * (20 - 1)
d[d$outlier, ]
plot(fit, type = "outliers")

# New rows: one far out along the model plane
diagnostics(fit, ncomp = 2, newdata = data.frame(Chins = c(10, 40), Situps = c(150, 400),
                                      Jumps = c(70, 250)))
}
\keyword{multivariate}
