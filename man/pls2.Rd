\name{pls2}
\alias{pls2}
\alias{pls2.default}
\alias{pls2.formula}
\title{PLS2 Regression by NIPALS, Rated by Cross-Validation}
\description{
  Fits \code{ncomp} PLS2 components of the responses \code{Y} on the
  predictors \code{X} by the NIPALS iteration, cross-validates the model
  (leave-one-out by default, or by segments) and selects the number of
  components the methods then use.  By default every left-out fit is the
  whole model fitted on the remaining rows alone, as R's \pkg{pls}
  cross-validates: PRESS, RMSECV and \eqn{Q^2}{Q2} per response and number
  of components, and the cross-validated predictions.  Takes matrices or
  a formula; a factor response makes it a classifier (PLS-DA).
}
\usage{
pls2(X, \dots)

\method{pls2}{default}(X, Y, ncomp = NULL, center = TRUE, scale = FALSE,
     threads = default_threads(), \dots, cv_prep = c("model", "fold", "once"),
     validation = c("LOO", "CV", "none"), segments = 7,
     segment.type = c("random", "consecutive", "interleaved"),
     cluster = NULL, progress = interactive(), select = NULL,
     missing = c("rows", "nipals"))

\method{pls2}{formula}(X, data, ncomp = NULL, center = TRUE, scale = FALSE,
     threads = default_threads(), na.action, \dots, formula,
     cv_prep = c("model", "fold", "once"),
     validation = c("LOO", "CV", "none"), segments = 7,
     segment.type = c("random", "consecutive", "interleaved"),
     cluster = NULL, progress = interactive(), select = NULL,
     missing = c("rows", "nipals"))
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
  \item{ncomp}{the number of components fitted: a whole number from 1 to
    the most the data allow (see Details), or \code{NULL} (the default)
    to fit as many as the cross-validated error needs: first
    \code{min(10, n - 1, p)}, then twice as many while its lowest point
    lies within a few components of the last one (see The default number
    of components).  The cross-validation rates 0 to \code{ncomp}
    components and \code{select} picks among them.}
  \item{center}{\code{TRUE} to subtract the column means of \code{X} and
    \code{Y} first.}
  \item{scale}{which columns to divide by their sample standard deviation
    (after centring): \code{"none"} (or \code{FALSE}, the default),
    \code{"X"} (the predictors alone, what \pkg{pls}'s \code{scale = TRUE}
    does), \code{"Y"} (the responses alone) or \code{"both"} (or
    \code{TRUE}).  Note that \code{scale = TRUE} scales \code{Y} as well,
    unlike \pkg{pls}: the responses then weigh alike in the components,
    whatever their units, and the numbers differ from \pkg{pls}'s; use
    \code{scale = "X"} for \pkg{pls}'s.  Cross-validation scales \code{X}
    again on each fit's remaining rows (under \code{cv_prep = "model"} and
    \code{"fold"}), \code{Y} by its standard deviations over all rows; the
    cross-validated predictions and \code{RMSECV} are in \code{Y}'s own
    units whichever is scaled.  \code{"pareto"}: \code{X} alone, each
    column divided by the square root of its standard deviation (Pareto
    scaling, usual for OPLS of spectra and metabolite profiles), again on
    each left-out model's own rows; the coefficients are in \code{X}'s
    units all the same.}
  \item{threads}{the number of threads the cross-validation fits run on, a
    whole number of 1 or more.  By default the option
    \code{quorvex.threads} when set, else the cores this R process may use,
    \code{parallelly::availableCores()} (which honours CPU affinity,
    cgroups, \code{mc.cores} and the limit \code{R CMD check} sets).
    \code{threads = 1} runs everything on R's own thread.  The results are
    the same to the bit whatever the number; only the time changes.
    While worker threads fit, R's thread checks for an interrupt (Ctrl-C,
    \code{setTimeLimit}) every few milliseconds; on one thread the check
    runs between passes of the fits, a few milliseconds apart.  At most 256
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
    that names it.  The arguments after it must be named.}
  \item{cv_prep}{how the left-out fits are made.  \code{"model"} (the
    default): every left-out fit (a row under leave-one-out, a segment
    under \code{validation = "CV"}) is the whole model, components 1 to
    \code{ncomp}, fitted on the remaining rows alone (centred, and with
    \code{X} scaled when \code{scale} asks for it, on those rows, and deflated on
    them), which predicts its left-out rows with 0, 1, \ldots,
    \code{ncomp} components; PRESS per number of components comes from
    those predictions, as R's \pkg{pls} computes its cross-validation.
    \code{"fold"}: each component is validated on its own, on the data
    deflated by the fit on all rows, each left-out fit centred (and
    \code{X} scaled) on its remaining rows.  \code{"once"}: every
    left-out fit uses the data centred and scaled once on all rows (the
    numbers of the package's first routine, \code{boucle}).  In every
    scheme \code{Y} keeps one scale for all rows (its standard deviations
    over all rows when \code{scale} is \code{"Y"} or \code{"both"}), so
    that PRESS and RSS share one scale.  See Details.}
  \item{validation}{\code{"LOO"} for leave-one-out, \code{"CV"} for
    cross-validation by the segments \code{segments} gives, \code{"none"}
    to fit all rows only: no PRESS, \eqn{Q^2}{Q2} or selection, and the
    methods then use all \code{ncomp} components.}
  \item{segments}{with \code{validation = "CV"}: the number of segments
    \code{k}, a whole number from 2 to the number of rows (each segment
    must leave at least 2 rows to fit on), or a list of row-index vectors
    that hold every row exactly once.  Ignored otherwise.}
  \item{segment.type}{how \code{k} segments are made, as
    \code{pls::cvsegments(n, k, type = segment.type)} makes them, so that
    \pkg{pls}'s folds can be reproduced: \code{"random"} (a random
    permutation of the rows, drawn with \code{\link{sample.int}} and so
    reproducible under \code{\link{set.seed}}, dealt to the segments in
    turn; the same seed gives the segments \code{cvsegments()} gives),
    \code{"consecutive"} (runs of neighbouring rows, the first segments
    one row longer when \code{k} does not divide \code{n}: 16 rows in 5
    segments of 4, 3, 3, 3, 3) or \code{"interleaved"} (rows 1, k + 1,
    2k + 1, \ldots in the first segment).}
  \item{cluster}{\code{NULL} to fit on this machine; a cluster from
    the \pkg{parallel} package (\code{\link[parallel]{makePSOCKcluster}},
    also with workers on other machines, or any snow-style cluster) to run
    the left-out fits on its workers, \code{threads} threads on each; or
    \code{"future"} to run them as futures wherever
    \code{future::plan()} sends them, \code{threads} threads in each
    (see Futures; needs the \pkg{future} package).  The results are the
    same bits.  Starting and stopping the cluster, and choosing the plan,
    are left to the caller.}
  \item{progress}{\code{TRUE} to show a progress bar (fits or left-out
    models done, time left) for fits that take more than a few seconds.
    It changes no bit of the result.}
  \item{formula}{the formula under its usual name, as \code{lm} takes it:
    \code{pls2(formula = y ~ ., data = d)}.  A factor (or character or
    logical) predictor is coded as \code{lm} and \pkg{pls} code it, by
    \code{model.matrix()} with the formula's intercept, whose column is
    then dropped: \eqn{k - 1}{k - 1} contrast columns for \eqn{k}{k}
    levels (treatment contrasts unless \code{options("contrasts")} says
    otherwise).  The contrasts and levels are kept (\code{fit$contrasts},
    \code{fit$xlevels}) and \code{predict()} codes new rows by them,
    whatever levels the new rows hold.  A variable the data lack is named
    with the nearest column names.  Responses must be numeric: a factor
    inside \code{cbind()} is refused, as \code{cbind()} would take its
    integer codes.}
  \item{missing}{what to do with missing cells (\code{NA} or \code{NaN};
    an infinite value is always an error).  \code{"rows"} (the default):
    the matrix method refuses them, naming the first, and the formula
    method leaves out their rows through \code{na.action}.
    \code{"nipals"}: every row is kept and each missing cell is left out
    of every product of the fit, each product rescaled by the cells
    present (see Missing cells); \code{na.action} is not used.  On
    complete data both give the same numbers to the bit.}
  \item{select}{the rule that chooses the number of components the
    methods use, from 0 to \code{ncomp}: \code{"onesigma"},
    \code{"randomization"}, \code{"min"}, \code{"q2"}, \code{"halfsigma"},
    \code{"wold"} or \code{"error"}
    (see Selecting the number of components).  \code{NULL} (the default)
    takes \code{"onesigma"} for numeric responses and \code{"error"} for
    a factor under \code{cv_prep = "model"}, and \code{"q2"} under
    \code{"fold"} and \code{"once"}, where it is the only rule allowed.
    Not allowed with \code{validation = "none"}.}
}
\details{
  Centring and scaling are done here in R, on all observations, and
  recorded in the fit (\code{center}, \code{scale}); the compiled routines
  get the centred and scaled data.  Each component starts from the first column of
  the current (deflated) \code{Y} and iterates until the squared change of
  the X weights falls below \eqn{10^{-12}}{1e-12} (at most 3001 passes).
  \code{X} and \code{Y} are deflated by \eqn{t p'}{t p'} and
  \eqn{t c'}{t c'} before the next component.  The fit on all rows gives
  \code{W}, \code{T}, \code{P}, \code{C}, \code{U} and \code{RSS}; the
  cross-validation rates it.

  \subsection{Missing cells}{
    With \code{missing = "nipals"} and missing cells in \code{X} or
    \code{Y}, the columns are centred and scaled over their cells present,
    and every product of the NIPALS iteration runs over the cells present:
    the weight of column \eqn{j} is \eqn{\sum_i x_{ij} u_i / \sum_i u_i^2}{sum_i x_ij u_i / sum_i u_i^2}
    over the rows present in that column, the score of row \eqn{i} is
    \eqn{\sum_j x_{ij} w_j / \sum_j w_j^2}{sum_j x_ij w_j / sum_j w_j^2}
    over the columns present in that row (a complete row takes the plain
    \eqn{\sum_j x_{ij} w_j}{sum_j x_ij w_j}), and likewise for the loadings
    and for \code{Y}'s loadings and scores.  Deflation leaves missing
    cells missing, so \code{Xres} and \code{Yres} hold \code{NA} where the
    data did.  Under \code{cv_prep = "model"} each
    left-out model is centred, scaled and fitted on its segment's
    remaining rows alone, and predicts each left-out row from that row's
    cells present; under \code{"fold"} and \code{"once"} each component
    is validated the same way by a one-component model of every segment
    on the data deflated by the fit on all rows (centred and scaled on the
    segment's remaining rows under \code{"fold"}, as prepared once under
    \code{"once"}), so that component 1 is the whole model's.  PRESS, RMSECV and Q2 of a response run over the rows
    whose response cell is present (their counts in \code{cv_counts}).
    A row or column with every cell missing, a response with a single
    cell present (unless the fit is neither centred nor cross-validated),
    or a segment whose remaining
    rows leave a column with no cell present, is an error naming it; a
    segment of several rows that misses a response in every left-out row
    gives a warning (it adds nothing to that response's PRESS).
    \code{predict} and \code{\link{diagnostics}} score new rows with
    missing cells the same way; the coefficients (\code{coef}) then come
    from the recursion \eqn{r_h = w_h - \sum_{a<h} r_a p_a'w_h}{r_h = w_h - sum_(a<h) r_a p_a' w_h},
    which the fit's scores of complete rows obey.  The cross-validation
    gives the same numbers on any number of threads and on a
    \code{cluster} of any size (see Cluster); \code{\link{jackknife}} and
    \code{\link{permutation_test}} are not available with missing cells.
  }

  \strong{Cross-validation of the whole model} (\code{cv_prep = "model"},
  the default).  Every left-out fit is the complete model: the remaining
  rows are centred on their own means (and \code{X} scaled by their own
  standard deviations with \code{scale = "X"} or \code{TRUE}), \code{ncomp} components
  are fitted and deflated on them alone, and the left-out rows, prepared
  on the same footing, are predicted with 0, 1, \ldots, \code{ncomp}
  components (with 0, the remaining rows' mean).  PRESS of
  \eqn{a}{a} components sums the squared prediction errors of every row
  with \eqn{a}{a} components, in row order, in the units the fit prepared
  \code{Y} in; \code{RMSECV} is \eqn{\sqrt{\mathrm{PRESS}/n}}{sqrt(PRESS /
  n)} in the original units, the value of \code{pls::RMSEP(fit, "CV")}
  (with segments, \pkg{pls}'s 0-component value uses the leave-one-out
  mean, quorvex's each segment's remaining rows' mean), and \code{Q2cum}
  is \eqn{1 - \mathrm{PRESS}_a / \mathrm{RSS}_0}{1 - PRESS[a] / RSS[0]},
  the value of \code{pls::R2(fit, "CV")}.  \code{Q2} rates component
  \eqn{h}{h} as \eqn{1 - \mathrm{PRESS}_h / \mathrm{RSS}_{h-1}}{1 -
  PRESS[h] / RSS[h-1]}, the left-out models' PRESS with \eqn{h}{h}
  components against the fitted residual sum of squares of the model on
  all rows with \eqn{h - 1}{h - 1}, not against
  \eqn{\mathrm{PRESS}_{h-1}}{PRESS[h-1]}: the two differ by the
  optimism of the fitted residual, so a component that lowers RMSECV by
  more than 5\% can still have \eqn{Q^2 < 0.0975}{Q2 < 0.0975}, and
  \eqn{Q^2_1}{Q2[1]} can be negative while component 1 lowers RMSECV.
  The one-sigma rule reads RMSECV itself.  The compiled entry
  point is \code{bouclew}, described in the package's header.

  \strong{Cross-validation component by component} (\code{"fold"} and
  \code{"once"}, the schemes of earlier versions).  For every left-out
  row or segment each component is refitted without it, on the data as
  deflated by the full-data components before it, its rows predicted and
  the squared errors summed into PRESS; \eqn{Q^2_h = 1 - \mathrm{PRESS}_h /
  \mathrm{RSS}_{h-1}}{Q2[h] = 1 - PRESS[h] / RSS[h-1]} compares the
  left-out fits' prediction of the residual the fit on all rows leaves
  after \eqn{h - 1}{h - 1} components with that residual itself: how
  much of the response variation left before the component it predicts,
  on its own (there \eqn{Q^2_h \ge 0.0975}{Q2[h] >= 0.0975} means the
  component cuts the root error of that residual by 5\%).  Prepared once on all
  rows (\code{"once"}), every left-out row is already known to the fit:
  after centring it equals minus the sum of the remaining rows, which
  makes \eqn{Q^2}{Q2} optimistic at small \code{n} (on pure-noise
  responses component 1 would often pass the 0.0975 rule, and at
  \code{ncomp} = the rank the last component always shows
  \eqn{Q^2 = 1}{Q2 = 1}).  With \code{"fold"} each left-out fit centres
  (and scales \code{X}) on its own remaining rows, done inside the
  compiled code as a correction of each product; component 1's PRESS then
  equals that of \code{pls::plsr(..., validation = "LOO")}, but later
  components, validated on the full-data deflation, differ from
  \pkg{pls}.  These schemes give no cross-validated predictions,
  \code{RMSECV} or \code{Q2cum}, and only the \code{"q2"} rule.  The
  vignette \code{vignette("choosing-ncomp", package = "quorvex")} sets
  the schemes beside \pkg{pls} on real data (installed from the source
  tarball, \code{R CMD build .} then \code{R CMD INSTALL} of the
  \file{.tar.gz}; \code{R CMD INSTALL .} from a clone does not build it,
  and its source is \file{vignettes/choosing-ncomp.Rmd}).

  \strong{Selecting the number of components.}  Every rule looks at 0 to
  \code{ncomp} components.  \code{"onesigma"}: the fewest components whose
  RMSECV is within one standard error of the lowest, as
  \code{pls::selectNcomp(method = "onesigma")}; with several responses
  the residuals are pooled over them, each in the units the fit
  prepared it in.  \code{"randomization"}: the test of
  \code{pls::selectNcomp(method = "randomization")}, 999 sign-flip
  permutations of the squared residuals at \eqn{\alpha = 0.01}{alpha =
  0.01}: the fewest components not significantly worse than those with
  the lowest RMSECV.  When the residuals at the lowest RMSECV have no
  spread (their standard error is 0, e.g. an exact fit), the one-sigma
  rule takes the lowest itself.  It draws random numbers (so its pick depends on the
  seed) and is computed only when it is the rule.  \code{"min"}: the
  lowest RMSECV.  \code{"q2"}: the last component whose \code{Q2total}
  reaches \eqn{0.0975 = 1 - 0.95^2}{0.0975 = 1 - 0.95^2} before the first
  harmful one, 0 when none does.  Like SIMCA's rule it adds components
  while they reach the limit, but a weak component (below the limit) does
  not end it when a later one reaches it (a first component can be weak
  on spectra and the next ones strong); a harmful component does, one
  whose cross-validation is worse than going without it: under
  \code{"model"} one with which PRESS (RMSECV) rises, under \code{"fold"}
  and \code{"once"} one with \code{Q2total < 0} (its left-out fits
  predict the residual before it worse than leaving it).  A
  \eqn{Q^2}{Q2} that is not finite counts as harmful.  When the rule
  stops at a harmful component while a later one reaches the limit,
  \code{print} and \code{summary} say so.  When the selected number is
  \code{ncomp}, the largest fitted, \code{print} and \code{summary} say
  so and suggest fitting more: the error may fall further.
  \code{"halfsigma"}: as \code{"onesigma"} within half a standard error.
  \code{"wold"}: Wold's R, the components before the first whose pooled
  PRESS is not below that of one fewer.  Both are computed only when they
  are the rule (\code{NA} in \code{selection} otherwise).  \code{"error"} (classifiers only): the one-sigma rule on the
  cross-validated error rate, its standard error
  \eqn{\sqrt{e(1-e)/n}}{sqrt(e (1 - e) / n)} at the lowest rate \eqn{e}{e}.
  The fit keeps the number chosen as \code{selected} and every rule's
  pick as \code{selection}; \code{\link[=coef.quorvex]{coef}},
  \code{\link[=predict.quorvex]{predict}},
  \code{\link[=fitted.quorvex]{fitted}} and \code{residuals} use
  \code{selected} when not given \code{ncomp} (0 is the mean model),
  \code{\link{vip}}, \code{\link{diagnostics}},
  \code{\link{permutation_test}} and \code{\link[=plot.quorvex]{plot}}
  at least 1 of it.  The default, one-sigma, kept the test error within
  1.5 times that of the best number on the yarn, gasoline and oliveoil
  data of \pkg{pls} (worst 1.49, on yarn) and in simulations rarely chose
  too many components; it often chose too few when two weak factors are
  fitted on few rows (the study is in the package's repository,
  \file{bench/select_study.md}).  A later study on random 70/30 splits of
  the yarn, gasoline, oliveoil and mayonnaise data and on simulations
  (\file{bench/ncomp_rules.md}) found no rule better than both
  \code{"onesigma"} and \code{"min"} on the median split without being
  worse on the worst split or choosing components on pure noise more
  often, so the default stays \code{"onesigma"}; \code{"min"} had the
  lowest median loss and chose components on pure noise most often.

  \strong{Convergence and degenerate fits.}  The fit records the NIPALS
  passes of the whole-data fit of each component (\code{passes$fit}) and of
  every cross-validation fit (\code{passes$cv}, one row per left-out row or
  segment, one column per component) with their status (\code{cv_status}:
  bit 1 = stopped at the 3001-pass limit without converging; bit 2 =
  degenerate: a fit or prediction that is not finite, or nothing to fit;
  bit 4, whole-model scheme only = the remaining rows' \code{Y} already
  explained exactly; with bit 2 or 4 that component and the later ones
  add nothing to the left-out rows' predictions).  \code{pls2} warns,
  naming the component and the count, when a fit stopped at the limit, and
  \code{summary()} shows the counts.  A left-out fit with nothing to fit
  (\eqn{X'u = 0}{X'u = 0} or \eqn{t't = 0}{t't = 0} without its rows) has
  its rows predicted with the component adding nothing, and a warning
  names them.  When deflation leaves the first response column exactly
  zero, the next component starts from the first column that is not;
  when every column is zero the remaining components are not fitted
  (\code{NA}) and a warning says the data are exactly explained.  Values
  whose squares overflow or underflow in double precision (beyond about
  \eqn{10^{150}}{1e150}, or below about \eqn{10^{-145}}{1e-145} for a
  whole column) are refused with their place: rescale such columns.

  \strong{Checks.}  Everything the compiled routines receive is checked
  first, and every error names the argument and the numbers: \code{X} and
  \code{Y} must be numeric (a data frame column or formula variable that
  is not is named), finite (the first \code{NA}, \code{NaN} or \code{Inf}
  is located by row and column), free of duplicate and of missing
  (\code{NA}) column names, and have the same number of rows, at least 3
  (each leave-one-out fit needs two rows or more).  Rows of \code{X} and
  \code{Y} are paired by position: when both have row names (a data
  frame's automatic row numbers do not count), they must be the same.
  Counts such as \code{ncomp} and \code{threads} may carry rounding
  (\code{sqrt(2)^2} is taken as 2).  No column that \code{scale} scales
  may be constant, nor have a standard deviation that overflows; no
  column of the prepared \code{Y} may be all zero (its \eqn{Q^2}{Q2} would
  divide by zero, and a zero first column would start the first component
  from a zero score).  An unknown \code{select}, a \code{select} with
  \code{validation = "none"}, a rule other than \code{"q2"} with
  \code{cv_prep = "fold"} or \code{"once"}, and \code{"error"} without a
  factor response are errors.

  \strong{The default number of components.}  Without \code{ncomp} (or
  with \code{ncomp = NULL}) the fit first takes \code{min(10, n - 1, p)},
  no more than every left-out fit can take: \code{n} less the largest
  segment less 1 when centred (\code{n - 2} for leave-one-out), at least
  1; with a rank of \code{X} below that, the rank.  It then looks further
  while the cross-validated error has not clearly turned: while its
  lowest point (the pooled RMSECV under \code{cv_prep = "model"}, the
  product of PRESS / RSS before under the per-component schemes) lies
  fewer than 3 components (a fifth of them past 15) before the last one,
  it fits again with twice as many, up to that limit without the cap of
  10.  It stops too when the last components lower the error by at most
  a tenth of its standard error (a flat curve), at the rank of \code{X},
  and when \code{Y} is explained exactly.  Each look is a new fit;
  NIPALS fits one component after another, so its first components are
  the same bits as the shorter fit's, and the looks before the last
  cost at most as much as the last.  The fit keeps how far it looked as
  \code{search} (\code{looks}, the numbers fitted; \code{reason}, why it
  stopped: \code{"turned"}, \code{"flat"}, \code{"top"}, \code{"rank"},
  \code{"exhausted"}; \code{best}, the lowest point; \code{top}, the
  limit), and \code{print} and \code{summary} say it in a line.  Only
  the last look's warnings are given; a rule that draws random numbers
  draws them as a single fit of the last look's size would.  Without
  cross-validation there is no curve: the fit takes the first look.  An
  explicit \code{ncomp} is fitted as given.

  \strong{The most components.}  \code{ncomp} must be a whole number from
  1 to \code{min(n - 1, p, r)} for \code{n} observations, \code{p}
  predictors and \code{r} the rank of the prepared (centred, scaled)
  \code{X} as found by \code{\link{qr}} with its default tolerance (of
  the transposed \code{X} when it has more columns than rows, which gives
  the rank at a cost that grows with \eqn{n^2 p}{n^2 p} instead of
  \eqn{p^2 n}{p^2 n}): every
  leave-one-out fit has \code{n - 1} rows, and after \code{r} components
  the deflated \code{X} is zero up to rounding, so a further component
  would be fitted to rounding noise.  The left-out fits bound it too: a
  segment of \code{s} rows (1 under leave-one-out) leaves its fit
  \code{n - s} rows, which hold \code{n - s} components, or
  \code{n - s - 1} when the fit centres them again (\code{center = TRUE}
  with \code{cv_prep = "model"} or \code{"fold"}).  A larger \code{ncomp}
  is reduced to what the fit of the largest segment holds, with a message
  naming the numbers, as \pkg{pls} reduces it in its cross-validation:
  centred leave-one-out fits at most \code{n - 2} components.

  \strong{Exact fits.}  When a response is explained exactly before the
  last component (its residual sum of squares falls to \eqn{10^{-20}}{1e-20}
  times its value before the first component, or a later component comes
  out with non-finite weights or \eqn{Q^2}{Q2}), the fit warns and says
  after which component: the \eqn{Q^2}{Q2} of the components after it
  means nothing (it is \code{NA}), and \code{selected} is at most the
  components fitted.

  \strong{Cross-validation by segments.}  With \code{validation = "CV"}
  each segment is left out in turn exactly as one row is in leave-one-out,
  its rows predicted and their squared errors summed into PRESS, in row
  order.  One-row segments, \code{segments = as.list(seq_len(n))}, give
  the bits of leave-one-out.  The segments used are kept in the fit.  Bad
  segments (fewer than 2, more than the rows, a row outside \code{1..n}, a
  row in two segments or in none, a segment leaving fewer than 2 rows)
  are errors that name the segment and the row.

  \strong{Cluster.}  With \code{cluster} and the whole-model scheme, the
  prepared \code{X} and \code{Y} are sent once to every worker, each
  worker fits the left-out models of a contiguous share of the segments,
  in pieces, and returns its rows' predictions (with
  \code{missing = "nipals"} and missing cells, the left-out models over
  the cells present, the fit on all rows staying in this session); under \code{"fold"}
  and \code{"once"} each component is fitted on all rows in this session,
  the deflated data sent once per component, and the workers return the
  residuals of their rows.  PRESS is summed here in row order: the bits
  of the fit on one thread.  Each worker is sent its next piece as soon
  as its last answer is read, the pieces sized so that each takes about
  a quarter of a second; the calls are written and the answers read on
  the workers' sockets with \R's own connection functions (a cluster
  whose nodes are not on sockets is driven by
  \code{\link[parallel]{clusterApply}} instead, and a stop there cuts its
  workers off as below).
  \pkg{quorvex} must be installed, in the same version, on every worker;
  a worker that lacks it, dies or fails during the fit stops it with an
  error that names the worker (number, host, process id) and what
  happened; the other workers are left in step.

  A stop (an interrupt or a time limit) leaves the workers in step and
  the cluster usable, whenever it lands (while data are sent, while the
  workers work, while answers are read): control comes back as soon as
  the stop is seen (a time limit within a twentieth of a second), after
  the fit has finished sending a call it was sending, read and thrown
  away the answers of the pieces under way, and removed what it left on
  the workers.  That takes as long as the pieces under way need to end,
  about a quarter of a second; the stop then goes on as itself (\R's
  \dQuote{reached elapsed time limit}, or the interrupt).  A worker that
  cannot be brought back in step within a second (one still at work on
  a long piece, one that died, or one whose answer a stop cut in the
  middle of its reading) is cut off: its connection is closed (the
  worker leaves once it finds it gone), a message names it, and every
  later \code{pls2()} on the cluster names it and says to restart the
  cluster; the caller's own use of the cluster (\code{clusterEvalQ},
  \code{parLapply}) fails with \dQuote{invalid connection} instead of
  reading an answer meant for the stopped fit.  An answer to the
  caller's own earlier call, one stopped before its answer was read,
  is thrown away when a fit finds it (every call of a fit carries its own
  tag), with a message.  The last case depends on the workers' sockets:
  a worker of \code{\link[parallel]{makePSOCKcluster}} sends with
  Nagle's rule on, so the end of a large answer can come some 40 ms after
  its start, and a stop landing in between cuts that worker off (about one
  time limit in five, measured on a fit whose answers are some hundred
  kilobytes); workers whose sockets send at once never leave an answer
  half there: \code{parallelly::makeClusterPSOCK()} makes them so by
  default, \code{parallel::makePSOCKcluster(n, rscript_args = c("-e",
  shQuote("options(socketOptions = 'no-delay')")))} too.  To restart, stop the workers still connected
  (\code{for (i in seq_along(cl)) try(parallel::stopCluster(cl[i]))}:
  \code{stopCluster(cl)} stops at the first worker cut off) and make a
  new cluster.  Nothing is returned from a fit that failed.

  \strong{Futures.}  With \code{cluster = "future"} the left-out fits run
  as futures of the \pkg{future} package under the session's
  \code{future::plan()}: \code{sequential} (this session),
  \code{multisession} (background sessions), \code{cluster} (workers on
  other hosts), or a batch scheduler through \pkg{future.batchtools}.
  Each future takes a contiguous chunk of the segments (two chunks per
  worker of the plan, at most 64 for a plan without a fixed number of
  workers) with the prepared \code{X} and \code{Y} (under \code{"fold"}
  and \code{"once"}, the deflated data of one component) and returns
  its segments' predictions, pass counts and models; the chunks are put
  together here by rows and PRESS summed in row order, so the bits are
  those of the fit on one thread under every plan.  \pkg{quorvex} must be
  installed where the futures run.  Progress is told through
  \pkg{progressr} as each future ends, when it is installed and the
  caller enables it (\code{progressr::handlers(global = TRUE)} or
  \code{progressr::with_progress()}); \code{progress = TRUE} shows the
  package's own bar as well.  A future that fails (an error, a worker
  that died) stops the fit with an error naming the chunk's segments and
  what the \pkg{future} package reports (which names the worker); an
  error the \pkg{future} package raises about one future while another
  is launched or polled is put on the chunk it names.  A stop (an
  interrupt, a time limit, a failed future) leaves the futures not yet
  collected: on its way out the fit waits up to 0.3 seconds for them and
  throws their values away, and the next fit with \code{cluster =
  "future"} first waits for those still running (their workers are
  busy until they end) and throws their values away too, so that it
  runs under the same plan with the same bits.  A stop that lands while
  the \pkg{future} package itself sends or reads a future can leave
  that worker out of step; the next fit then stops with one line saying
  to set the plan again (\code{future::plan()} as it was set, which starts
  fresh workers) and fit again.  Under a scheduler
  (\pkg{future.batchtools}) a stop does not withdraw the jobs already
  submitted: they run to their end, and the next fit waits for them
  before its own (cancel them with the scheduler's own tools, such as
  \command{scancel} under Slurm, then set the plan again).  A plan's
  workers are started by \code{future::plan()} itself, before any fit: a
  host that cannot be reached (\code{plan(cluster, workers =
  "no-such-host")}) keeps it waiting for \pkg{parallelly}'s connection
  timeout, 2 minutes a try, 3 tries 15 seconds apart, about 6.5 minutes
  in all; \code{options(parallelly.makeNodePSOCK.connectTimeout = 20,
  parallelly.makeNodePSOCK.tries = 1)} before \code{plan()} makes it
  20 seconds.  The
  permutation test and the jackknife take \code{cluster} too.

  \strong{Progress.}  With \code{progress = TRUE} and the whole-model
  scheme (with or without \code{missing = "nipals"}), the library tells
  the bar (from the \pkg{cli} package) how many
  segments' models have ended, every tenth of a second or so, from R's
  thread while its workers fit (on a cluster, as each piece comes back);
  under \code{"fold"} and \code{"once"} it tells the bar the component
  under way and how many left-out fits have ended, the same way (on a
  cluster, each component's left-out fits run in pieces of segments with
  the bar updated between pieces).  The bits are those of the fit without
  it.

  \strong{Formulas.}  Unnamed columns of a \code{cbind()} response are
  named by the expression that gave them, as \code{lm} names them:
  \code{cbind(log(a), b)} gives \code{"log(a)"} and \code{"b"}.  The
  call is recorded as written, the formula as \code{formula =}, so that
  \code{\link{update}(fit, ncomp = 3)} and \code{update(fit, . ~ . - x)}
  fit again.

  \strong{Classification.}  A factor response is fitted as one indicator
  column per level (1 in the rows of that level, 0 elsewhere), named by
  the levels, and everything else (centring, scaling, \eqn{Q^2}{Q2},
  the summaries) works on these columns as on numeric responses.  A row
  is assigned the level of its largest predicted indicator (the first on
  a tie): \code{\link[=predict.quorvex]{predict}(fit, newdata, type =
  "class")} does so for new rows, and under the whole-model scheme the
  fit keeps the cross-validated classes (\code{cv_classes}) and error
  rates (\code{cv_error}) by number of components, which the
  \code{"error"} rule, the default for a factor, uses.  Print and summary
  show how the training rows, and the left-out rows, are classified.  An
  ordered factor is fitted the same way, each level a class of its own
  with its indicator column (the order of the levels plays no part), and
  the predicted and cross-validated classes are ordered factors with its
  levels, so that they compare with it.  A
  factor with one level, a level without rows or a missing class is an
  error that names it.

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
  \item{RSS}{residual sums of squares of the responses as centred and
    scaled (in \code{Y}'s units when \code{Y} is not scaled), responses
    by \code{ncomp + 1}: column \code{"Comp 0"} before the first
    component, column \code{"Comp h"} after component \code{h}.}
  \item{PRESS}{cross-validated prediction error sums of squares of the
    responses, on the same scale as \code{RSS}, responses by components: under \code{"model"}
    column \code{h} is the whole model's PRESS with \code{h} components,
    under \code{"fold"} and \code{"once"} that of component \code{h} on
    the deflated data.  \code{NULL} without cross-validation.}
  \item{Q2}{\code{1 - PRESS / RSS}, component \code{h} measured against
    the RSS before it (column \code{h - 1} of \code{RSS}).}
  \item{Q2total}{per component, \code{1 - sum(PRESS) / sum(RSS)} over all
    responses, likewise.}
  \item{selected}{the number of components the methods use, from 0 to
    \code{ncomp}: the pick of \code{rule}; \code{ncomp} without
    cross-validation.}
  \item{rule}{the selection rule used (the \code{select} given or its
    default); \code{NULL} without cross-validation.}
  \item{selection}{a named integer vector, one element per rule
    (\code{onesigma}, \code{randomization}, \code{min}, \code{q2},
    \code{halfsigma}, \code{wold}, \code{error}): the number each picks,
    \code{NA} where not computed (\code{randomization}, \code{halfsigma}
    and \code{wold} unless it is the rule, \code{error} for numeric
    responses, all but \code{q2} under \code{"fold"} and \code{"once"});
    absent without cross-validation.}
  \item{search}{without \code{ncomp} and with cross-validation, how far
    the fit looked (see The default number of components): \code{looks},
    \code{reason}, \code{best}, \code{margin} (how far before the last
    the lowest point had to lie) and \code{top}; \code{NULL} otherwise.}
  \item{PRESS0, cvpred, RMSECV, Q2cum, cv_xres}{whole-model scheme only.
    \code{PRESS0}: PRESS with 0 components, per response (on the scale
    of \code{RSS}).  \code{cvpred}: the cross-validated predictions in the
    original units, an array observations by responses by components
    (\code{"1 comps"}, \ldots).  \code{RMSECV}: responses by
    \code{ncomp + 1} (\code{"0 comps"} to \code{"ncomp comps"}), in the
    original units.  \code{Q2cum}: \code{1 - PRESS / RSS[, "Comp 0"]}
    for 1 to \code{ncomp} components, one row per response and a last
    row \code{"Total"} pooled over them.  \code{cv_xres}: observations
    by \code{ncomp + 1}, the squared norm of each left-out row's X
    residual after 0 to \code{ncomp} components, centred and scaled as
    its left-out fit centred and scaled it.}
  \item{Xres, Yres}{\code{X} and \code{Y} as centred and scaled, deflated by all
    components.}
  \item{SSX}{the sum of squares of \code{X} as centred and scaled.}
  \item{center, scale}{lists with elements \code{X} and \code{Y}: the
    column means subtracted (zeros without centring) and the standard
    deviations divided by (ones without scaling).}
  \item{ncomp}{the number of components fitted.}
  \item{preparation}{logical vector: \code{center}, \code{scaleX} and
    \code{scaleY}: whether the data were centred, \code{X} scaled and
    \code{Y} scaled.}
  \item{cv_prep}{\code{"model"}, \code{"fold"} or \code{"once"}, as
    given.}
  \item{validation}{\code{"LOO"}, \code{"CV"} or \code{"none"}, as
    given.}
  \item{segments}{with \code{validation = "CV"}, the segments used: a
    list of increasing row-index vectors, with attribute \code{"type"}
    (the \code{segment.type}, or \code{"given"} for a list); \code{NULL}
    otherwise.}
  \item{passes}{list: \code{fit}, the NIPALS passes of each component's
    fit on all rows; \code{cv}, those of every cross-validation fit
    (segments by components; \code{NULL} without cross-validation).}
  \item{cv_status, fit_status}{per fit, 0 or the sum of the status bits
    (1 = stopped at the 3001-pass limit without converging, 2 =
    degenerate, 4 = the remaining rows' \code{Y} already explained; see
    Details); \code{cv_status} is segments by components, \code{NULL}
    without cross-validation.}
  \item{start_column}{per component, the response column its iteration
    started from.}
  \item{names_given}{whether \code{X} came with column names
    (\code{\link[=predict.quorvex]{predict}} then matches columns by
    name).}
  \item{data}{a list with the checked \code{X} and \code{Y} the fit was
    made from (for a classifier, the indicator matrix; for a formula, the
    rows kept), used by \code{residuals} and \code{\link{permutation_test}}.}
  \item{exhausted_after}{only when the data were exactly explained before
    \code{ncomp}: the number of components fitted.}
  \item{classes}{a classifier only: the observed classes, a factor.}
  \item{cv_classes, cv_error}{a classifier under the whole-model scheme:
    a data frame, one factor column of cross-validated classes per number
    of components (\code{"1 comps"}, \ldots), and a matrix with rows
    \code{"error rate"} and \code{"balanced error rate"} (the mean over
    the classes of each class's share misclassified) by 0 to
    \code{ncomp} components.}
  \item{terms, formula}{formula method only: the terms of the predictors,
    used by \code{predict}, and the formula with \code{.} expanded.}
  \item{na.action}{formula method only, when rows were left out: the
    rows, as \code{\link{na.omit}} records them.}
  \item{missing, missing_cells}{the \code{missing} argument and the
    number of missing cells fitted around (0 with \code{"rows"} or on
    complete data).}
  \item{cv_counts}{with missing response cells under the whole-model
    cross-validation: per response, the rows whose cell is present, over
    which its PRESS and RMSECV run.}
  \item{call}{the call as written.}
  The row names of the data name the rows of \code{T}, \code{U},
  \code{Xres}, \code{Yres} and \code{cvpred} (a data frame's automatic
  row names too, \code{"1"}, \code{"2"}, \ldots, as \code{\link{lm}}
  names its rows; a matrix without row names leaves them unnamed); the column names of
  \code{X} and \code{Y} name the rows of \code{W}, \code{P} and of
  \code{C}, \code{RSS}, \code{PRESS}, \code{Q2}, \code{RMSECV}.  Columns
  without names are called \code{X1}, \code{X2}, \ldots and \code{Y1},
  \ldots.
}
\references{
  Tenenhaus, M. (1998) \emph{La régression PLS: théorie et pratique}.
  Paris: Technip.
}
\seealso{\code{\link{print.quorvex}} and \code{\link{summary.quorvex}}
  for the selection, RMSECV, R2 and the cumulative Q2;
  \code{\link{coef.quorvex}}, \code{\link{predict.quorvex}},
  \code{\link{fitted.quorvex}}, \code{\link{plot.quorvex}},
  \code{\link{diagnostics}}, \code{\link{permutation_test}},
  \code{\link{vip}}, \code{\link{linnerud}}.}
\examples{
data(linnerud)
fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps,
            data = linnerud, ncomp = 3, scale = TRUE)
fit
summary(fit)
fit$selected      # the number of components the methods use
fit$selection     # what every rule picks
fit$RMSECV        # in the units of each response, 0 to 3 components

# The same fit from matrices
fit2 <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, scale = TRUE)
identical(fit$W, fit2$W)
fit2$Q2

# Another rule, and the randomization test (it draws random numbers)
pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, select = "min")$selected
set.seed(1)
pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, select = "randomization")$selection

# The left-out fits on two threads: the same bits
fit3 <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 3, scale = TRUE, threads = 2)
identical(fit3$PRESS, fit2$PRESS)

# 4-fold cross-validation by random segments; the same with the segments given
set.seed(1)
fit4 <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, validation = "CV", segments = 4)
fit4
fit5 <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, validation = "CV",
             segments = fit4$segments)
identical(fit5$PRESS, fit4$PRESS)

# Component by component on the full-data deflation (the earlier scheme),
# and no cross-validation at all
pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, cv_prep = "fold")
pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, validation = "none")

\donttest{
# The left-out models on two local worker processes: the same bits
cl <- parallel::makePSOCKcluster(2)
invisible(parallel::clusterCall(cl, function(p) .libPaths(p), .libPaths()))
fit6 <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, cluster = cl)
parallel::stopCluster(cl)
identical(fit6$PRESS, pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2)$PRESS)
}
if (requireNamespace("future", quietly = TRUE)) {
  # The left-out models as futures, here in this session
  old <- future::plan(future::sequential)
  fit7 <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, cluster = "future")
  identical(fit7$PRESS, pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2)$PRESS)
  future::plan(old)
}
\dontrun{
# On a Slurm cluster, one job per chunk of segments, with progress
future::plan(future.batchtools::batchtools_slurm, template = "slurm.tmpl",
             resources = list(walltime = 3600, memory = "4G", ncpus = 4))
progressr::handlers(global = TRUE)
fit8 <- pls2(X, Y, ncomp = 10, cluster = "future", threads = 4)
}
# Change a setting and fit again
fit1 <- update(fit, ncomp = 1)
fit1$call

# Rows with missing values are left out
holed <- linnerud
holed$Pulse[c(4, 9)] <- NA
pls2(cbind(Weight, Waist, Pulse) ~ ., data = holed, ncomp = 1)

# A classifier (PLS-DA): the number of components by the cross-validated
# error rate
iris_fit <- pls2(Species ~ ., data = iris, ncomp = 3)
iris_fit
iris_fit$cv_error
table(predict(iris_fit, type = "class"), iris$Species)
}
\keyword{multivariate}
\keyword{regression}
