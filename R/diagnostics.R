# Outlier diagnostics: how far a row lies along the model plane (Hotelling's
# T2 in the space of the scores) and how far off it (SPE, the squared norm of
# the row's X residual), each against a limit at a chosen level.

diagnostics <- function(fit, ncomp = max(1L, working_ncomp(fit)), newdata = NULL, level = 0.95,
                        ...) {
  check_is_fit(fit, "fit")
  check_no_extra(list(...), "diagnostics")
  ncomp <- check_fit_ncomp(ncomp, fit, least = 1L)
  level <- check_level(level)
  n <- nrow(fit$T)
  p <- nrow(fit$W)
  variances <- score_variances(fit, ncomp)
  train_T2 <- rowSums(sweep(fit$T[, seq_len(ncomp), drop = FALSE]^2, 2, variances, "/"))
  centred <- isTRUE(fit$preparation[["center"]])
  reference <- reference_spe(fit, ncomp, leverage_of(train_T2, n, centred))
  if (is.null(newdata)) {
    T2 <- train_T2
    names(T2) <- rownames(fit$T)
    SPE <- reference$spe
    names(SPE) <- names(T2)
  } else {
    rows <- project_rows(fit, newdata_matrix(fit, newdata), ncomp)
    T2 <- rowSums(sweep(rows$T * rows$T, 2, variances, "/"))
    names(T2) <- rownames(rows$T)
    SPE <- rowSums(rows$E * rows$E, na.rm = TRUE)
  }
  t2_lim <- if (is.null(newdata)) t2_limit_training(ncomp, n, level) else t2_limit(ncomp, n, level)
  spe_lim <- spe_limit_of(reference$noise, ncomp, n, centred, level, reference$usable)
  dmodx <- dmodx_of(SPE, reference$spe, p - ncomp)
  dmodx_lim <- if (p > ncomp) sqrt(stats::qf(level, p - ncomp, (n - ncomp - 1) * (p - ncomp)))
               else NA_real_
  if (is.null(newdata)) {
    T2 <- stats::naresid(fit$na.action, T2)
    SPE <- stats::naresid(fit$na.action, SPE)
    dmodx <- stats::naresid(fit$na.action, dmodx)
  }
  outlier <- T2 > t2_lim
  if (!is.na(spe_lim)) outlier <- outlier | SPE > spe_lim
  rows <- names(T2)
  out <- data.frame(T2 = unname(T2), SPE = unname(SPE), DModX = unname(dmodx),
                    outlier = unname(outlier),
                    row.names = if (anyDuplicated(rows)) NULL else rows)
  # A class of its own for as.data.frame(), which writes the limits beside
  # the values; everything else sees a data frame.
  class(out) <- c("quorvex_diagnostics", "data.frame")
  attr(out, "T2.limit") <- t2_lim
  attr(out, "T2.limit.type") <- if (is.null(newdata))
    "training rows: (n - 1)^2 / n Beta(A / 2, (n - A - 1) / 2)" else
    "new rows: A (n^2 - 1) / (n (n - A)) F(A, n - A)"
  attr(out, "SPE.limit") <- spe_lim
  attr(out, "SPE.limit.type") <- spe_limit_type(centred)
  attr(out, "SPE.source") <- reference$source
  attr(out, "DModX.limit") <- dmodx_lim
  attr(out, "level") <- level
  attr(out, "ncomp") <- ncomp
  out
}

# A row's leverage in the regression of X on the scores (and the mean, when
# centred): the diagonal of the hat matrix of cbind(1, T), which for
# orthogonal scores is 1 / n + T2 / (n - 1).
leverage_of <- function(T2, n, centred) {
  centred / n + T2 / (n - 1)
}

# The training rows' SPE, and the noise values the limit comes from.
# Under the whole-model cross-validation the SPE is each row's X residual
# under the model fitted without it (so a training row and a new row from
# the same population meet the same limit).  Otherwise it is the fitted
# residual over (1 - h)^2, h the row's leverage: with the scores held
# fixed, the residual of the row under the regression of X on the other
# rows' scores.  Either way the residual of a row i left out has the
# variance of the noise times 1 / (1 - h_i) (a row far along the plane
# meets its tilt), so `noise` = SPE (1 - h) puts the rows on one footing.
# `usable` is FALSE when X is used up (the residual is rounding error).
reference_spe <- function(fit, ncomp, leverage) {
  E <- training_residual(fit, ncomp)
  fitted_spe <- rowSums(E * E, na.rm = TRUE)
  usable <- sum(fitted_spe) > exact_fraction * fit$SSX
  kept <- pmax(1 - leverage, 0)
  if (!is.null(fit$cv_xres)) {
    spe <- fit$cv_xres[, ncomp + 1L]
    return(list(spe = spe, noise = spe * kept, usable = usable,
                source = "cross-validated residuals: each row's X residual under the model fitted without it"))
  }
  list(spe = fitted_spe / kept^2, noise = fitted_spe / kept, usable = usable,
       source = "fitted residuals over (1 - h)^2, h the row's leverage 1/n + T2/(n - 1): its residual under the regression of X on the other rows' scores")
}
check_level <- function(level) {
  if (!is.numeric(level) || length(level) != 1 || !is.finite(level) || level <= 0 || level >= 1)
    stop(sprintf("level must be a single number between 0 and 1 (e.g. 0.95); got %s",
                 format_value(level)), call. = FALSE)
  level
}

# The variance of each training score column about the model's origin,
# sum(t^2) / (n - 1): with centred data the scores have mean zero, and over
# the training rows T2 then sums to ncomp (n - 1).
score_variances <- function(fit, ncomp) {
  h <- seq_len(ncomp)
  colSums(fit$T[, h, drop = FALSE]^2) / (nrow(fit$T) - 1)
}

# The prepared training X deflated by the first ncomp components: the
# deflation X_h = X_(h-1) - t_h p_h' run back from the fit's final residual.
training_residual <- function(fit, ncomp) {
  E <- fit$Xres
  later <- seq_len(fit$ncomp)[-seq_len(ncomp)]
  if (length(later) > 0)
    E <- E + tcrossprod(fit$T[, later, drop = FALSE], fit$P[, later, drop = FALSE])
  E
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

# A row's SPE taken as its noise times 1 + its leverage as a new row,
# 1 + 1/n + T2/(n - 1).  The noise, SPE / (1 + leverage), is g chi2(nu) with
# nu = 2 m^2 / v from the mean m and variance v of the n reference noise
# values; a new row's noise over their mean m is then F(nu, n nu) (the
# prediction form, which allows for m coming from n rows).  T2 of a new row
# is A (n^2 - 1) / (n (n - A)) F(A, n - A), and the limit is the level
# quantile of SPE over both: the c at which the tail
#   P(F(nu, n nu) > c / (m (1 + 1/n + T2 / (n - 1)))),
# integrated over the density of T2, is 1 - level.  The integral runs over
# x with T2 ~ x^2, which takes away the pole of the density at 0 when A = 1.
# NA when X is used up, or the reference has no spread.
spe_limit_of <- function(noise, A, n, centred, level, usable = TRUE) {
  m <- mean(noise)
  v <- stats::var(noise)
  if (!usable || !is.finite(v) || !(v > 0) || !(m > 0) || n - A < 1) return(NA_real_)
  nu <- 2 * m^2 / v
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
  stats::uniroot(beyond, c(c_low, c_high), tol = 1e-12 * c_high, extendInt = "downX")$root
}

spe_limit_type <- function(centred) {
  sprintf("m (1 + leverage) F(nu, n nu) over a new row's leverage %sT2 / (n - 1), T2 ~ A (n^2 - 1) / (n (n - A)) F(A, n - A); m, nu = 2 m^2 / v from the mean and variance of the training rows' SPE (1 - leverage)",
          if (centred) "1/n + " else "")
}

# DModX: a row's residual standard deviation sqrt(SPE / (p - A)) over the
# pooled one of the reference rows, sqrt(mean(reference) / (p - A)); NA
# without residual degrees of freedom.
dmodx_of <- function(spe, reference, df) {
  if (df <= 0 || !(mean(reference) > 0)) return(rep(NA_real_, length(spe)))
  sqrt(spe / mean(reference))
}
