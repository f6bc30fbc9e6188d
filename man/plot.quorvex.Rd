\name{plot.quorvex}
\alias{plot.quorvex}
\title{Plots of a PLS2 Fit}
\description{
  Base-graphics plots of a fit: RMSECV against the number of components
  with the standard errors the one-sigma rule reads (the default), the
  cross-validated \eqn{Q^2}{Q2} per component, the cross-validated
  predictions against the measured responses (both with test rows beside
  them when given \code{newdata}), the X
  scores of two components with the Hotelling ellipse, the X loadings,
  X weights, coefficients or VIP of the predictors (as lines against the
  variable for spectra), or Hotelling's \eqn{T^2}{T2} against SPE with
  their limits.
}
\usage{
\method{plot}{quorvex}(x, type = c("validation", "q2", "prediction", "scores", "loadings",
                             "weights", "outliers", "coefficients", "vip"),
     comps = c(1L, 2L), level = 0.95, ncomp = max(1L, working_ncomp(x)),
     newdata = NULL, response = NULL, labels = NULL, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{pls2}}.}
  \item{type}{one of \code{"validation"} (the default), \code{"q2"},
    \code{"prediction"}, \code{"scores"}, \code{"loadings"},
    \code{"weights"}, \code{"outliers"}, \code{"coefficients"} and
    \code{"vip"}.  When \code{type} is not given, a fit cross-validated
    component by component (\code{cv_prep = "fold"} or \code{"once"},
    which select by the Q2 rule and give no RMSECV) is drawn as
    \code{"q2"} (unless given \code{newdata}), any other as \code{"validation"}.
    \code{"validation"}: the error curve the selection reads, against 0
    to \code{ncomp} components of the fit: RMSECV of each response in its
    own units, one panel each (the panels laid out in a grid, two by two
    for three or four), and, with several responses under a rule that
    pools them (\code{"onesigma"}, \code{"min"}, \code{"randomization"}),
    a panel \code{"pooled"} with the pooled RMSECV in the units the fit
    prepared the responses in (each divided by its standard deviation when
    Y is scaled), the curve the rule reads.  Every point carries a bar of
    plus and minus one standard error, the one the one-sigma rule uses:
    the standard deviation of the cross-validated residuals over the
    square root of their number (pooled: of all the residuals in prepared
    units).  A dashed line marks the selected number, the title names it
    and its rule (\code{fit$selected}, \code{fit$rule}), and under the
    one-sigma rule a dotted line marks the lowest RMSECV it compares with
    (the rule takes the fewest components whose lower bar end is under
    it).  When the selected number is the largest fitted, the subtitle
    says so: the error may fall further with more components.  With
    \code{newdata}, the test rows' RMSEP (\code{\link{rmsep}}) is drawn
    beside RMSECV in each panel in a colour and symbol of its own.  A
    classifier's panel is its cross-validated error rate with bars of
    \eqn{\sqrt{e(1 - e)/n}}{sqrt(e (1 - e) / n)} and, under its rule, a
    dotted line at the lowest rate plus its standard error, and beside it
    (green, dash-dotted) the cross-validated balanced error rate, the mean
    over the classes of the share of each misclassified; with
    \code{newdata}, the test error rate beside them.  A fit without the
    whole model's cross-validation (\code{validation = "none"}, or
    \code{cv_prep = "fold"} or \code{"once"} when asked for this type)
    is drawn with its fitted error, the RMSE of the training rows (which
    falls with every component; no bars), and the test RMSEP beside it
    with \code{newdata}.
    \code{"q2"}: a bar chart of \eqn{Q^2}{Q2} per component (bars below
    -1, or below the \code{ylim} given, are cut there with their value
    written on them, and a line under the plot says so), one bar per
    response in a colour of its own and, with several responses, a dark
    one for the total over all of them (a single response has one bar per
    component), with a dashed line at the significance limit
    \eqn{0.0975 = 1 - 0.95^2}{0.0975 = 1 - 0.95^2}; the axis names the
    scheme, e.g. \code{"Q2 [LOO]"}, runs from below the lowest bar to
    above the tallest and leaves room above them for the legend.
    \code{"prediction"}: the cross-validated predictions with
    \code{ncomp} components against the measured responses, one panel per
    response, with the line of equality and the RMSECV in the title; with
    \code{newdata}, the test rows' predictions against their known
    responses beside them (another colour and symbol, a legend, and the
    RMSEP in the title; a classifier's as its indicators).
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
    flagged (\code{outlier}) drawn in red and labelled by their row names
    (or numbers).  With the distribution-free limits a row is flagged by
    the joint limit on \eqn{\max(T^2 / T^2_{lim}, SPE / SPE_{lim})}{max(T2
    / T2 limit, SPE / SPE limit)}, drawn as a solid corner; rows beyond a
    dashed limit but inside that corner are orange.  With the parametric
    limits a row beyond either dashed line is flagged (red).  A legend
    says which.  Score, loading and weight axes (and the lines' legend)
    name each component with the share of X it explains, as \pkg{pls}
    does: "Comp 1 (49 \%)".  Bars of predictors stand over their whole
    names, the margin made as deep as the longest needs (up to 40\% of
    the device's height); past that the names shrink and, last, are
    abbreviated apart.
    Points are labelled (by \code{labels}, by default their row names or
    numbers) only where the label fits: each goes above, below, right or
    left of its point, whichever side overlaps no other label or point, and
    is left out where none is free; past 50 points only the points beyond
    the ellipse (for one component, the needles beyond its lines) are
    labelled, the farthest first.
    \code{"q2"} needs a cross-validated fit, and \code{"prediction"} the
    whole-model scheme (\code{cv_prep = "model"}); otherwise they are
    errors that say so.}
  \item{comps}{the two components plotted against each other (or one,
    plotted against the observations or predictors).  A one-component fit
    shows its only component.  Loadings and weights drawn as lines take
    any number of distinct components, one line each.}
  \item{level}{the level of the limits of \code{"scores"} and
    \code{"outliers"}, strictly between 0 and 1.}
  \item{ncomp}{the number of components of \code{"prediction"},
    \code{"outliers"}, \code{"coefficients"} and \code{"vip"}: a whole
    number from 1 to the number of components of the fit.  By default \code{x$selected},
    the number the cross-validation selected, but at least 1 (0
    components, the mean model, has no scores).}
  \item{newdata, response}{test rows with known responses, for
    \code{"validation"} and \code{"prediction"}: \code{newdata} as
    \code{\link{rmsep}} takes it (the predictors and, by name, the
    responses), \code{response} the responses when \code{newdata} holds
    the predictors only.}
  \item{labels}{the texts of the points of \code{"scores"},
    \code{"outliers"} (its rows beyond a limit) and \code{"prediction"}
    (its training rows; not labelled unless asked, and past 50 rows those
    more than twice the RMSECV off the line of equality): \code{TRUE} or
    \code{"names"} for the rows' names (their numbers where the data name
    none), \code{"numbers"}, the name of a column of the data (as
    \code{col} names one, below), one label per row of the fit, or
    \code{FALSE} for none.  \code{NULL}, the default, is the rows' names
    for the scores and the outliers.}
  \item{\dots}{graphical parameters, passed on to \code{\link{barplot}},
    \code{\link{matplot}} or \code{\link{plot.default}}; the caller's
    values win over the defaults.  Each type takes only the arguments it
    uses, and any other (of plot()'s own, such as \code{ncomp} for
    \code{"q2"}, or in \code{\dots}) is an error that names it, rather
    than a warning that it is \dQuote{not a graphical parameter}.  The
    views drawn as points or lines (\code{"prediction"},
    \code{"scores"}, \code{"loadings"}, \code{"weights"},
    \code{"outliers"}, and \code{"coefficients"} and \code{"vip"} past 30
    predictors) take \code{main}, \code{sub}, \code{xlab}, \code{ylab},
    \code{xlim}, \code{ylim}, \code{col}, \code{pch}, \code{cex},
    \code{lty}, \code{lwd}, \code{las}, \code{cex.axis}, \code{cex.lab}
    and \code{cex.main}; the bars (\code{"q2"}, and \code{"coefficients"}
    and \code{"vip"} up to 30 predictors) \code{main}, \code{sub},
    \code{xlab}, \code{ylab}, \code{ylim}, \code{col}, \code{border},
    \code{las}, \code{cex.axis}, \code{cex.lab}, \code{cex.main},
    \code{cex.names}, \code{names.arg} and \code{axes};
    \code{"validation"} those of the points but \code{cex}, with
    \code{col} and \code{pch} the cross-validation's and the test rows'
    (one or two values), \code{main} and \code{sub} the page's title and
    subtitle, and \code{ylim} every panel's.  For \code{"prediction"},
    \code{col} and \code{pch} likewise give the cross-validated and the
    test points'.  For \code{"scores"}, \code{col} may
    give groups: a factor (or logical) with one value per row of the fit,
    or the name of a column of the data frame a formula fit was made from
    (looked up where the formula was written, as \code{update()} finds
    it, on the rows the fit kept) or of the fit's predictors and
    responses.  A measured column of more than 10 values is cut into five
    ranges.  A colour (\code{col = "red"}) stays a colour.}
}
\value{Invisibly, a list saying what was drawn: \code{type};
  for \code{"validation"}, \code{panels} (their names), \code{values}
  and \code{se} (lists by panel of the curve drawn, 0 to \code{ncomp}
  components, and its standard errors), \code{test} (the test curves,
  by panel), \code{threshold} (the rule's line, by panel),
  \code{extra} (a classifier's balanced error rate, by panel),
  \code{selected}, \code{rule}, \code{estimate} (\code{"CV"}, or
  \code{"train"} for the fitted error), \code{main}, \code{sub} and
  \code{ylim} (a column per panel); for \code{"prediction"} with
  \code{newdata}, \code{test} (the test rows' \code{observed},
  \code{predicted} and \code{RMSEP}) and \code{pch};
  \code{style}, one of \code{"bars"}, \code{"lines"}, \code{"arrows"},
  \code{"points"} or \code{"needles"}; and, as the view has them,
  \code{labels} (the labels drawn; for \code{"prediction"} a list by
  response), \code{beyond} (for \code{"scores"}, the rows outside the
  ellipse or lines), \code{col} and \code{legend} (the
  series' colours and names), \code{series}, \code{x} and \code{xlab}
  (the lines' axis), \code{ylim}, \code{bars} (the \eqn{Q^2}{Q2}
  drawn), \code{groups}, \code{palette} and \code{point_col} (the
  scores' levels, their colours and each point's), \code{flagged} (the
  outliers) and \code{comps}.}
\seealso{\code{\link{pls2}}, \code{\link{summary.quorvex}}, \code{\link{rmsep}}, \code{\link{diagnostics}},
  \code{\link{permutation_test}} for the plot of a permutation test}
\examples{
data(linnerud)
fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, scale = TRUE)
plot(fit)
plot(fit, type = "q2")
plot(fit, type = "prediction", ncomp = 2)
# Test rows beside the cross-validation.
half <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps,
             data = linnerud[1:15, ], ncomp = 3, scale = TRUE)
plot(half, newdata = linnerud[16:20, ])
plot(half, type = "prediction", newdata = linnerud[16:20, ], ncomp = 1)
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
# Name the points by a column of the data.
plot(fitf, type = "scores", labels = "Pulse")
if (requireNamespace("pls", quietly = TRUE)) {
  data(gasoline, package = "pls")
  gas <- pls2(octane ~ NIR, data = gasoline, ncomp = 3)
  drawn <- plot(gas, type = "loadings", comps = 1:3)
  drawn$style   # "lines"
  plot(gas, type = "vip")
}
}
\keyword{hplot}
