# Outlier diagnostics: how far a row lies along the model plane (Hotelling's
# T2 in the space of the scores) and how far off it (SPE, the squared norm of
# the row's X residual), each against a limit at a chosen level.

diagnostics <- function(fit, ncomp = max(1L, working_ncomp(fit)), newdata = NULL, level = 0.95,
                        ...) {
  check_is_fit(fit, "fit")
  check_no_extra(list(...), "diagnostics")
  ncomp <- check_fit_ncomp(ncomp, fit, least = 1L)
  level <- check_level(level)
  train_E <- training_residual(fit, ncomp)
  if (is.null(newdata)) {
    T <- fit$T[, seq_len(ncomp), drop = FALSE]
    E <- train_E
  } else {
    rows <- project_rows(fit, newdata_matrix(fit, newdata), ncomp)
    T <- rows$T
    E <- rows$E
  }
  T2 <- rowSums(sweep(T * T, 2, score_variances(fit, ncomp), "/"))
  SPE <- rowSums(E * E)
  names(T2) <- names(SPE) <- rownames(T)
  if (is.null(newdata)) {
    T2 <- stats::naresid(fit$na.action, T2)
    SPE <- stats::naresid(fit$na.action, SPE)
  }
  t2_lim <- t2_limit(ncomp, nrow(fit$T), level)
  spe_lim <- spe_limit(train_E, level, fit$SSX)
  outlier <- T2 > t2_lim
  if (!is.na(spe_lim)) outlier <- outlier | SPE > spe_lim
  rows <- names(T2)
  out <- data.frame(T2 = unname(T2), SPE = unname(SPE), outlier = unname(outlier),
                    row.names = if (anyDuplicated(rows)) NULL else rows)
  attr(out, "T2.limit") <- t2_lim
  attr(out, "SPE.limit") <- spe_lim
  attr(out, "level") <- level
  attr(out, "ncomp") <- ncomp
  out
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

# T2 of a new observation of a model with A components fitted to n rows
# follows A (n^2 - 1) / (n (n - A)) F(A, n - A).
t2_limit <- function(A, n, level) {
  A * (n^2 - 1) / (n * (n - A)) * stats::qf(level, A, n - A)
}

# Box's scaled chi-squared: SPE is taken as g chi2(h) with the mean and
# variance of a sum of squared normal residuals of covariance S = E'E / (n - 1),
# g = tr(S^2) / tr(S), h = tr(S)^2 / tr(S^2).  NA when X is used up (the
# residual is rounding error): there is no scale for a limit.
spe_limit <- function(E, level, ssx) {
  sse <- sum(E * E)
  if (!(sse > exact_fraction * ssx)) return(NA_real_)
  n <- nrow(E)
  gram <- if (nrow(E) < ncol(E)) tcrossprod(E) else crossprod(E)
  theta1 <- sse / (n - 1)
  theta2 <- sum(gram * gram) / (n - 1)^2
  g <- theta2 / theta1
  h <- theta1^2 / theta2
  g * stats::qchisq(level, h)
}
