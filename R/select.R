# Rules that choose the number of components from the cross-validation.
#
# "onesigma" and "randomization" are those of pls's selectNcomp(): among 0 to
# ncomp components, the fewest whose error is within one standard error of
# the lowest, or not significantly worse than the lowest by a sign-flip
# randomization test of the squared residuals.  "min" takes the lowest
# PRESS; "q2" keeps the components before the first whose Q2 total is below
# 0.0975 = 1 - 0.95^2; "error" (classifiers) is "onesigma" on the
# cross-validated error rate.  With several responses the residuals are
# pooled over them, each in the units the fit prepared it in.

select_rules <- c("onesigma", "randomization", "min", "q2", "error")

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
  if (cv_prep != "model" && select != "q2")
    stop(sprintf("select = \"%s\" needs the whole model's cross-validated residuals, which cv_prep = \"%s\" does not give; use cv_prep = \"model\" or select = \"q2\"",
                 select, cv_prep), call. = FALSE)
  if (select == "error" && !classifier)
    stop("select = \"error\" needs a classifier (a factor response); this fit has numeric responses",
         call. = FALSE)
  select
}

# The number of components each rule picks, from the residuals (n x q x
# (ncomp + 1), prepared units) and the per-component Q2 total; for a
# classifier, `classes` the observed factor and `pred` the cross-validated
# indicators (n x q x (ncomp + 1), original units).  Rules that need the
# residuals are NA without them.
select_all <- function(resid, q2total, classes = NULL, pred = NULL, nperm = 999, alpha = 0.01,
                       rules = select_rules) {
  out <- stats::setNames(rep(NA_integer_, length(select_rules)), select_rules)
  if ("q2" %in% rules) out[["q2"]] <- suggested_ncomp(q2total)
  if (is.null(resid)) return(out)
  if ("onesigma" %in% rules) out[["onesigma"]] <- select_onesigma(resid)
  if ("min" %in% rules) out[["min"]] <- select_min(resid)
  if ("randomization" %in% rules)
    out[["randomization"]] <- select_randomization(resid, nperm, alpha)
  if (!is.null(classes) && "error" %in% rules) out[["error"]] <- select_error(pred, classes)
  out
}

# Pooled root mean squared error per number of components 0..ncomp.
pooled_rmse <- function(resid) {
  sqrt(apply(resid^2, 3L, mean, na.rm = TRUE))
}

select_min <- function(resid) which.min(pooled_rmse(resid)) - 1L

select_onesigma <- function(resid) {
  rmse <- pooled_rmse(resid)
  best <- which.min(rmse)
  m <- sum(!is.na(resid[, , 1L]))
  se <- apply(resid, 3L, function(e) stats::sd(c(e), na.rm = TRUE)) / sqrt(m)
  min(which(rmse - se < rmse[best])) - 1L
}

select_randomization <- function(resid, nperm, alpha) {
  rmse <- pooled_rmse(resid)
  best <- which.min(rmse)
  if (best == 1L) return(0L)
  sq <- apply(resid^2, c(1L, 3L), sum, na.rm = TRUE)
  pvals <- vapply(seq_len(best - 1L), function(a)
    randomization_p(sq[, a], sq[, best], nperm), numeric(1))
  min(c(which(pvals > alpha), best)) - 1L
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
  best <- which.min(err)
  se <- sqrt(err[best] * (1 - err[best]) / length(classes))
  min(which(err <= err[best] + se)) - 1L
}
