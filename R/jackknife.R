# Jackknife uncertainty of the regression coefficients (Martens' uncertainty
# test) from the cross-validation's left-out models: each segment's model,
# fitted on its remaining rows as the whole-model cross-validation fits it,
# gives coefficients B_s in X's own units; their spread around their mean,
# scaled by the number of segments, estimates the variance of the
# coefficients of the fit on all rows.  pls's jack.test() is the same with
# X unscaled; with X scaled it takes the spread of each segment's
# coefficients on that segment's own scale, which mixes in how the
# segments' standard deviations vary: here every B_s is of one quantity.

jackknife <- function(fit, ncomp = max(1L, working_ncomp(fit)), threads = default_threads(),
                      cluster = NULL) {
  check_is_fit(fit, "fit")
  if (identical(fit$validation, "none"))
    stop("jackknife needs the segments of a cross-validated fit; this one has validation = \"none\": fit it with validation = \"LOO\" or \"CV\"",
         call. = FALSE)
  refuse_missing_cells(fit, "jackknife")
  ncomp <- check_fit_ncomp(ncomp, fit, least = 1L)
  threads <- check_threads(threads)
  segs <- fit$segments %||% loo_segments(nrow(fit$T))
  B <- coef(fit, ncomp = ncomp, intercept = FALSE)
  left <- executor(cluster)$left_out(fit, segs, ncomp, threads)
  k <- length(segs)
  spread <- left - rowMeans(left)
  sd <- matrix(sqrt((k - 1) * rowMeans(spread^2)), nrow(B), dimnames = dimnames(B))
  t <- B / sd
  out <- list(coefficients = B, sd = sd, t = t, df = k - 1L,
              p.value = 2 * stats::pt(-abs(t), k - 1L), ncomp = ncomp,
              segments = k, left_out = array(left, c(dim(B), k), dimnames = c(dimnames(B), list(NULL))))
  class(out) <- "quorvex_jackknife"
  out
}

# The coefficients of the left-out models of segments first..last, a
# column each.  `fit` needs only its data, preparation and Y scale, so that
# a slimmed copy can travel to a cluster's workers or a future.
left_out_coefs <- function(first, last, fit, segs, ncomp, threads) {
  size <- ncol(fit$data$X) * ncol(fit$data$Y)
  vapply(segs[first:last], function(rows) left_out_coef(fit, rows, ncomp, threads),
         numeric(size))
}

# The coefficients (original units, no intercept) of the whole model fitted
# on all rows but `rows`, prepared as that segment's left-out model is: X
# and Y centred on the remaining rows; with scaling, X divided by its
# standard deviation over them and Y by the fit's own scale.
left_out_coef <- function(fit, rows, ncomp, threads) {
  data <- fit_data(fit)
  X <- data$X[-rows, , drop = FALSE]
  Y <- data$Y[-rows, , drop = FALSE]
  sx <- if (fit$preparation[["scaleX"]]) apply(X, 2, stats::sd) else rep(1, ncol(X))
  if (isTRUE(attr(fit$preparation, "pareto"))) sx <- sqrt(sx)
  sy <- fit$scale$Y
  center <- fit$preparation[["center"]]
  Xp <- X
  Yp <- Y
  if (center) {
    Xp <- sweep(Xp, 2, colMeans(X))
    Yp <- sweep(Yp, 2, colMeans(Y))
  }
  Xp <- unname(sweep(Xp, 2, sx, "/"))
  Yp <- unname(sweep(Yp, 2, sy, "/"))
  m <- nrow(Xp)
  out <- native_fit(fit_problem(Xp, Yp, encode_segments(loo_segments(m))), ncomp,
                    colSums(Yp * Yp), threads, validate = FALSE)
  comps <- sum(out$start >= 0L)
  if (comps < ncomp) return(rep(NA_real_, ncol(X) * ncol(Y)))
  piece <- function(v, rows) matrix(v, rows)[, seq_len(ncomp), drop = FALSE]
  W <- piece(out$W, ncol(X))
  P <- piece(out$P, ncol(X))
  C <- piece(out$C, ncol(Y))
  B <- W %*% solve(crossprod(P, W), t(C))
  c(sweep(B / sx, 2, sy, "*"))
}
