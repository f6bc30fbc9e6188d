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
  t2_lim <- if (is.null(newdata)) t2_limit_train(ncomp, n, level) else
    t2_limit_new(ncomp, n, level, left_out_t2_ratio(fit, ncomp))
  spe_lim <- spe_limit_of(reference$noise, ncomp, n, centred, level, reference$usable)
  dmodx <- dmodx_of(SPE, reference$spe, p - ncomp)
  dmodx_lim <- dmodx_limit(ncomp, n, p, level)
  if (is.null(newdata)) {
    T2 <- stats::naresid(fit$na.action, T2)
    SPE <- stats::naresid(fit$na.action, SPE)
    dmodx <- stats::naresid(fit$na.action, dmodx)
  }
  outlier <- T2 > t2_lim$limit
  if (!is.na(spe_lim)) outlier <- outlier | SPE > spe_lim
  rows <- names(T2)
  out <- data.frame(T2 = unname(T2), SPE = unname(SPE), DModX = unname(dmodx),
                    outlier = unname(outlier),
                    row.names = if (anyDuplicated(rows)) NULL else rows)
  # A class of its own for as.data.frame(), which writes the limits beside
  # the values; everything else sees a data frame.
  class(out) <- c("quorvex_diagnostics", "data.frame")
  attr(out, "T2.limit") <- t2_lim$limit
  attr(out, "T2.limit.type") <- t2_lim$type
  attr(out, "SPE.limit") <- spe_lim
  attr(out, "SPE.limit.type") <- spe_limit_type(centred)
  attr(out, "SPE.source") <- reference$source
  attr(out, "DModX.limit") <- dmodx_lim
  attr(out, "level") <- level
  attr(out, "ncomp") <- ncomp
  out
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
