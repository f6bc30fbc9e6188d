\name{plot.quorvex}
\alias{plot.quorvex}
\title{Plots of a PLS2 Fit}
\description{
  Base-graphics plots of a fit: the cross-validated \eqn{Q^2}{Q2} per
  component, RMSECV against the number of components, the
  cross-validated predictions against the measured responses, the X
  scores of two components with the Hotelling ellipse, the X loadings,
  X weights, coefficients or VIP of the predictors (as lines against the
  variable for spectra), or Hotelling's \eqn{T^2}{T2} against SPE with
  their limits.
}
\usage{
\method{plot}{quorvex}(x, type = plot_types, comps = c(1L, 2L), level = 0.95,
     ncomp = max(1L, working_ncomp(x)), ...)
}
\arguments{
  \item{x}{a fit from \code{\link{pls2}}.}
  \item{type}{one of \code{"q2"} (the default), \code{"validation"},
    \code{"prediction"}, \code{"scores"}, \code{"loadings"},
    \code{"weights"}, \code{"outliers"}, \code{"coefficients"} and
    \code{"vip"}.
    \code{"q2"}: a bar chart of \eqn{Q^2}{Q2} per component, one bar per
    response in a colour of its own and, with several responses, a dark
    one for the total over all of them (a single response has one bar per
    component), with a dashed line at the significance limit
    \eqn{0.0975 = 1 - 0.95^2}{0.0975 = 1 - 0.95^2}; the axis names the
    scheme, e.g. \code{"Q2 [LOO]"}, runs from below the lowest bar to
    above the tallest and leaves room above them for the legend.
    \code{"validation"}: RMSECV against the number of components, 0 to
    \code{ncomp} of the fit, one line per response (each divided by its
    RMSECV with 0 components when there are several, so that they share
    an axis), a dashed line at the selected number.
    \code{"prediction"}: the cross-validated predictions with
    \code{ncomp} components against the measured responses, one panel per
    response, with the line of equality and the RMSECV in the title.
    \code{"scores"}: the X scores \code{T}, one point per
    observation, with the ellipse inside which
    the \eqn{T^2}{T2} of the two plotted components stays below the limit
    for training rows at \code{level} (see \code{\link{diagnostics}}; for
    one component, two dashed lines); coloured by groups, with a legend,
    when \code{col} gives them (see \code{\dots}), and a classifier's
    (PLS-DA) by class unless \code{col} says otherwise.
    \code{"loadings"}, \code{"weights"}: the X loadings \code{P} or
    weights \code{W}; up to 30 predictors, one arrow per predictor on the
    plane of the two components \code{comps}; past 30, one line per
    component against the variable.
    \code{"coefficients"}: the coefficients of the original variables
    with \code{ncomp} components (\code{\link[=coef.quorvex]{coef}}), one
    series per response: bars grouped by predictor up to 30 predictors,
    lines past 30.
    \code{"vip"}: the VIP of each predictor with \code{ncomp} components
    (\code{\link{vip}}), bars up to 30 predictors and a line past 30, with
    a dashed line at 1.
    Lines are drawn against the number in the predictors' names when the
    names differ by that number alone and it runs one way (gasoline's
    \code{"NIR900 nm"}, \code{"NIR902 nm"}, \dots give 900, 902, \dots
    and the axis \code{"NIR (nm)"}), otherwise against the predictors'
    positions.
    \code{"outliers"}: \eqn{T^2}{T2} against SPE of
    the training rows with \code{ncomp} components (from
    \code{\link{diagnostics}}), dashed lines at both limits, and the rows
    beyond either drawn in red and labelled by their row names (or
    numbers).
    Points are labelled by their row names (or numbers) only where the
    label fits: each goes above, below, right or left of its point,
    whichever side overlaps no other label or point, and is left out where
    none is free; past 50 points no point is labelled.
    \code{"q2"}, \code{"validation"} and \code{"prediction"} need a
    cross-validated fit, and the last two the whole-model scheme
    (\code{cv_prep = "model"}); otherwise they are errors that say so.}
  \item{comps}{the two components plotted against each other (or one,
    plotted against the observations or predictors).  A one-component fit
    shows its only component.  Loadings and weights drawn as lines take
    any number of distinct components, one line each.}
  \item{level}{the level of the limits of \code{"scores"} and
    \code{"outliers"}, strictly between 0 and 1.}
  \item{ncomp}{the number of components of \code{"prediction"} and
    \code{"outliers"}: a whole number from 1 to the number of components
    of the fit, checked for every type.  By default \code{x$selected},
    the number the cross-validation selected, but at least 1 (0
    components, the mean model, has no scores).}
  \item{\dots}{passed on to \code{\link{barplot}},
    \code{\link{matplot}} or \code{\link{plot.default}}; the caller's
    values win over the defaults.  For \code{"scores"}, \code{col} may
    give groups: a factor (or logical) with one value per row of the fit,
    or the name of a column of the data frame a formula fit was made from
    (looked up where the formula was written, as \code{update()} finds
    it, on the rows the fit kept) or of the fit's predictors and
    responses.  A measured column of more than 10 values is cut into five
    ranges.  A colour (\code{col = "red"}) stays a colour.}
}
\value{Invisibly, a list saying what was drawn: \code{type};
  \code{style}, one of \code{"bars"}, \code{"lines"}, \code{"arrows"},
  \code{"points"} or \code{"needles"}; and, as the view has them,
  \code{labels} (the labels drawn), \code{col} and \code{legend} (the
  series' colours and names), \code{series}, \code{x} and \code{xlab}
  (the lines' axis), \code{ylim}, \code{bars} (the \eqn{Q^2}{Q2}
  drawn), \code{groups}, \code{palette} and \code{point_col} (the
  scores' levels, their colours and each point's), \code{flagged} (the
  outliers) and \code{comps}.}
\seealso{\code{\link{pls2}}, \code{\link{summary.quorvex}}, \code{\link{diagnostics}},
  \code{\link{permutation_test}} for the plot of a permutation test}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, scale = TRUE)
plot(fit)
plot(fit, type = "validation")
plot(fit, type = "prediction", ncomp = 2)
plot(fit, type = "scores")
plot(fit, type = "loadings", comps = c(1, 3))
plot(fit, type = "weights")
plot(fit, type = "outliers", ncomp = 2)
plot(fit, type = "scores", level = 0.99)
plot(fit, type = "coefficients")
plot(fit, type = "vip")
# Colour the scores by a factor, or by a column of the data.
plot(fit, type = "scores", col = factor(linnerud$Pulse > 50, labels = c("low", "high")))
fitf <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, data = linnerud, ncomp = 2)
plot(fitf, type = "scores", col = "Weight")
if (requireNamespace("pls", quietly = TRUE)) {
  data(gasoline, package = "pls")
  gas <- pls2(octane ~ NIR, data = gasoline, ncomp = 3)
  drawn <- plot(gas, type = "loadings", comps = 1:3)
  drawn$style   # "lines"
  plot(gas, type = "vip")
}
}
\keyword{hplot}
