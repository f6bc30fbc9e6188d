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
#
# Those limits widen only as far as the left-out models disagree about x,
# which for a row far out along the plane or off it is little: their
# width is nearly +/- a quantile of the R_i for every row, and the rows
# the outlier flags mark are covered far less often than the level.  The
# normalized form (the default) measures each residual in units of the
# row's spread under the model that left it out,
#   s_k(x) = sqrt(1 + leverage + SPE / median SPE),
# leverage = 1/m + T2 / (m - 1) the row's leverage as a new row of model k
# (m rows; 1/m only when centred), T2 against that model's score
# variances and SPE the row's X residual after its components, over the
# median of the training rows' left-out SPE: 1 + leverage is the variance
# factor of a prediction along the plane, and the residual off the plane
# is X the model cannot account for.  The training scores are R_i /
# s_k(i)(x_i), each row under its own left-out model, and a new row's
# limits the order statistics of mu_k(i)(x) -/+ s_k(i)(x) R_i / s_k(i)(x_i):
# CV+ of a residual over a spread fitted with the model, for which the
# jackknife+ guarantee holds as it does for the plain residual.  The spread
# of a row with missing cells takes its SPE over the cells present, per
# cell times p, as do the training rows'.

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

# Rows X (the fit's predictors, user's scale) under every segment's
# left-out model with ncomp components: their predictions (mu, an array
# rows x q x nseg in the responses' units) and, with `spread`, their T2
# against each model's score variances and SPE after its components (rows
# x nseg each, the SPE of a row with missing cells over its cells present,
# per cell times p).
under_kept_models <- function(fit, X, ncomp, spread = TRUE) {
  kept <- fit$cv_models
  nseg <- dim(kept$W)[3]
  q <- nrow(fit$C)
  p <- nrow(fit$W)
  Xp <- fit_scaled_x(fit, X)
  mu <- array(0, c(nrow(X), q, nseg))
  T2 <- SPE <- if (spread) matrix(0, nrow(X), nseg)
  m <- length(row_segments(fit)) - tabulate(row_segments(fit), nbins = nseg)
  cells <- rowSums(!is.na(X))
  h <- seq_len(ncomp)
  for (k in seq_len(nseg)) {
    x0 <- segment_prepared_x(Xp, kept, k)
    y <- matrix(kept$ycen[, k], nrow(X), q, byrow = TRUE)
    E <- x0
    if (ncomp > 0) {
      W <- kept$W[, h, k, drop = FALSE]
      dim(W) <- c(p, ncomp)
      P <- kept$P[, h, k, drop = FALSE]
      dim(P) <- dim(W)
      C <- kept$C[, h, k, drop = FALSE]
      dim(C) <- c(q, ncomp)
      # A component the model could not fit has w = p = c = 0 and adds
      # nothing.  Rows with missing cells (a fit with missing = "nipals")
      # take their scores from the cells present, as the models did.
      if (anyNA(x0)) {
        scored <- project_prepared_missing(x0, W, P, ncomp)
        T <- scored$T
        if (spread) E <- scored$E
      } else {
        T <- x0 %*% score_weights(W, P)
        if (spread) E <- x0 - tcrossprod(T, P)
      }
      y <- y + T %*% t(C)
      if (spread) {
        v <- fit$cv_tss[k, h] / (m[k] - 1)
        terms <- sweep(T * T, 2, v, "/")
        terms[, !(v > 0)] <- 0
        T2[, k] <- rowSums(terms)
      }
    }
    if (spread) SPE[, k] <- rowSums(E * E, na.rm = TRUE) * (p / cells)
    mu[, , k] <- sweep(sweep(y, 2, fit$scale$Y, "*"), 2, fit$center$Y, "+")
  }
  list(mu = mu, T2 = T2, SPE = SPE, m = m)
}

# The predictions of rows X by every segment's left-out model.
left_out_predictions <- function(fit, X, ncomp) under_kept_models(fit, X, ncomp, FALSE)$mu

# The spread sqrt(1 + leverage + SPE / median SPE) of rows with T2 and SPE
# under a model of m rows; without a usable SPE (X used up) the SPE term
# is left out.
row_spread <- function(T2, SPE, m, centred, median_spe) {
  off <- if (is.finite(median_spe) && median_spe > 0) SPE / median_spe else 0
  sqrt(1 + centred / m + T2 / (m - 1) + off)
}

# Each training row's spread under its own left-out model, and the median
# SPE the spreads of new rows are measured against.
training_spreads <- function(fit, ncomp) {
  seg_of <- row_segments(fit)
  nseg <- dim(fit$cv_models$W)[3]
  m <- length(seg_of) - tabulate(seg_of, nbins = nseg)
  T2 <- if (ncomp > 0) unname(left_out_t2(fit, ncomp)) else numeric(length(seg_of))
  X <- fit_data(fit)$X
  SPE <- fit$cv_xres[, ncomp + 1L] * (ncol(X) / rowSums(!is.na(X)))
  E <- training_residual(fit, ncomp)
  usable <- sum(E * E, na.rm = TRUE) > exact_fraction * fit$SSX
  median_spe <- if (usable) stats::median(SPE) else NA_real_
  centred <- isTRUE(fit$preparation[["center"]])
  list(spread = row_spread(T2, SPE, m[seg_of], centred, median_spe), T2 = T2, SPE = SPE,
       median_spe = median_spe)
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
# columns fit (the fit's own prediction), lwr and upr; normalized by the
# rows' spreads when `adaptive`.
cv_plus <- function(fit, X, ncomp, level, point, adaptive = TRUE) {
  check_interval_fit(fit, ncomp)
  under <- under_kept_models(fit, X, ncomp, spread = adaptive)
  seg_of <- row_segments(fit)
  if (adaptive) {
    train <- training_spreads(fit, ncomp)
    centred <- isTRUE(fit$preparation[["center"]])
    S <- row_spread(under$T2, under$SPE, rep(under$m, each = nrow(X)), centred,
                    train$median_spe)
  }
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
    M <- under$mu[, r, seg_of[present], drop = FALSE]
    dim(M) <- c(nrow(X), length(present))
    lim <- if (adaptive)
      cv_plus_limits(M, R / train$spread[present], level,
                     S[, seg_of[present], drop = FALSE])
    else cv_plus_limits(M, R, level)
    out[, "lwr", r] <- lim$lwr
    out[, "upr", r] <- lim$upr
  }
  out
}

# The limits of CV+ over n training rows: M (rows x n) the new rows'
# predictions by each training row's left-out model, R (n) the training
# rows' scores and S (rows x n, or 1 for the plain form) the new rows'
# spreads under the same models.  The lower limit is the
# floor(alpha (n + 1))-th smallest of M - S R, the upper the
# ceiling((1 - alpha) (n + 1))-th smallest of M + S R.
cv_plus_limits <- function(M, R, level, S = 1) {
  ranks <- interval_ranks(length(R), level)
  SR <- if (identical(S, 1)) matrix(R, nrow(M), length(R), byrow = TRUE)
    else sweep(S, 2, R, "*")
  list(lwr = limit_rows(M - SR, ranks[["lower"]]), upr = limit_rows(M + SR, ranks[["upper"]]))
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
