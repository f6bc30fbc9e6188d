# The limits diagnostics() measures T2, SPE and DModX against, and the
# leverage they share.  How often each flags rows of the fitted population
# is measured by bench/outlier_study.R; the limits tried on the way are
# compared in bench/outlier_limits.R.

# A row's leverage in the regression of X on the scores (and the mean, when
# centred): the diagonal of the hat matrix of cbind(1, T), which for
# orthogonal scores is 1 / n + T2 / (n - 1).
leverage_of <- function(T2, n, centred) {
  centred / n + T2 / (n - 1)
}

# T2 of a training row of a model with A components fitted to n rows
# follows (n - 1)^2 / n Beta(A / 2, (n - A - 1) / 2): the row helped place
# the scores it is measured by.
t2_limit_training <- function(A, n, level) {
  (n - 1)^2 / n * stats::qbeta(level, A / 2, (n - A - 1) / 2)
}

# T2 of a new observation follows A (n^2 - 1) / (n (n - A)) F(A, n - A).
t2_limit <- function(A, n, level) {
  A * (n^2 - 1) / (n * (n - A)) * stats::qf(level, A, n - A)
}

# The F form holds for scores along fixed weights.  A PLS fit's weights
# were fitted to the training rows, noise and all, so the training scores
# spread more than a new row's do (at n = 20 with 4 components a new row's
# T2 is about 0.88 of what the F form expects), and the F limit flags too
# few new rows.  The rows the cross-validation left out are new rows to
# their segments' models: refitting each model, a left-out row's T2 under
# it (against that model's own score variances), over the median of the F
# form for a model of m rows, A (m^2 - 1) / (m (m - A)) F(A, m - A), would
# have median 1 if the F form held.  Their median c scales the F limit of
# new rows.  The median rather than the mean: a training row far out
# along the plane has a huge T2 when left out, and would raise a mean (and
# with it the limit new rows meet) by half with one row of 40.  No more
# than `most` segments are refitted, evenly spread over them, so that
# leave-one-out on many rows does not refit every row.  NA (the F limit
# unscaled) without such models or when a refit has no usable T2.
left_out_t2_ratio <- function(fit, ncomp, most = 50L) {
  if (is.null(fit$cv_xres)) return(NA_real_)
  data <- fit_data(fit)
  n <- nrow(data$X)
  segs <- if (identical(fit$validation, "CV")) unclass(fit$segments) else as.list(seq_len(n))
  if (length(segs) > most) segs <- segs[unique(round(seq(1, length(segs), length.out = most)))]
  prep <- fit$preparation
  ratios <- vector("list", length(segs))
  for (k in seq_along(segs)) {
    rows <- segs[[k]]
    m <- n - length(rows)
    if (m - ncomp < 1) return(NA_real_)
    refit <- suppressWarnings(fit_pls2(
      data$X[-rows, , drop = FALSE], data$Y[-rows, , drop = FALSE], ncomp, prep[["center"]],
      scale_given(prep), call = fit$call, threads = 1L, validation = "none",
      missing = fit$missing %||% "rows"))
    if (refit$ncomp < ncomp) return(NA_real_)
    scores <- project_rows(refit, data$X[rows, , drop = FALSE], ncomp)$T
    T2 <- rowSums(sweep(scores^2, 2, score_variances(refit, ncomp), "/"))
    ratios[[k]] <- T2 / (ncomp * (m^2 - 1) / (m * (m - ncomp)) * stats::qf(0.5, ncomp, m - ncomp))
  }
  ratio <- stats::median(unlist(ratios))
  if (is.finite(ratio) && ratio > 0) ratio else NA_real_
}

# A row's SPE taken as its noise times 1 + its leverage as a new row,
# 1 + 1/n + T2/(n - 1).  The noise, SPE / (1 + leverage), is g chi2(nu); a
# new row's noise over the mean m of the n reference noise values is then
# F(nu, n nu) (the prediction form, which allows for m coming from n rows).
# nu comes from m and their variance v, and 2 m^2 / v is too large: for n
# values of g chi2(nu) its log exceeds log nu by about 1/(n - 1) + 4/(n nu)
# (E log v falls short of log E v by half v's relative variance,
# (2/(n - 1) + 12/(n nu)) / 2, and E log m^2 of log E m^2 by m's, 2/(n nu)).
# A nu too large makes the tail too light (new rows at n = 20 and p = 10
# were flagged 1.8 % at 0.99), so nu is taken as
# nu0 exp(-(1/(n - 1) + 4/(n nu0))), nu0 = 2 m^2 / v.  T2 of a new row
# is A (n^2 - 1) / (n (n - A)) F(A, n - A), and the limit is the level
# quantile of SPE over both: the c at which the tail
#   P(F(nu, n nu) > c / (m (1 + 1/n + T2 / (n - 1)))),
# integrated over the density of T2, is 1 - level.  The integral runs over
# x with T2 ~ x^2, which takes away the pole of the density at 0 when A = 1.
# NA when X is used up, or the reference has no spread.
#
# One extreme row (a cell a thousand or a million times the others) would
# make v, and with it 1 / nu, huge: nu near 0 puts the limit near 0 and
# flags every row, or leaves qf() no room and the root no bracket.  So m
# and v are taken over the values whose logarithm lies within 5 MADs above
# the median log (far beyond any chi-squared's tail: a clean set keeps every
# value), nu is at least 1, and the root falls back on its upper bracket
# rather than fail.
spe_limit_of <- function(noise, A, n, centred, level, usable = TRUE) {
  noise <- trimmed_noise(noise[!is.na(noise)])
  m <- mean(noise)
  v <- if (length(noise) > 1) stats::var(noise) else NA_real_
  if (!usable || !is.finite(v) || !(v > 0) || !(m > 0) || n - A < 1) return(NA_real_)
  nu <- 2 * m^2 / v
  nu <- max(nu * exp(-(1 / (n - 1) + 4 / (n * nu))), spe_least_df)
  t2_scale <- A * (n^2 - 1) / (n * (n - A))
  factor <- function(f) 1 + centred / n + t2_scale * f / (n - 1)
  beyond <- function(c) {
    stats::integrate(function(x) {
      f <- x * x
      stats::pf(c / (m * factor(f)), nu, n * nu, lower.tail = FALSE) *
        stats::df(f, A, n - A) * (2 * x)
    }, 0, Inf, rel.tol = 1e-10)$value - (1 - level)
  }
  # The mixture is beyond c_low at least as often as the row of least
  # leverage is; at c_high, half the tail is spent on T2, half on the noise.
  c_low <- m * factor(0) * stats::qf(level, nu, n * nu)
  half <- 1 - (1 - level) / 2
  c_high <- m * factor(stats::qf(half, A, n - A)) * stats::qf(half, nu, n * nu)
  if (!is.finite(c_high) || !(c_high > 0)) return(NA_real_)
  if (!(c_low < c_high)) c_low <- c_high / 2
  tryCatch(stats::uniroot(beyond, c(c_low, c_high), tol = 1e-12 * c_high,
                          extendInt = "downX")$root,
           error = function(e) c_high)
}

# The fewest degrees of freedom the SPE limit takes.
spe_least_df <- 1

# The values less those whose log is more than 5 MADs above the median
# log (the SPE limit's noise, and the left-out values a scaled F is fitted
# to below the conformal rank).
trimmed_noise <- function(noise) {
  l <- log(noise[noise > 0])
  if (length(l) < 3) return(noise)
  spread <- stats::mad(l)
  if (!(spread > 0)) return(noise)
  noise[!(noise > 0) | log(noise) <= stats::median(l) + 5 * spread]
}

spe_limit_type <- function(centred) {
  sprintf("m (1 + leverage) F(nu, n nu) over a new row's leverage %sT2 / (n - 1), T2 ~ A (n^2 - 1) / (n (n - A)) F(A, n - A); m, v the mean and variance of the training rows' SPE (1 - leverage), less any whose log is more than 5 MADs above the median log, nu = 2 m^2 / v exp(-(1 / (n - 1) + 2 v / (n m^2))), at least 1",
          if (centred) "1/n + " else "")
}

# The T2 limit of training rows and its name.
t2_limit_train <- function(A, n, level) {
  list(limit = t2_limit_training(A, n, level),
       type = "training rows: (n - 1)^2 / n Beta(A / 2, (n - A - 1) / 2)")
}

# The T2 limit of new rows and its name: the F form, scaled by the ratio
# of the left-out rows' T2 when the fit has left-out models.
t2_limit_new <- function(A, n, level, ratio) {
  if (is.na(ratio))
    return(list(limit = t2_limit(A, n, level),
                type = "new rows: A (n^2 - 1) / (n (n - A)) F(A, n - A)"))
  list(limit = ratio * t2_limit(A, n, level),
       type = sprintf("new rows: c A (n^2 - 1) / (n (n - A)) F(A, n - A), c = %.4g the median of the left-out rows' T2 under their segments' models refitted without them, each over the median of that form for its model", ratio))
}

# DModX's limit: sqrt(F(level; p - A, (n - A - 1)(p - A))); NA without
# residual degrees of freedom.
dmodx_limit <- function(A, n, p, level) {
  if (p > A) sqrt(stats::qf(level, p - A, (n - A - 1) * (p - A))) else NA_real_
}

# DModX: a row's residual standard deviation sqrt(SPE / (p - A)) over the
# pooled one of the reference rows, sqrt(mean(reference) / (p - A)); NA
# without residual degrees of freedom.
dmodx_of <- function(spe, reference, df) {
  pooled <- mean(reference, na.rm = TRUE)
  if (df <= 0 || !isTRUE(pooled > 0) || !is.finite(pooled)) return(rep(NA_real_, length(spe)))
  sqrt(spe / pooled)
}
