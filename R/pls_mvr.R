# A fit as pls's own model object, class "mvr", so that the functions of
# pls that are not generic (selectNcomp(), jack.test(), var.jack(),
# explvar(), corrplot(), biplot(), ...) read it as they read a fit of
# plsr(): the same parts, in pls's units and layout.
#
# pls keeps its coefficients, means and loadings on X as it divides it
# (X / scale, when scaled) and Y unscaled; so does the object here, with
# `scale` holding the divisors.  The left-out models' coefficients
# (validation$coefficients, which jack.test() reads) are, as pls keeps
# them, each on the scale of its own segment's rows.

as.mvr <- function(x, ...) UseMethod("as.mvr")

as.mvr.default <- function(x, ...) {
  stop(sprintf("as.mvr() takes a fit of pls2() or opls(), not %s", class(x)[1]), call. = FALSE)
}

# OPLS with 1 + k components fits and predicts as PLS with k + 1: its mvr
# object is that of the PLS fit behind it, whose components are PLS's.
as.mvr.quorvex_opls <- function(x, ...) {
  check_no_extra(list(...), "as.mvr")
  out <- as.mvr.quorvex(x$pls)
  out$call <- x$call
  out
}

as.mvr.quorvex <- function(x, ...) {
  check_no_extra(list(...), "as.mvr")
  refuse_missing_cells(x, "as.mvr()")
  data <- fit_data(x)
  X <- data$X
  Y <- data$Y
  K <- x$exhausted_after %||% x$ncomp
  h <- seq_len(K)
  comps <- paste("Comp", h)
  models <- paste(h, "comps")
  n <- nrow(X)
  q <- ncol(Y)
  sy <- x$scale$Y
  scaled <- isTRUE(x$preparation[["scaleX"]])
  xnames <- colnames(X)
  ynames <- colnames(Y)
  # Coefficients on X / scale, Y in its units: B_a = W (P'W)^-1 C' times sy.
  B <- array(0, c(ncol(X), q, K), dimnames = list(xnames, ynames, models))
  for (a in h) B[, , a] <- sweep(prepared_coef(x, a), 2, sy, "*")
  fitted <- array(0, c(n, q, K), dimnames = list(rownames(X), ynames, models))
  for (a in h) fitted[, , a] <- fitted_values(x, a)
  W <- x$W[, h, drop = FALSE]
  P <- x$P[, h, drop = FALSE]
  tagged <- function(m, cls, names) {
    dimnames(m) <- list(names, comps)
    class(m) <- cls
    m
  }
  out <- list(
    coefficients = B,
    scores = tagged(x$T[, h, drop = FALSE], "scores", rownames(X)),
    loadings = tagged(P, "loadings", xnames),
    loading.weights = tagged(W, "loadings", xnames),
    Yscores = tagged(x$U[, h, drop = FALSE], "scores", rownames(X)),
    Yloadings = tagged(sweep(x$C[, h, drop = FALSE], 1, sy, "*"), "loadings", ynames),
    projection = `dimnames<-`(W %*% solve(crossprod(P, W)), list(xnames, comps)),
    Xmeans = unname(x$center$X / x$scale$X),
    Ymeans = unname(x$center$Y),
    fitted.values = fitted,
    residuals = array(c(Y) - c(fitted), dim(fitted), dimnames(fitted)),
    Xvar = stats::setNames(colSums(x$T[, h, drop = FALSE]^2) * colSums(P^2), comps),
    Xtotvar = x$SSX,
    fit.time = c(elapsed = 0),
    ncomp = K,
    # NIPALS, which pls calls the orthogonal scores algorithm.
    method = "oscorespls",
    center = isTRUE(x$preparation[["center"]]))
  if (scaled) out$scale <- x$scale$X
  out$validation <- mvr_validation(x, X, Y, K, B)
  out$na.action <- x$na.action
  out$call <- x$call
  out$terms <- x$terms %||% stats::terms(Y ~ X)
  # A model frame of the matrices (pls reads the responses from it), and
  # X itself, which model.matrix() of an mvr object returns.
  frame <- data.frame(Y = I(Y), X = I(X))
  attr(frame, "terms") <- stats::terms(Y ~ X)
  out$model <- frame
  out$x <- X
  class(out) <- "mvr"
  out
}

# pls's validation part: the left-out predictions of the whole-model
# cross-validation, PRESS (PRESS0: the left-out means), the left-out
# models' coefficients and pls's adjustment for adjCV, from the models the
# fit kept.  NULL when the fit has no whole-model cross-validation.
mvr_validation <- function(fit, X, Y, K, B) {
  if (is.null(fit$cvpred)) return(NULL)
  h <- seq_len(K)
  models <- paste(h, "comps")
  n <- nrow(Y)
  q <- ncol(Y)
  pred <- array(fit$cvpred[, , h, drop = FALSE], c(n, q, K),
                dimnames = list(rownames(X), colnames(Y), models))
  press <- matrix(colSums((pred - c(Y))^2), q, K, dimnames = list(colnames(Y), models))
  segs <- if (identical(fit$validation, "CV")) unclass(fit$segments) else as.list(seq_len(n))
  attr(segs, "type") <- if (identical(fit$validation, "CV"))
    attr(fit$segments, "type") %||% "user supplied" else "leave-one-out"
  out <- list(method = "CV", pred = pred, coefficients = NULL, gammas = NULL,
              PRESS0 = stats::setNames(fit$PRESS0, colnames(Y)), PRESS = press,
              adj = matrix(NA_real_, q, K, dimnames = dimnames(press)), segments = segs,
              ncomp = K)
  kept <- fit$cv_models
  if (is.null(kept)) {
    warning(sprintf("the fit did not keep its %d left-out models (option quorvex.keep_models_mb): validation$coefficients, which jack.test() needs, and validation$adj, for RMSEP()'s \"adjCV\", are missing",
                    length(segs)), call. = FALSE)
    return(out)
  }
  nseg <- length(segs)
  sy <- fit$scale$Y
  Xp <- fit_scaled_x(fit, X)
  coefs <- array(0, c(ncol(X), q, K, nseg),
                 dimnames = list(colnames(X), colnames(Y), models, paste("Seg", seq_len(nseg))))
  adj <- matrix(0, q, K)
  for (k in seq_len(nseg)) {
    W <- matrix(kept$W[, h, k], ncol(X), K)
    P <- matrix(kept$P[, h, k], ncol(X), K)
    C <- matrix(kept$C[, h, k], q, K)
    R <- score_weights(W, P)
    T <- segment_prepared_x(Xp, kept, k) %*% R
    y <- matrix(kept$ycen[, k], n, q, byrow = TRUE)
    for (a in h) {
      y <- y + tcrossprod(T[, a], C[, a])
      coefs[, , a, k] <- sweep(R[, seq_len(a), drop = FALSE] %*% t(C[, seq_len(a), drop = FALSE]),
                               2, sy, "*")
      all_rows <- sweep(sweep(y, 2, sy, "*"), 2, fit$center$Y, "+")
      adj[, a] <- adj[, a] + length(segs[[k]]) * colSums((all_rows - Y)^2)
    }
  }
  out$coefficients <- coefs
  out$adj[] <- adj / n^2
  out
}
