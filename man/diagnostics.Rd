\name{diagnostics}
\alias{diagnostics}
\alias{diagnostics.quorvex}
\alias{diagnostics.default}
\title{Outlier Diagnostics of a PLS2 Fit: Hotelling's T2, SPE and DModX}
\description{
  For every training row (or every row of \code{newdata}): how far it
  lies out along the model plane of the first \code{ncomp} components
  (Hotelling's \eqn{T^2}{T2} of its scores), how far it lies off the plane
  (SPE, the squared norm of its X residual, and DModX, its normalised
  square root), and whether it passes the limits at \code{level}.  Training
  rows are measured as new rows would be: by default each training row's
  \eqn{T^2}{T2} and SPE come from the model fitted without it, and the
  limits are the distribution-free (conformal) quantiles of those
  left-out values, which need no assumption on how scores and noise are
  distributed.
}
\usage{
diagnostics(fit, ...)

\method{diagnostics}{quorvex}(fit, ncomp = max(1L, working_ncomp(fit)), newdata = NULL,
            level = 0.95, limits = c("conformal", "parametric"), ...)

\method{diagnostics}{default}(fit, ...)
}
\arguments{
  \item{fit}{a fit from \code{\link{pls2}} (for a fit from
    \code{\link{opls}}, see there).}
  \item{ncomp}{the number of components, from 1 to the number of
    components of the fit.  By default \code{fit$selected}, the number
    the cross-validation selected (all components without
    cross-validation), but at least 1: 0 components, the mean model, has
    no scores, and \code{ncomp = 0} is an error.}
  \item{newdata}{\code{NULL} for the training rows, else the predictors of
    new rows as \code{\link[=predict.quorvex]{predict}} takes them.}
  \item{level}{the level of the limits, strictly between 0 and 1.}
  \item{limits}{\code{"conformal"} (the default): the distribution-free
    limits of the left-out statistics; \code{"parametric"}: the limits of
    normal theory below.  With too few rows for the conformal rank the
    limits are fitted to the left-out values (see Details); without
    left-out models, or with fewer than 8 rows, the parametric ones are
    used; the attribute \code{"note"} says which and why.}
  \item{\dots}{no further arguments are taken; any given is an error.}
}
\details{
  \strong{Distribution-free limits} (\code{limits = "conformal"}).  Under
  the whole-model cross-validation (\code{cv_prep = "model"}, the
  default) every training row has a \eqn{T^2}{T2} and an SPE under its
  segment's left-out model, which never saw it: its scores on that
  model's components against that model's own score variances
  \eqn{t't / (m - 1)}{t't / (m - 1)} over its \eqn{m}{m} rows, and its X
  residual after them (\code{fit$cv_xres}).  To that model the row is a
  new row, so a new row from the same population and the \eqn{n}{n}
  training rows are exchangeable: the new row's value ranks anywhere among
  the \eqn{n + 1}{n + 1} with equal chance, whatever the distribution of
  scores and noise, and passes the \eqn{k}{k}-th smallest of the
  training values with probability \eqn{1 - k/(n + 1)}{1 - k / (n + 1)}.
  The limit at \code{level} is taken at the rank
  \eqn{(n + 1) \cdot}{(n + 1) x }\code{level}, between the two order
  statistics on either side of it in proportion: the upper of the two
  alone would flag at most \eqn{1 - }{1 - }\code{level} of new rows but,
  with few rows, far fewer (3.2 \% at \eqn{n = 30}{n = 30} and level
  0.95); between them the share is near \eqn{1 - }{1 - }\code{level}.  The
  rank must not pass \eqn{n}{n}: the conformal limits need at least 19
  rows at level 0.95 and 99 at level 0.99.

  \strong{Below that rank} (attribute \code{"limits"} \code{"fitted"}, with
  a note) no order statistic can be the limit, and normal theory's limits
  are far off where scores or noise have heavy tails.  The left-out
  values are still new rows to their models, so a scaled F,
  \eqn{g F(a, b)}{g F(a, b)}, is fitted to them by the moments of their
  logarithms: the variance of \eqn{\log F(a, b)}{log F(a, b)} is
  \eqn{\psi_1(a/2) + \psi_1(b/2)}{psi1(a/2) + psi1(b/2)} and its third
  central moment \eqn{\psi_2(a/2) - \psi_2(b/2)}{psi2(a/2) - psi2(b/2)}
  (\eqn{\psi_1, \psi_2}{psi1, psi2} the tri- and tetragamma functions).
  \eqn{T^2}{T2} takes \eqn{a = A}{a = A} and \eqn{b}{b} from the variance,
  SPE both from the variance and the third moment (\eqn{b}{b} infinite, a
  scaled \eqn{\chi^2}{chi2}, when that moment asks for no heavier tail);
  \eqn{g}{g} matches the mean log.  A value whose log is more than 5 MADs
  above the median log is left out of the fit.  Each limit is the fitted
  quantile at \code{level}, never below the largest left-out value
  (which alone flags \eqn{1/(n + 1)}{1/(n + 1)} of new rows); the joint
  limit is the \eqn{c}{c} at which both fits stay below \eqn{c}{c} times
  their limits with probability \code{level} (as if independent), never
  below the largest training row's joint score.  A training row is judged
  against the limits fitted to the other rows; a new row by its median
  \eqn{T^2}{T2} and SPE under the training rows' left-out models.  The
  attributes \code{"T2.limit.type"} and \code{"SPE.limit.type"} give the
  fitted \eqn{g}{g}, \eqn{a}{a} and \eqn{b}{b}.  With fewer than 8 rows,
  or no degree of freedom left after the components, the parametric
  limits are used.

  For the training rows the columns \code{T2} and \code{SPE} are these
  left-out values (attributes \code{"T2.source"} and \code{"SPE.source"}),
  and a training row is flagged against the limit of the other
  \eqn{n - 1}{n - 1} rows' values, as a new row would be: against the
  limit of all \eqn{n}{n}, which it helped place, only the rows above its
  rank could be flagged, a share that with few rows cannot be near
  \eqn{1 - }{1 - }\code{level}.  New rows are measured on the fit's own
  components (\eqn{T^2}{T2} against the fit's score variances, SPE what
  the deflation by its components leaves), and the limits in the
  attributes are those of all training rows.  Where the fit kept its
  left-out models (see the prediction intervals of
  \code{\link[=predict.quorvex]{predict}}) a new row is flagged by meeting
  each training row under that row's own left-out model: it is flagged
  when the conformal limit of the ratios of the training rows' values over
  the new row's values, each pair under the same model, falls below 1.
  Were the left-out models all alike this would be the limit of all
  training rows; they differ a little from one another, and with
  \eqn{p \gg n}{p >> n}, where an SPE is nearly fixed by its
  \eqn{p}{p} noise terms, that spread alone makes the common limit flag
  too few new rows (3 \% instead of 5 \% at \eqn{n = 30}{n = 30} and
  \eqn{p = 1000}{p = 1000}).  A new row near a limit may therefore be
  flagged on either side of the line the plot draws.  Without kept
  models, and for new rows with missing cells, the limit of all training
  rows decides.  \code{outlier}, the joint flag, has its own limit at
  \code{level} (attribute \code{"outlier.limit"}): the conformal limit of
  \eqn{\max(T^2 / \ell_{T^2}, \mathrm{SPE} / \ell_{SPE})}{max(T2 / T2.limit, SPE / SPE.limit)},
  so that it too flags about \eqn{1 - }{1 - }\code{level} of the
  population rather than up to twice that.  The DModX limit is the SPE
  limit on the DModX scale.

  \strong{Parametric limits} (\code{limits = "parametric"}).  The limits
  of normal theory: they hold when scores and noise are close to normal,
  and flag too many rows when they are heavy-tailed (see the benchmarks
  below).  \code{outlier} is then \code{TRUE} beyond the
  \eqn{T^2}{T2} or the SPE limit, each at \code{level}, which together
  flag up to twice \eqn{1 - }{1 - }\code{level}.  A limit that cannot
  exist, such as a training row's \eqn{T^2}{T2} limit with
  \eqn{n \le A + 1}{n <= A + 1} rows, is \code{NA} and the note says why;
  \code{outlier} is then decided by the limits that exist, and \code{NA}
  when none does.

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
  \eqn{\nu = \nu_0 \exp(-(1/(n - 1) + 4/(n\nu_0)))}{nu = nu0 exp(-(1/(n - 1) + 4/(n nu0)))},
  and at least 1.  So that one extreme row (a cell a thousand times the
  others) does not make \eqn{v}{v} huge and \eqn{\nu}{nu} nearly 0, which
  would put the limit near 0 and flag every row, \eqn{m}{m} and
  \eqn{v}{v} are taken over the noise values whose log is at most 5 MADs
  above the median log (every value of a clean set).  The limit is the quantile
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
  measured in the package's benchmarks (in its sources):
  \file{bench/limits_study.md} compares both kinds of limits on
  heavy-tailed, skewed and unevenly noisy populations, with up to 1000
  predictors on 30 rows, and on random splits of real spectra;
  \file{bench/outlier_study.md} calibrates the parametric limits on
  Gaussian populations: with cross-validation they meet 5 \% within 1.5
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
  \code{outlier} (the joint flag: beyond the joint limit, or with
  parametric limits beyond the \eqn{T^2}{T2} or the SPE limit), with
  attributes \code{"limits"} (the kind used), \code{"T2.limit"},
  \code{"T2.limit.type"}, \code{"T2.source"}, \code{"SPE.limit"},
  \code{"SPE.limit.type"}, \code{"SPE.source"}, \code{"DModX.limit"},
  \code{"outlier.limit"} and \code{"outlier.limit.type"} (\code{NA} and
  its rule for parametric limits), \code{"level"}, \code{"ncomp"} and
  \code{"note"} (why a limit is parametric or missing; \code{NULL} when
  nothing needs saying); its class
  \code{c("quorvex_diagnostics", "data.frame")} gives it a \code{print}
  method that says the limits, the rows flagged and the rule that flags
  them before the table (past 15 rows, only the flagged rows and the
  first \code{n = 10}: \code{print(d, n = Inf)} shows every row), and
  an \code{\link[=as.data.frame.quorvex]{as.data.frame}} method that writes
  the limits as columns beside the values.
}
\references{
  Vovk, V., Gammerman, A. and Shafer, G. (2005) \emph{Algorithmic
  Learning in a Random World}.  Springer.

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
d
attr(d, "T2.limit")
attr(d, "SPE.limit")
sum(diagnostics(fit, ncomp = 2, limits = "parametric")$T2)  # 2 * (20 - 1)
d[d$outlier, ]
plot(fit, type = "outliers")

# New rows: one far out along the model plane
diagnostics(fit, ncomp = 2, newdata = data.frame(Chins = c(10, 40), Situps = c(150, 400),
                                      Jumps = c(70, 250)))
}
\keyword{multivariate}
