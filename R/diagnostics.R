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
  reference <- reference_spe(fit, ncomp)
  if (is.null(newdata)) {
    T <- fit$T[, seq_len(ncomp), drop = FALSE]
    SPE <- reference$spe
    names(SPE) <- rownames(T)
  } else {
    rows <- project_rows(fit, newdata_matrix(fit, newdata), ncomp)
    T <- rows$T
    SPE <- rowSums(rows$E * rows$E, na.rm = TRUE)
  }
  T2 <- rowSums(sweep(T * T, 2, score_variances(fit, ncomp), "/"))
  names(T2) <- rownames(T)
  t2_lim <- if (is.null(newdata)) t2_limit_training(ncomp, n, level) else t2_limit(ncomp, n, level)
  spe_lim <- spe_limit_of(reference$spe, level, reference$usable)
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
  attr(out, "T2.limit") <- t2_lim
  attr(out, "T2.limit.type") <- if (is.null(newdata))
    "training rows: (n - 1)^2 / n Beta(A / 2, (n - A - 1) / 2)" else
    "new rows: A (n^2 - 1) / (n (n - A)) F(A, n - A)"
  attr(out, "SPE.limit") <- spe_lim
  attr(out, "SPE.source") <- reference$source
  attr(out, "DModX.limit") <- dmodx_lim
  attr(out, "level") <- level
  attr(out, "ncomp") <- ncomp
  out
}

# The training rows' SPE that the limits come from: under the whole-model
# cross-validation, each row's X residual under the model fitted without it
# (so a training row and a new row from the same population meet the same
# limit); otherwise the fitted residuals, which the fit has shrunk, scaled
# by n / (n - A - 1) for the degrees of freedom the centring and the A
# components used.  `usable` is FALSE when X is used up (the residual is
# rounding error).
reference_spe <- function(fit, ncomp) {
  n <- nrow(fit$T)
  E <- training_residual(fit, ncomp)
  fitted_spe <- rowSums(E * E, na.rm = TRUE)
  usable <- sum(fitted_spe) > exact_fraction * fit$SSX
  if (!is.null(fit$cv_xres))
    return(list(spe = fit$cv_xres[, ncomp + 1L], usable = usable,
                source = "cross-validated residuals: each row's X residual under the model fitted without it"))
  list(spe = fitted_spe * n / (n - ncomp - 1), usable = usable,
       source = "fitted residuals, times n / (n - A - 1) for the degrees of freedom the fit used")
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

# SPE taken as g chi2(h), g and h matching the mean m and variance v of
# the reference SPE values: g = v / (2 m), h = 2 m^2 / v.  NA when X is used
# up, or the reference has no spread.
spe_limit_of <- function(reference, level, usable = TRUE) {
  m <- mean(reference)
  v <- stats::var(reference)
  if (!usable || !is.finite(v) || !(v > 0) || !(m > 0)) return(NA_real_)
  v / (2 * m) * stats::qchisq(level, 2 * m^2 / v)
}

# DModX: a row's residual standard deviation sqrt(SPE / (p - A)) over the
# pooled one of the reference rows, sqrt(mean(reference) / (p - A)); NA
# without residual degrees of freedom.
dmodx_of <- function(spe, reference, df) {
  if (df <= 0 || !(mean(reference) > 0)) return(rep(NA_real_, length(spe)))
  sqrt(spe / mean(reference))
}
