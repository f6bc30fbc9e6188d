\name{opls}
\alias{opls}
\alias{opls.default}
\alias{opls.formula}
\alias{print.quorvex_opls}
\alias{summary.quorvex_opls}
\alias{print.summary.quorvex_opls}
\alias{predict.quorvex_opls}
\alias{coef.quorvex_opls}
\alias{fitted.quorvex_opls}
\alias{residuals.quorvex_opls}
\alias{vip.quorvex_opls}
\alias{diagnostics.quorvex_opls}
\alias{permutation_test.quorvex_opls}
\alias{as.data.frame.quorvex_opls}
\alias{plot.quorvex_opls}
\title{OPLS and OPLS-DA: One Predictive Component, the Orthogonal Variation Apart}
\description{
  Fits orthogonal projections to latent structures (OPLS; Trygg and Wold,
  2002) of one numeric response, or of two classes (OPLS-DA): one
  predictive component, correlated with \code{y}, and \code{k} orthogonal
  components, which carry systematic variation of \code{X} unrelated to
  \code{y}.  The number \code{k} is chosen by cross-validation with the
  rules of \code{\link{pls2}}.
}
\usage{
opls(X, \dots)

\method{opls}{default}(X, y, ortho = NULL, max_ortho = NULL, center = TRUE,
     scale = FALSE, threads = default_threads(), \dots,
     validation = c("LOO", "CV", "none"), segments = 7,
     segment.type = c("random", "consecutive", "interleaved"),
     cluster = NULL, progress = interactive(), select = NULL)

\method{opls}{formula}(X, data, ortho = NULL, max_ortho = NULL, center = TRUE,
     scale = FALSE, threads = default_threads(), na.action, \dots, formula,
     validation = c("LOO", "CV", "none"), segments = 7,
     segment.type = c("random", "consecutive", "interleaved"),
     cluster = NULL, progress = interactive(), select = NULL)

\method{print}{quorvex_opls}(x, digits = max(3L, getOption("digits") - 3L), \dots)

\method{summary}{quorvex_opls}(object, \dots)

\method{print}{summary.quorvex_opls}(x, digits = 3L, \dots)

\method{predict}{quorvex_opls}(object, newdata, ortho = object$ortho,
        type = c("response", "scores", "class"), na.action = stats::na.pass,
        interval = c("none", "prediction"), level = 0.95, adaptive = TRUE, \dots)

\method{coef}{quorvex_opls}(object, ortho = object$ortho, intercept = TRUE, \dots)

\method{fitted}{quorvex_opls}(object, ortho = object$ortho, \dots)

\method{residuals}{quorvex_opls}(object, ortho = object$ortho, \dots)

\method{vip}{quorvex_opls}(object, ortho = object$ortho, \dots)

\method{diagnostics}{quorvex_opls}(fit, ortho = fit$ortho, newdata = NULL, level = 0.95,
            limits = c("conformal", "parametric"), \dots)

\method{permutation_test}{quorvex_opls}(fit, times = 100, ortho = fit$ortho,
                 threads = default_threads(), cluster = NULL, \dots)

\method{as.data.frame}{quorvex_opls}(x, row.names = NULL, optional = FALSE, \dots,
              what = c("rows", "scores", "variables", "models"), ortho = x$ortho)

\method{plot}{quorvex_opls}(x, type = c("validation", "scores", "splot", "loadings",
     "outliers"), ortho = x$ortho, comp = 1L, level = 0.95, labels = NULL, \dots)
}
\arguments{
  \item{X}{for the default method, the predictors as \code{\link{pls2}}
    takes them; for the formula method a formula \code{y ~ x1 + x2} or
    \code{y ~ .} with one response (numeric, or a factor of two levels).}
  \item{y}{the response: a numeric vector or one-column matrix or data
    frame, or a factor of two levels (OPLS-DA).  Several columns, or a
    factor of three levels or more, are refused: \code{\link{pls2}} fits
    those.}
  \item{data, na.action, formula}{as in \code{\link{pls2}}'s formula
    method.  For \code{predict}, \code{na.action} says what becomes of
    rows of \code{newdata} with missing cells: \code{na.pass} (the
    default) refuses them, \code{na.omit} leaves them out and
    \code{na.exclude} predicts \code{NA} for them.}
  \item{ortho}{the number of orthogonal components the methods use: a
    whole number from 0, or \code{NULL} (the default) to choose it by
    cross-validation among 0 to \code{max_ortho}.  Given, the fit still
    cross-validates 0 to \code{max(ortho, max_ortho)} and reports what the
    rules would pick.  For the methods, any number from 0 to the
    orthogonal components fitted.}
  \item{max_ortho}{the most orthogonal components fitted and
    cross-validated; by default \code{ortho}, or when that too is
    \code{NULL} one less than \code{\link{pls2}}'s default number of
    components (\code{min(10, n - 1, p)} first, fewer when a left-out
    model or the rank of \code{X} cannot hold them, then twice as many
    while the cross-validated error has not turned; see \code{\link{pls2}}).  \code{1 + max_ortho} must not
    pass \code{min(n - 1, p)}, the rows of the smallest left-out model
    less one for its centring, or the rank of \code{X}.}
  \item{center, scale}{the preparation, as in \code{\link{pls2}}
    (\code{scale = "pareto"} for Pareto scaling of X).  For a
    factor response \code{center} must be \code{TRUE}.}
  \item{threads, validation, segments, segment.type, cluster, progress}{the
    cross-validation, as in \code{\link{pls2}} (always the whole model of
    every segment, \code{cv_prep = "model"}).  The same seed draws the
    same random segments as \code{pls2} does.}
  \item{select}{the rule that chooses \code{ortho}, one of
    \code{\link{pls2}}'s (by default \code{"onesigma"}, \code{"error"} for
    OPLS-DA); it is applied to the models 1 + 0, \ldots, 1 +
    \code{max_ortho}.}
  \item{x, object, fit}{a fit from \code{opls} (\code{x} of
    \code{print.summary.quorvex_opls}: its summary).}
  \item{digits}{digits printed.}
  \item{newdata}{new rows' predictors, matched by name as
    \code{\link[=predict.quorvex]{predict}} matches them for a
    \code{pls2} fit; missing: the training rows.}
  \item{type}{\code{"response"} (predictions in the response's units; for
    OPLS-DA the two class indicators), \code{"scores"} (the predictive
    score and the orthogonal ones, column \code{pred} first) or
    \code{"class"} (OPLS-DA only).}
  \item{interval, adaptive}{\code{interval = "prediction"}: the predictions
    with prediction intervals at \code{level}, normalized by each row's
    spread unless \code{adaptive = FALSE}, as
    \code{\link[=predict.quorvex]{predict}} gives them for pls2's fits.}
  \item{intercept}{\code{TRUE} to add the intercept as the first row.}
  \item{level, limits}{as in \code{\link{diagnostics}}; \code{level} also
    sets the ellipse of the scores plot, and the level of the prediction
    intervals.}
  \item{times}{permutations, as in \code{\link{permutation_test}}.}
  \item{row.names, optional}{base R's; \code{row.names} must be
    \code{NULL} (the data's row names are in the column \code{row}).}
  \item{what}{the table: \code{"rows"} (observed, fitted, residual and
    cross-validated value of every training row; for OPLS-DA the first
    class's indicator and the observed, fitted and cross-validated
    classes), \code{"scores"}, \code{"variables"} (weight, predictive
    loading, VIP, the S-plot's covariance and correlation, the orthogonal
    loadings) or \code{"models"} (the summary's table, one row per
    \code{k}).}
  \item{comp}{which orthogonal score the scores plot sets against the
    predictive one.}
  \item{labels}{the points' labels, as \code{\link{plot.quorvex}} takes
    them.}
  \item{\dots}{for \code{opls}, \code{predict}, \code{coef}, \code{fitted},
    \code{residuals}, \code{vip}, \code{diagnostics},
    \code{permutation_test}, \code{summary} and \code{as.data.frame} no
    further arguments (any given is an error); for \code{print}, passed to
    \code{\link{print}}; for \code{plot}, graphical parameters.}
}
\details{
  \strong{The fit.}  On \code{X} and \code{y} prepared as
  \code{\link{pls2}} prepares them: the weight \eqn{w = X'y / y'y},
  normalised; for each orthogonal component the predictive score
  \eqn{t = Xw} and loading \eqn{p = X't / t't}, the orthogonal weight
  \eqn{w_o = p - (w'p / w'w) w}{w_o = p - (w'p / w'w) w}, normalised, its
  score \eqn{t_o = X w_o}{t_o = X w_o} and loading \eqn{p_o = X't_o /
  t_o't_o}{p_o = X't_o / (t_o't_o)}, and \eqn{X} filtered to \eqn{X -
  t_o p_o'}{X - t_o p_o'}; then the predictive component \eqn{t = Xw},
  \eqn{p = X't/t't}, \eqn{c = t'y/t't} on the filtered \eqn{X}.  The
  orthogonal scores are orthogonal to \code{y}, to the predictive score and
  to one another, and the predictive score carries all of \eqn{X'y}:
  filtering leaves it unchanged, and \eqn{t'y = |X'y|}.  The first
  \code{k} orthogonal components are the same whatever \code{max_ortho} is,
  so the fit holds every model 1 + 0, \ldots, 1 + \code{max_ortho} and the
  methods take any of them through \code{ortho}.

  \strong{The cross-validation.}  With one response, OPLS with 1 + k
  components gives the same fitted values and predictions as PLS with
  \eqn{k + 1} components (to rounding), and so does every left-out model
  of the cross-validation, being the same algebra on its own rows.  So the
  cross-validation of \eqn{k = 0, \ldots, K} is \code{\link{pls2}}'s
  whole-model cross-validation at \eqn{K + 1} components, with the same
  segments, preparation, threads, cluster and futures: PRESS,
  \eqn{Q^2}{Q2} and RMSECV at \eqn{k} are PLS's at \eqn{k + 1}, and the
  fit keeps that PLS fit as \code{$pls}.  \code{Q2} at \eqn{k} is
  \eqn{1 - PRESS(1 + k) / RSS(1 + (k - 1))} (pls2's per-component
  \eqn{Q^2}{Q2}; at \eqn{k = 0} against the sum of squares of \code{y}),
  \code{Q2cum} is \eqn{1 - PRESS(1 + k)} over the sum of squares of
  \code{y}.  The rules of \code{\link{pls2}} choose among the models 1 + 0
  to 1 + K: one-sigma, minimum and randomization on their left-out
  residuals, the \eqn{Q^2}{Q2} rule on the orthogonal components'
  \eqn{Q^2}{Q2}, the error rate for OPLS-DA.

  \strong{OPLS-DA.}  A factor of two levels is coded as \code{\link{pls2}}
  codes classes, one indicator per level; once centred the second is minus
  the first, so the model is that of the first level's indicator, and a
  row goes to the first class when its predicted indicator exceeds the
  second's.  The cross-validated classes and error rates are pls2's at
  \eqn{k + 1} components.

  \strong{Methods.}  \code{predict} removes a new row's orthogonal
  variation (\eqn{t_o = x w_o}{t_o = x w_o}, \eqn{x \leftarrow x - t_o
  p_o'}{x <- x - t_o p_o'}, component by component) and projects it on
  \eqn{w}.  \code{coef} is the linear map that does the same,
  \eqn{(I - w_{o1} p_{o1}') \cdots (I - w_{ok} p_{ok}') w c}{(I - w_o1
  p_o1') ... (I - w_ok p_ok') w c} on the original scale.  \code{vip}
  gives two columns: the predictive VIP, \eqn{\sqrt{p}\,|p_j| / |p|}{sqrt(p)
  |p_j| / |p|} from the predictive loading (the weight is the direction of
  \eqn{X'y} whatever \eqn{k}, the loading what the filtered component
  carries), and the orthogonal VIP, the same from the orthogonal loadings
  weighed by the share of \code{X} each explains (they explain none of
  \code{y}); each averages 1 in square.  \code{diagnostics} are
  \code{\link{diagnostics}} of the PLS fit at \eqn{k + 1} components: the
  predictive and orthogonal scores span the same space as its scores and
  are orthogonal to one another, so \eqn{T^2}{T2}, SPE, DModX and their
  limits are the same; the columns \code{T2.pred} and \code{T2.orth} split
  each row's fitted (or new) \eqn{T^2}{T2} into the predictive score's part
  and the orthogonal ones'.  \code{permutation_test} is
  \code{\link{permutation_test}} of that PLS fit at \eqn{k + 1}
  components: \eqn{R^2Y}{R2Y} and \eqn{Q^2}{Q2} cumulated, the same for
  OPLS.  \code{predict(..., interval = "prediction")} gives OPLS's
  predictions with the CV+ prediction intervals (normalized by default,
  \code{adaptive}, \code{level}: see \code{\link{predict.quorvex}}) of
  the PLS fit at \eqn{k + 1} components, whose left-out models predict as
  OPLS 1 + k refitted without their segments does; OPLS-DA has none.
  \code{\link{rmsep}} rates OPLS's predictions of test rows for the models
  1 + k.

  \strong{Plots.}  \code{"validation"}: RMSECV (for OPLS-DA the error
  rate and the balanced one) against \eqn{k}, with one-standard-error
  bars, the mean model's error and the \eqn{k} used; \code{"scores"}: the
  predictive score against orthogonal score \code{comp} (against the row
  without orthogonal components), with the ellipse of the training
  \eqn{T^2}{T2} limit, OPLS-DA's classes in colours; \code{"splot"}: the
  S-plot, each predictor's covariance with the predictive score (on the
  data centred, in the predictor's units, whatever the scaling: on
  unit-variance columns it would be the correlation times a constant)
  against its correlation with it; \code{"loadings"}: the predictive
  loadings, as a spectrum past 30 predictors; \code{"outliers"}: as
  \code{\link{plot.quorvex}}'s.  Each returns, invisibly, a list of what
  it drew.
}
\value{
  \code{opls} returns an object of class \code{"quorvex_opls"}, a list
  with, among others: \code{w} the predictive weight; \code{Tp},
  \code{Pp}, \code{cp} the predictive scores, loadings and response
  loadings of the models 1 + 0 to 1 + K (one column each); \code{Wo},
  \code{To}, \code{Po} the orthogonal weights, scores and loadings;
  \code{R2X} (predictive, and orthogonal cumulated), \code{R2Y},
  \code{PRESS} (the mean model first), \code{Q2}, \code{Q2cum},
  \code{RMSECV}, \code{cvpred}; \code{selection} (every rule's pick),
  \code{selected}, \code{ortho} (what the methods use), \code{max_ortho};
  for OPLS-DA \code{classes}, \code{cv_classes}, \code{cv_error}; and
  \code{pls}, the \code{\link{pls2}} fit at \code{max_ortho + 1}
  components.  The methods return what those of \code{\link{pls2}} do,
  with \code{vip} a matrix of two columns.
}
\references{
  Trygg, J. and Wold, S. (2002) Orthogonal projections to latent
  structures (O-PLS).  \emph{Journal of Chemometrics} \bold{16}, 119--128.
}
\seealso{\code{\link{pls2}}, \code{\link{diagnostics}},
  \code{\link{permutation_test}}}
\examples{
set.seed(1)
n <- 30
x <- seq(0, 1, length.out = 50)
conc <- rnorm(n)
drift <- rnorm(n, sd = 2)
X <- outer(conc, exp(-(x - 0.3)^2 / 0.005)) + outer(drift, 1 + x) +
  0.05 * matrix(rnorm(n * 50), n, 50)
colnames(X) <- paste0("nm", 900 + 2 * seq_len(50))
fit <- opls(X, conc + rnorm(n, sd = 0.1), threads = 1)
fit
summary(fit)
head(predict(fit, X[1:3, ]))
head(vip(fit))
cls <- factor(ifelse(conc > 0, "high", "low"))
da <- opls(X, cls, threads = 1)
table(predict(da, type = "class"), cls)
plot(da, type = "scores")
plot(fit, type = "splot")
}
\keyword{multivariate}
\keyword{regression}
