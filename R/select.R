# Rules that choose the number of components from the cross-validation.
#
# "onesigma" and "randomization" are those of pls's selectNcomp(): among 0 to
# ncomp components, the fewest whose error is within one standard error of
# the lowest, or not significantly worse than the lowest by a sign-flip
# randomization test of the squared residuals.  "min" takes the lowest
# PRESS; "q2" (suggested_ncomp()) takes the last component whose Q2 total
# reaches 0.0975 = 1 - 0.95^2 before the first harmful one; "error"
# (classifiers) is "onesigma" on the cross-validated error rate.  With several responses the residuals are
# pooled over them, each in the units the fit prepared it in.

# Every rule, by the name `select` takes: the function that picks (from
# `cv`, what select_all() gathers: resid, q2total, harmful, classes, pred,
# nperm, alpha), what it picks in words (print and summary), the phrase for
# the note when Q2's marks differ from its pick, and what it reads:
# "residuals" (the whole model's cross-validated residuals, pooled over the
# responses), "q2" (the per-component Q2, under every scheme) or "classes"
# (a classifier's cross-validated indicators).  A rule that `draws` random
# numbers, and one not `always` computed, runs only when it is the rule
# (fit$selection has NA for it otherwise); `threshold` marks the rules whose
# limit the validation plot draws; `stops` the rule whose stop at a
# harmful component print names.  A new rule is one entry here.
selection_rule <- function(pick, describe, marks_note, reads = "residuals", draws = FALSE,
                           always = !draws, threshold = FALSE, stops = FALSE) {
  list(pick = pick, describe = describe, marks_note = marks_note, reads = reads,
       draws = draws, always = always, threshold = threshold, stops = stops)
}

# The marks note of a rule that reads RMSECV.
on_rmsecv <- function(whose) {
  sprintf(paste0("the %s on RMSECV (Q2 sets the left-out error against the fitted RSS of one ",
                 "component fewer, not against PRESS)"), whose)
}

select_registry <- list(
  onesigma = selection_rule(
    function(cv) select_onesigma(cv$resid),
    "one-sigma rule: the fewest components whose RMSECV is within one standard error of the lowest",
    on_rmsecv("one-sigma rule's pick"), threshold = TRUE),
  randomization = selection_rule(
    function(cv) select_randomization(cv$resid, cv$nperm, cv$alpha),
    "randomization test: the fewest components not significantly worse than the lowest RMSECV (alpha 0.01)",
    on_rmsecv("randomization test's pick"), draws = TRUE),
  min = selection_rule(
    function(cv) select_min(cv$resid), "the lowest RMSECV", on_rmsecv("lowest")),
  q2 = selection_rule(
    function(cv) suggested_ncomp(cv$q2total, cv$harmful),
    "Q2 rule: the last component whose Q2 total reaches 0.0975 before the first harmful one",
    "the Q2 rule's pick (it steps over weak components before a stronger one and stops at a harmful one)",
    reads = "q2", stops = TRUE),
  halfsigma = selection_rule(
    function(cv) select_sigma(cv$resid, 0.5),
    "half-sigma rule: the fewest components whose RMSECV is within half a standard error of the lowest",
    on_rmsecv("half-sigma rule's pick"), always = FALSE),
  wold = selection_rule(
    function(cv) select_wold(cv$resid),
    "Wold's R: the components before the first that does not lower RMSECV",
    on_rmsecv("Wold's R's pick"), always = FALSE),
  error = selection_rule(
    function(cv) select_error(cv$pred, cv$classes),
    "one-sigma rule on the cross-validated error rate",
    "the one-sigma rule's pick on the error rate (it reads the error rate, not Q2)",
    reads = "classes", threshold = TRUE))

select_rules <- names(select_registry)

# The entry of rule `name`; an unknown name is an error that lists the rules.
selection_rule_of <- function(name) {
  if (!is.character(name) || length(name) != 1 || is.na(name) || !(name %in% select_rules))
    stop(sprintf("unknown selection rule %s: the rules are %s", format_value(name),
                 paste0("\"", select_rules, "\"", collapse = ", ")), call. = FALSE)
  select_registry[[name]]
}

rule_description <- function(name) selection_rule_of(name)$describe

# TRUE for a rule that reads the whole model's pooled residuals (NULL: no rule).
rule_pools <- function(name) {
  !is.null(name) && identical(selection_rule_of(name)$reads, "residuals")
}


# TRUE for a rule reading `reads` whose limit the validation plot draws.
rule_threshold <- function(name, reads) {
  if (is.null(name)) return(FALSE)
  rule <- selection_rule_of(name)
  identical(rule$reads, reads) && rule$threshold
}

# The rules a fit computes beside its own `select`: under the whole model
# every rule but those that draw random numbers (unless it is the rule);
# under the per-component schemes those that read Q2 alone.
computed_rules <- function(select, whole) {
  keep <- vapply(select_rules, function(name) {
    rule <- select_registry[[name]]
    if (whole) rule$always || identical(name, select) else identical(rule$reads, "q2")
  }, logical(1))
  select_rules[keep]
}

# The rule when the user names none: one-sigma on whole-model
# cross-validation (the choice the study in bench/ supports), the error rate
# for a classifier, and Q2 for the schemes that validate component by
# component (they have no whole-model residuals).
default_select <- function(cv_prep, classifier) {
  if (cv_prep != "model") "q2" else if (classifier) "error" else "onesigma"
}

check_select <- function(select, validation, cv_prep, classifier) {
  if (validation == "none") {
    if (!is.null(select))
      stop(sprintf("select = %s needs cross-validation, but validation = \"none\" fits all rows only; drop select or use validation = \"LOO\" or \"CV\"",
                   format_value(select)), call. = FALSE)
    return(NULL)
  }
  if (is.null(select)) return(default_select(cv_prep, classifier))
  select <- check_choice(select, "select", select_rules)
  reads <- select_registry[[select]]$reads
  if (cv_prep != "model" && reads != "q2") {
    any_scheme <- select_rules[vapply(select_registry, function(r) r$reads == "q2", logical(1))]
    stop(sprintf("select = \"%s\" needs the whole model's cross-validated residuals, which cv_prep = \"%s\" does not give; use cv_prep = \"model\" or %s",
                 select, cv_prep, paste0("select = \"", any_scheme, "\"", collapse = " or ")),
         call. = FALSE)
  }
  if (reads == "classes" && !classifier)
    stop(sprintf("select = \"%s\" needs a classifier (a factor response); this fit has numeric responses",
                 select), call. = FALSE)
  select
}

# The number of components each rule of `rules` picks, from the residuals
# (n x q x (ncomp + 1), prepared units) and the per-component Q2 total; for
# a classifier, `classes` the observed factor and `pred` the cross-validated
# indicators (n x q x (ncomp + 1), original units); `harmful` as
# harmful_components() gives it.  Every rule has its entry, NA where it was
# not computed or its data are missing (no residuals, no classes).
select_all <- function(resid, q2total, classes = NULL, pred = NULL, nperm = 999, alpha = 0.01,
                       rules = select_rules, harmful = q2total < 0) {
  out <- stats::setNames(rep(NA_integer_, length(select_rules)), select_rules)
  cv <- list(resid = resid, q2total = q2total, harmful = harmful, classes = classes,
             pred = pred, nperm = nperm, alpha = alpha)
  for (name in rules) {
    rule <- selection_rule_of(name)
    ready <- switch(rule$reads, q2 = TRUE, residuals = !is.null(resid),
                    classes = !is.null(resid) && !is.null(classes))
    if (ready) out[[name]] <- rule$pick(cv)
  }
  out
}

# Pooled root mean squared error per number of components 0..ncomp.
pooled_rmse <- function(resid) {
  sqrt(apply(resid^2, 3L, mean, na.rm = TRUE))
}

select_min <- function(resid) which.min(pooled_rmse(resid)) - 1L

# Residuals without spread at the lowest error (an exact fit, or every
# residual alike) give no standard error to measure "within one" by: the
# rule then takes the lowest error itself, as "min" does.
select_onesigma <- function(resid) select_sigma(resid, 1)

# The fewest components whose RMSECV is within k standard errors of the
# lowest (k = 1: pls's one-sigma rule).
select_sigma <- function(resid, k) {
  rmse <- pooled_rmse(resid)
  if (!any(is.finite(rmse))) return(0L)
  best <- which.min(rmse)
  m <- sum(!is.na(resid[, , 1L]))
  se <- apply(resid, 3L, function(e) stats::sd(c(e), na.rm = TRUE)) / sqrt(m)
  if (!is.finite(se[best]) || !(se[best] > 0)) return(best - 1L)
  first_of(which(rmse - k * se < rmse[best]), best) - 1L
}

# Wold's R: the number of components before the first whose pooled PRESS
# is at least `limit` times that of one fewer (all of them when none is).
select_wold <- function(resid, limit = 1) {
  rmse <- pooled_rmse(resid)
  if (!any(is.finite(rmse))) return(0L)
  ratio <- (rmse[-1L] / rmse[-length(rmse)])^2
  as.integer(first_of(which(is.na(ratio) | ratio >= limit), length(rmse)) - 1L)
}

# The first of `candidates`, or `otherwise` when there is none: a rule's
# pick without min() over an empty set.
first_of <- function(candidates, otherwise) {
  if (length(candidates)) candidates[[1L]] else otherwise
}

select_randomization <- function(resid, nperm, alpha) {
  rmse <- pooled_rmse(resid)
  if (!any(is.finite(rmse))) return(0L)
  best <- which.min(rmse)
  if (best == 1L) return(0L)
  sq <- apply(resid^2, c(1L, 3L), sum, na.rm = TRUE)
  pvals <- vapply(seq_len(best - 1L), function(a)
    randomization_p(sq[, a], sq[, best], nperm), numeric(1))
  first_of(which(pvals > alpha), best) - 1L
}

# The sign-flip test of pls's selectNcomp() on per-row squared errors: how
# often a random sign pattern makes the mean difference at least as large
# as the one observed.  Drawn as pls draws it, so that the same seed gives
# the same p-value.
randomization_p <- function(new_sq, best_sq, nperm) {
  d <- new_sq - best_sq
  md <- mean(d)
  N <- length(d)
  signs <- round(matrix(stats::runif(N * nperm), N, nperm)) * 2 - 1
  (sum(colMeans(d * signs) >= md) + 0.5) / (nperm + 1)
}

# Cross-validated error rate per number of components 0..ncomp, the class
# taken as the largest predicted indicator (the first on a tie).
cv_error_rates <- function(pred, classes) {
  vapply(seq_len(dim(pred)[3]), function(a) {
    mean(max.col(pred[, , a], ties.method = "first") != as.integer(classes))
  }, numeric(1))
}

select_error <- function(pred, classes) {
  err <- cv_error_rates(pred, classes)
  if (!any(is.finite(err))) return(0L)
  best <- which.min(err)
  se <- sqrt(err[best] * (1 - err[best]) / length(classes))
  first_of(which(err <= err[best] + se), best) - 1L
}

# The Q2 rule.  Like SIMCA's it keeps adding components while they reach
# the limit, but a weak component (Q2 total under 0.0975) does not end it
# when a later one reaches the limit: on spectra a first component that
# mostly models baseline can be weak and the next ones strong.  A harmful
# component does end it: one whose cross-validation is worse than going
# without it.  The pick is the last component reaching the limit before
# the first harmful one (0 when none does).  An undefined Q2 counts as
# harmful.
suggested_ncomp <- function(q2total, harmful = q2total < 0) {
  harmful <- is.na(harmful) | harmful | is.na(q2total)
  upto <- first_of(which(harmful), length(q2total) + 1L) - 1L
  passed <- which(q2total[seq_len(upto)] >= q2_limit)
  as.integer(if (length(passed)) passed[[length(passed)]] else 0L)
}

# The component the Q2 rule stopped at while a later one reaches the limit
# (NA when the rule stopped at no such component): print and summary name
# it, since that later component is left out.
q2_rule_stop <- function(q2total, harmful = q2total < 0) {
  harmful <- is.na(harmful) | harmful | is.na(q2total)
  stop_at <- first_of(which(harmful), NA_integer_)
  if (is.na(stop_at)) return(NA_integer_)
  later <- seq_along(q2total) > stop_at & !is.na(q2total) & q2total >= q2_limit
  if (any(later)) as.integer(stop_at) else NA_integer_
}

# Per component, whether its cross-validation is worse than going without
# it.  Under the whole model (cv_prep = "model"): the left-out models' PRESS
# with h components above that with h - 1, i.e. RMSECV rises.  Under the
# per-component schemes: Q2 total below 0, the left-out fits predicting the
# residual of h - 1 components worse than leaving it as it is.
harmful_components <- function(fit) {
  if (is.null(fit$Q2total)) return(NULL)
  out <- if (identical(fit$cv_prep, "model") && !is.null(fit$PRESS0)) {
    press <- c(sum(fit$PRESS0), colSums(fit$PRESS))
    press[-1L] > press[-length(press)]
  } else fit$Q2total < 0
  stats::setNames(is.na(out) | out, names(fit$Q2total))
}

# TRUE when a cross-validated fit selected the largest number of components
# it fitted and the data were not explained exactly before it (then more
# components would fit rounding): the error may fall further with more.
selected_at_largest <- function(fit) {
  if (is.null(fit$rule) || is.null(fit$selected) || !is.null(fit$exhausted_after))
    return(FALSE)
  if (fit$selected < 1L || fit$selected != fit$ncomp) return(FALSE)
  before <- fit$RSS[, seq_len(fit$ncomp), drop = FALSE]
  exact <- !(before > exact_fraction * fit$RSS[, 1L])
  !any(colSums(is.na(exact) | exact)[-1L] == nrow(before))
}

# How many components to fit next when the selection is at the largest
# fitted: twice as many, up to min(n - 1, p) (NA when that is already
# reached).
more_ncomp <- function(fit) {
  top <- min(nrow(fit$T) - 1L, nrow(fit$W))
  if (fit$ncomp >= top) NA_integer_ else as.integer(min(2L * fit$ncomp, top))
}
