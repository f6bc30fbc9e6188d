\name{diagnostics}
\alias{diagnostics}
\title{Outlier Diagnostics of a PLS2 Fit: Hotelling's T2, SPE and DModX}
\description{
  For every training row (or every row of \code{newdata}): how far it
  lies out along the model plane of the first \code{ncomp} components
  (Hotelling's \eqn{T^2}{T2} of its scores), how far it lies off the plane
  (SPE, the squared norm of its X residual, and DModX, its normalised
  square root), and whether it passes the \eqn{T^2}{T2} or the SPE limit
  at \code{level}.  Training rows are measured as new rows would be: by
  default each training row's residual comes from the model fitted
  without it, and its \eqn{T^2}{T2} limit allows for its part in the fit.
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
  \strong{T2.}  With \eqn{A}{A} = \code{ncomp} components fitted to
  \eqn{n}{n} rows, a row with scores \eqn{t_1, \ldots, t_A}{t[1], ..., t[A]} has
  \deqn{T^2 = \sum_{a=1}^{A} t_a^2 / s_a^2}{T2 = sum over a of t[a]^2 / s[a]^2}
  where \eqn{s_a^2 = \sum_i t_{ia}^2 / (n - 1)}{s[a]^2 = sum over i of t[i,a]^2 / (n - 1)}
  is the variance of the training scores of component \eqn{a}{a} about
  the origin of the model.  Over the training rows \eqn{T^2}{T2} sums to
  \eqn{A(n - 1)}{A (n - 1)}.  A training row helped place the scores it
  is measured by, so its limit is the quantile at \code{level} of
  \deqn{\frac{(n - 1)^2}{n} \mathrm{Beta}\left(\frac{A}{2}, \frac{n - A - 1}{2}\right);}{(n - 1)^2 / n Beta(A / 2, (n - A - 1) / 2);}
  a new row (\code{newdata}), whose scores are found as
  \code{predict(type = "scores")} finds them, is measured against
  \deqn{c \, \frac{A (n^2 - 1)}{n (n - A)} F(A, n - A).}{c A (n^2 - 1) / (n (n - A)) F(A, n - A).}
  The F form (\eqn{c = 1}{c = 1}) holds for scores along fixed weights;
  the fit's weights were fitted to the training rows, noise included, so
  the training scores spread more than a new row's, and at small
  \eqn{n}{n} the F form flags too few new rows.  Under the whole-model
  cross-validation (\code{cv_prep = "model"}, the default) \eqn{c}{c}
  measures by how much: the fit's segments are refitted without their
  rows (no more than 50 of them, evenly spread, so leave-one-out on many
  rows does not refit every row), each left-out row's \eqn{T^2}{T2} is
  taken under its segment's model, against that model's score variances,
  over the median of the F form for a model of \eqn{m}{m} rows,
  \eqn{A (m^2 - 1) / (m (m - A))}{A (m^2 - 1) / (m (m - A))} times the
  median of \eqn{F(A, m - A)}{F(A, m - A)}, and \eqn{c}{c} is the median of
  these ratios.  A median, so that a training row far out along the
  plane (whose \eqn{T^2}{T2} when left out is huge) does not raise the
  limit new rows meet.  Without such models
  (\code{validation = "none"}, the per-component schemes), or when a
  segment's model has no more rows than components, \eqn{c = 1}{c = 1}.
  The refits make \code{diagnostics()} of new rows cost up to 50 fits of
  the model.  The attribute \code{"T2.limit.type"} says which limit is
  used and gives \eqn{c}{c}.  The ellipse of
  \code{plot(fit, type = "scores")} is drawn at the training limit.

  \strong{SPE.}  The squared norm of a row's X residual after
  \code{ncomp} components on the prepared (centred, scaled) scale.  A
  model shrinks the residuals of the rows it was fitted to, so the
  training rows' SPE is taken where they are not: under the whole-model
  cross-validation (\code{cv_prep = "model"}, the default) it is each
  row's residual under the model fitted without it (its segment's left-out
  model, prepared on the remaining rows; \code{fit$cv_xres}).  Otherwise
  (\code{validation = "none"}, or the per-component schemes, which have no
  left-out models of the whole fit) it is the fitted residual over
  \eqn{(1 - h_i)^2}{(1 - h[i])^2}, where
  \eqn{h_i = 1/n + T^2_i / (n - 1)}{h[i] = 1/n + T2[i] / (n - 1)} is the
  row's leverage (without the \eqn{1/n}{1/n} when \code{center = FALSE}):
  the row's residual under the regression of \code{X} on the other rows'
  scores, the scores held fixed.  The attribute \code{"SPE.source"} says
  which.  A new row's SPE is what the deflation by the fit's components
  leaves of it.

  The SPE limit is the same for training and new rows (attribute
  \code{"SPE.limit.type"}).  A row's residual is noise, plus the tilt of a
  plane estimated from \eqn{n}{n} rows, which grows with the row's
  distance along it: its SPE is taken as
  \eqn{(1 + 1/n + T^2 / (n - 1))}{(1 + 1/n + T2 / (n - 1))} times the
  noise.  The noise values of the training rows,
  \eqn{\mathrm{SPE}_i (1 - h_i)}{SPE[i] (1 - h[i])}, have mean
  \eqn{m}{m} and variance \eqn{v}{v}; taking the noise as
  \eqn{g \chi^2_\nu}{g chi2(nu)}, a new row's noise over \eqn{m}{m} is
  \eqn{F(\nu, n\nu)}{F(nu, n nu)} (which allows for \eqn{m}{m} coming from
  \eqn{n}{n} rows).  The moment estimate \eqn{\nu_0 = 2m^2 / v}{nu0 = 2 m^2 / v}
  is too large from few rows (its log by about
  \eqn{1/(n - 1) + 4/(n\nu)}{1/(n - 1) + 4/(n nu)}), which would make the
  tail too light, so
  \eqn{\nu = \nu_0 \exp(-(1/(n - 1) + 4/(n\nu_0)))}{nu = nu0 exp(-(1/(n - 1) + 4/(n nu0)))}.  The limit is the quantile
  at \code{level} of SPE over both the noise and the new row's
  \eqn{T^2}{T2}, distributed as above: the \eqn{c}{c} with
  \deqn{\int P\left(F(\nu, n\nu) > \frac{c}{m (1 + 1/n + t / (n - 1))}\right) dP_{T^2}(t) = 1 - \mathit{level}.}{integral of P(F(nu, n nu) > c / (m (1 + 1/n + t / (n - 1)))) over the distribution of T2 = 1 - level.}
  When \code{ncomp} components use up \code{X} (the fitted residual's sum
  of squares is at most \eqn{10^{-20}}{1e-20} of that of the prepared
  \code{X}), the SPE limit is \code{NA} and only \eqn{T^2}{T2} flags rows.
  The limit assumes scores and noise roughly normal, as the
  \eqn{T^2}{T2} limits do.

  \strong{DModX.}  A row's residual standard deviation
  \eqn{\sqrt{\mathrm{SPE} / (p - A)}}{sqrt(SPE / (p - A))} over the pooled
  one of the training rows, \eqn{\sqrt{m / (p - A)}}{sqrt(m / (p - A))};
  its limit (attribute \code{"DModX.limit"}) is
  \eqn{\sqrt{F_{level}(p - A, (n - A - 1)(p - A))}}{sqrt(F(level; p - A, (n - A - 1) (p - A)))}.
  \code{NA} when \eqn{p \le A}{p <= A}.  DModX does not enter
  \code{outlier}.

  How often the limits flag rows of the population the fit came from is
  measured in the package's benchmarks (\file{bench/outlier_study.md} in
  its sources): with cross-validation the limits meet 5 \% within 1.5
  points at level 0.95 and 1 \% within 0.7 at 0.99, for training and new
  rows, on simulated data from 20 to 200 rows and 10 to 1000 predictors.
  With \code{validation = "none"}, at 20 rows and level 0.95, new rows
  are flagged too rarely in four of the 27 cells: by SPE with 1000
  predictors and 3 or 4 components (3.2 to 3.5 \%; the fitted
  residuals' correction holds the scores fixed, while at
  \eqn{p \gg n}{p >> n} they were fitted to the rows too), and
  by \eqn{T^2}{T2} with 4 components (3.0 to 3.2 \%, the F form unscaled).
  Judge new data with a cross-validated fit.  For a fit from a formula with
  \code{na.action = na.exclude} the training rows are padded back to the
  rows of the data with \code{NA}.  \code{plot(fit, type = "outliers")}
  draws \eqn{T^2}{T2} against SPE with both limits (see
  \code{\link{plot.quorvex}}).
}
\value{
  A data frame with one row per observation, named by the observations'
  row names, and columns \code{T2}, \code{SPE}, \code{DModX} and
  \code{outlier} (\code{TRUE} beyond the \eqn{T^2}{T2} or the SPE limit),
  with attributes \code{"T2.limit"}, \code{"T2.limit.type"},
  \code{"SPE.limit"}, \code{"SPE.limit.type"}, \code{"SPE.source"}, \code{"DModX.limit"},
  \code{"level"} and \code{"ncomp"}; its class
  \code{c("quorvex_diagnostics", "data.frame")} gives it an
  \code{\link[=as.data.frame.quorvex]{as.data.frame}} method that writes
  the limits as columns beside the values.
}
\references{
  Nomikos, P. and MacGregor, J. F. (1995) Multivariate SPC charts for
  monitoring batch processes.  \emph{Technometrics} \bold{37}, 41--59.

  Tracy, N. D., Young, J. C. and Mason, R. L. (1992) Multivariate control
  charts for individual observations.  \emph{Journal of Quality
  Technology} \bold{24}, 88--95.
}
\seealso{\code{\link{pls2}}, \code{\link{plot.quorvex}}, \code{\link{predict.quorvex}},
  \code{\link{as.data.frame.quorvex}}}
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
