\name{pls2_loo}
\alias{pls2_loo}
\title{PLS2 Regression with Leave-One-Out PRESS and Q2 (Matrix Form)}
\description{
  The fit of \code{\link{pls2}} from matrices, with \code{ncomp} required:
  \code{ncomp} PLS2 components of \code{Y} on \code{X} by the NIPALS
  iteration, cross-validated by leaving out one observation at a time,
  with the number of components selected by the default rule of
  \code{\link{pls2}}.
}
\usage{
pls2_loo(X, Y, ncomp, center = TRUE, scale = FALSE,
         threads = default_threads(), cv_prep = c("model", "fold", "once"))
}
\arguments{
  \item{X}{predictors: a numeric matrix or data frame (or a numeric
    vector for a single predictor), one row per observation.}
  \item{Y}{responses: a numeric matrix, data frame or vector with as many
    rows as \code{X}.}
  \item{ncomp}{the number of components, a whole number from 1 to
    \code{min(n - 1, p, r)} for \code{n} observations, \code{p}
    predictors and \code{r} the rank of \code{X} as centred and scaled;
    centred and refitted on each left-out row's remaining rows
    (\code{cv_prep} \code{"model"} or \code{"fold"}), more than
    \code{n - 2} is reduced to \code{n - 2} with a message, as in
    \code{\link{pls2}}.  \code{NULL} takes \code{pls2}'s default (see
    The default number of components there).  It has no default here:
    code written against \code{pls2_loo} always gave it.}
  \item{center}{\code{TRUE} to subtract the column means of \code{X} and
    \code{Y} first.}
  \item{scale}{which columns to divide by their standard deviation (after
    centring), as in \code{\link{pls2}}: \code{"none"} (or \code{FALSE},
    the default), \code{"X"} (the predictors alone, as \pkg{pls}'s
    \code{scale = TRUE}), \code{"Y"} or \code{"both"} (or \code{TRUE}:
    note that it scales \code{Y} as well, unlike \pkg{pls}).}
  \item{threads}{threads for the leave-one-out fits, as in
    \code{\link{pls2}} (by default the option \code{quorvex.threads},
    else the cores this R process may use); the results do not depend on
    it.}
  \item{cv_prep}{how the left-out fits are made, as in
    \code{\link{pls2}}: \code{"model"} (the default), the whole model
    fitted on the remaining rows alone; \code{"fold"}, component by
    component on the full-data deflation, centred and scaled on the
    remaining rows; \code{"once"}, component by component on the data
    centred and scaled once on all rows.}
}
\details{
  \code{pls2_loo(X, Y, ncomp, center, scale, threads, cv_prep)} gives the
  same fit, bit for bit, as
  \code{pls2(X, Y, ncomp, center, scale, threads, cv_prep = cv_prep)}:
  leave-one-out, the default \code{select} rule (\code{"onesigma"} under
  \code{"model"}, \code{"q2"} under \code{"fold"} and \code{"once"}).
  See \code{\link{pls2}} for the checks, the schemes and the warnings;
  cross-validation by segments, \code{validation = "none"}, other rules,
  a cluster or a progress bar need \code{pls2}.

  The data are centred (and scaled as \code{scale} says) on all rows for
  the fit on all rows.  Under the default \code{cv_prep = "model"} every
  left-out fit refits all \code{ncomp} components without its row, centred
  (and \code{X} scaled) again on the remaining rows, as
  \code{pls::plsr(..., validation = "LOO")} does: the cross-validated
  predictions (\code{cvpred}), \code{RMSECV} (\pkg{pls}'s
  \code{RMSEP(fit, "CV")}) and \code{Q2cum} (\pkg{pls}'s
  \code{R2(fit, "CV")}) are \pkg{pls}'s numbers up to the NIPALS
  tolerance, with \code{scale = FALSE} or \code{"X"} and
  \code{plsr(..., scale = FALSE)} or \code{TRUE}.  With
  \code{scale = TRUE} \code{Y} is scaled too, by its standard deviations
  over all rows, which \pkg{pls} does not do; the predictions are still
  given in \code{Y}'s units.  With \code{"fold"} (centred and scaled on
  each fit's remaining rows) or \code{"once"} (centred and scaled once on
  all rows) each component is cross-validated on its own, on the data as
  deflated by the components of the fit on all rows before it: component
  1 under \code{"fold"} is \pkg{pls}'s, later components and everything
  under \code{"once"} differ from \pkg{pls}.
}
\value{
  An object of class \code{"quorvex"}, described in \code{\link{pls2}}.
}
\references{
  Tenenhaus, M. (1998) \emph{La régression PLS: théorie et pratique}.
  Paris: Technip.
}
\seealso{\code{\link{pls2}}, \code{\link{print.quorvex}}, \code{\link{linnerud}}}
\examples{
data(linnerud)
fit <- pls2_loo(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2)
fit
fit$Q2
fit$RMSECV
fit$selected
}
\keyword{multivariate}
\keyword{regression}
