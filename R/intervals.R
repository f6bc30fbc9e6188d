# Prediction intervals by CV+ (Barber, Candes, Ramdas and Tibshirani 2021,
# "Predictive inference with the jackknife+"; with leave-one-out, the
# jackknife+).  Row i of the training data, in segment k(i), has the
# left-out residual R_i = |y_i - mu_k(i)(x_i)| under the model mu_k(i)
# fitted without its segment.  A new row x gets the interval from the
# floor(alpha (n + 1))-th smallest of mu_k(i)(x) - R_i to the
# ceiling((1 - alpha) (n + 1))-th smallest of mu_k(i)(x) + R_i, alpha =
# 1 - level: each training row speaks through the model that did not see
# it.  Its coverage is at least 1 - 2 alpha whatever the distribution, and
# close to 1 - alpha for stable fits; how close for PLS is measured by
# bench/interval_study.R.

# How much the fit may keep of its left-out models: their weights,
# loadings and response weights, (2 p + q) ncomp doubles a segment.
models_kept_bytes <- function() megabytes_option("quorvex.keep_models_mb", 64) * 2^20

keeps_models <- function(nseg, p, q, ncomp) {
  8 * as.double(nseg) * (2 * p + q) * ncomp <= models_kept_bytes()
}

# The left-out models as the fit keeps them, from the engine's outputs:
# each segment's W, P (p x ncomp x nseg) and C (q x ncomp x nseg) in its own
# preparation, and the centres it took off the prepared X and Y.
kept_models <- function(models, p, q, ncomp, nseg, xfac) {
  if (is.null(models$wseg)) return(NULL)
  stopifnot(all(dim(models$wseg) == c(p, ncomp, nseg)),
            all(dim(models$cseg) == c(q, ncomp, nseg)))
  list(W = models$wseg, P = models$pseg, C = models$cseg, xcen = models$xcen,
       ycen = models$ycen, xfac = xfac)
}

# The predictions of rows X (the fit's predictors, user's scale) by every
# segment's left-out model with ncomp components: an array rows x q x nseg
# in the responses' units.
left_out_predictions <- function(fit, X, ncomp) {
  kept <- fit$cv_models
  nseg <- dim(kept$W)[3]
  q <- nrow(fit$C)
  Xp <- fit_scaled_x(fit, X)
  out <- array(0, c(nrow(X), q, nseg))
  h <- seq_len(ncomp)
  for (k in seq_len(nseg)) {
    x0 <- segment_prepared_x(Xp, kept, k)
    y <- matrix(kept$ycen[, k], nrow(X), q, byrow = TRUE)
    if (ncomp > 0) {
      W <- kept$W[, h, k, drop = FALSE]
      dim(W) <- c(nrow(fit$W), ncomp)
      P <- kept$P[, h, k, drop = FALSE]
      dim(P) <- dim(W)
      C <- kept$C[, h, k, drop = FALSE]
      dim(C) <- c(q, ncomp)
      # A component the model could not fit has w = p = c = 0 and adds
      # nothing.  Rows with missing cells (a fit with missing = "nipals")
      # take their scores from the cells present, as the models did.
      T <- if (anyNA(x0)) project_prepared_missing(x0, W, P, ncomp)$T
        else x0 %*% score_weights(W, P)
      y <- y + T %*% t(C)
    }
    out[, , k] <- sweep(sweep(y, 2, fit$scale$Y, "*"), 2, fit$center$Y, "+")
  }
  out
}

# Rows X (user's scale) centred and scaled as the fit on all rows prepared
# its own.
fit_scaled_x <- function(fit, X) sweep(sweep(X, 2, fit$center$X, "-"), 2, fit$scale$X, "/")

# Rows Xp (as fit_scaled_x() gives them) as segment k's kept model saw its
# rows: less that model's own centres, and times its scale factors when the
# segments were scaled apart.
segment_prepared_x <- function(Xp, kept, k) {
  x0 <- sweep(Xp, 2, kept$xcen[, k], "-")
  if (!is.null(kept$xfac)) x0 <- sweep(x0, 2, kept$xfac[, k], "*")
  x0
}

# The segment of each training row (1-based), in the fit's rows.
row_segments <- function(fit) {
  n <- nrow(fit$T)
  if (!identical(fit$validation, "CV")) return(seq_len(n))
  seg_of <- integer(n)
  segs <- unclass(fit$segments)
  for (s in seq_along(segs)) seg_of[segs[[s]]] <- s
  seg_of
}

# The ranks of CV+'s limits among n values at `level`: the lower one may
# fall below 1 and the upper one pass n, and the limit is then infinite.
interval_ranks <- function(n, level) {
  alpha <- 1 - level
  # The allowance keeps a product that is whole in exact arithmetic, such
  # as 20 x 0.05, on its own rank.
  c(lower = floor(alpha * (n + 1) + 1e-9), upper = ceiling((1 - alpha) * (n + 1) - 1e-9))
}

# CV+ limits of rows X for every response: an array rows x 3 x q with
# columns fit (the fit's own prediction), lwr and upr.
cv_plus <- function(fit, X, ncomp, level, point) {
  check_interval_fit(fit, ncomp)
  mu <- left_out_predictions(fit, X, ncomp)
  seg_of <- row_segments(fit)
  Y <- fit_data(fit)$Y
  cvpred <- if (ncomp == 0) cv_mean_predictions(fit) else fit$cvpred[, , ncomp]
  cvpred <- matrix(cvpred, nrow(Y))
  q <- ncol(Y)
  out <- array(NA_real_, c(nrow(X), 3L, q),
               dimnames = list(rownames(X), c("fit", "lwr", "upr"), colnames(point)))
  out[, "fit", ] <- point
  for (r in seq_len(q)) {
    present <- which(!is.na(Y[, r]))
    R <- abs(Y[present, r] - cvpred[present, r])
    ranks <- interval_ranks(length(present), level)
    M <- mu[, r, seg_of[present], drop = FALSE]
    dim(M) <- c(nrow(X), length(present))
    out[, "lwr", r] <- limit_rows(sweep(M, 2, R, "-"), ranks[["lower"]])
    out[, "upr", r] <- limit_rows(sweep(M, 2, R, "+"), ranks[["upper"]])
  }
  out
}

# The k-th smallest of each row of V; -Inf below rank 1, Inf past the end.
limit_rows <- function(V, k) {
  if (k < 1) return(rep(-Inf, nrow(V)))
  if (k > ncol(V)) return(rep(Inf, nrow(V)))
  apply(V, 1L, function(v) if (anyNA(v)) NA_real_ else sort(v, partial = k)[k])
}

# The left-out predictions with 0 components: each segment's model
# predicts its rows by the mean of Y over its remaining rows.
cv_mean_predictions <- function(fit) {
  seg_of <- row_segments(fit)
  kept <- fit$cv_models
  pred <- t(kept$ycen[, seg_of, drop = FALSE])
  sweep(sweep(pred, 2, fit$scale$Y, "*"), 2, fit$center$Y, "+")
}

check_interval_fit <- function(fit, ncomp) {
  if (!is.null(fit$classes))
    stop("interval = \"prediction\" needs numeric responses; this fit is a classifier",
         call. = FALSE)
  if (is.null(fit$cvpred))
    stop(sprintf("interval = \"prediction\" needs the left-out models of the whole-model cross-validation, which %s does not give; use validation = \"LOO\" or \"CV\" with cv_prep = \"model\"",
                 if (identical(fit$validation, "none")) "validation = \"none\""
                 else sprintf("cv_prep = \"%s\"", fit$cv_prep)), call. = FALSE)
  if (is.null(fit[["cv_models"]]))
    stop(sprintf("this fit did not keep its %d left-out models (%.0f MB, over the %.0f MB of option quorvex.keep_models_mb): fit with validation = \"CV\" and fewer segments, or raise the option",
                 fit$models_not_kept$nseg %||% NA_integer_, (fit$models_not_kept$bytes %||% NA) / 2^20,
                 models_kept_bytes() / 2^20), call. = FALSE)
  invisible()
}
