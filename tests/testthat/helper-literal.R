# The fit written out in plain R arithmetic, step by step as the library is
# documented to compute it.  R's + - * / each round to double on their own
# and nothing here goes through BLAS or a long-double accumulator (no sum(),
# no %*%), so these are the bits an exact build of the library must give.
# `skip` is a 1-based row to leave out, 0 for none; row vectors are packed.

seq_sum <- function(x) {
  s <- 0
  for (v in x) s <- s + v
  s
}

# out[r] = sum over kept k of (v[k] / d) * A[k, r], k increasing.
lit_transposed <- function(A, v, d, skip = 0L) {
  rows <- if (skip > 0) seq_len(nrow(A))[-skip] else seq_len(nrow(A))
  vd <- v / d
  out <- rep(0, ncol(A))
  for (k in seq_along(rows)) out <- out + vd[k] * A[rows[k], ]
  list(out = out, norm = seq_sum(out * out))
}

# out[j] = sum over k of A[j, k] * v[k], or of (v[k] / d) * A[j, k] when d
# is given, for the kept rows j.
lit_direct <- function(A, v, d = NULL, skip = 0L) {
  rows <- if (skip > 0) seq_len(nrow(A))[-skip] else seq_len(nrow(A))
  f <- if (is.null(d)) v else v / d
  out <- rep(0, length(rows))
  for (k in seq_len(ncol(A))) out <- out + A[rows, k] * f[k]
  list(out = out, norm = seq_sum(out * out))
}

lit_passes <- function(X, Y, skip, u, b, wold) {
  pass <- 0L
  repeat {
    pass <- pass + 1L
    xu <- lit_transposed(X, u, b, skip)
    w <- xu$out / xu$norm^0.5
    xw <- lit_direct(X, w, skip = skip)
    yt <- lit_transposed(Y, xw$out, xw$norm, skip)
    yc <- lit_direct(Y, yt$out, yt$norm, skip)
    u <- yc$out
    b <- yc$norm
    e <- w - wold
    wold <- w
    delta <- seq_sum(e * e)
    if (isTRUE(delta < 1e-12) || pass > 3000L) break
  }
  list(w = w, t = xw$out, c = yt$out, u = u, wold = wold, dw = e, tt = xw$norm,
       passes = pass)
}

lit_boucler <- function(X, Y, u = Y[, 1], wold = rep(1, ncol(X))) {
  lit_passes(X, Y, 0L, u, seq_sum(u * u), wold)
}

lit_bouclen <- function(X, Y) {
  n <- nrow(X)
  E <- matrix(0, n, ncol(Y))
  for (i in seq_len(n)) {
    u <- Y[-i, 1]
    fit <- lit_passes(X, Y, i, u, seq_sum(u * u), rep(1, ncol(X)))
    th <- seq_sum(X[i, ] * fit$w)
    yh <- fit$c * th
    E[i, ] <- (Y[i, ] - yh)^2
  }
  list(E = E, yhcv = yh, wcv = fit$w, ccv = fit$c)
}

lit_boucle <- function(X, Y, ncomp, rss0 = vapply(seq_len(ncol(Y)), function(r) seq_sum(Y[, r] * Y[, r]), 0)) {
  p <- ncol(X); q <- ncol(Y); n <- nrow(X)
  out <- list(W = matrix(0, p, ncomp), P = matrix(0, p, ncomp),
              T = matrix(0, n, ncomp), U = matrix(0, n, ncomp),
              C = matrix(0, q, ncomp), PRESS = matrix(0, q, ncomp),
              Q2 = matrix(0, q, ncomp), RSS = cbind(rss0, matrix(0, q, ncomp)))
  for (h in seq_len(ncomp)) {
    fit <- lit_boucler(X, Y)
    out$W[, h] <- fit$w; out$T[, h] <- fit$t; out$C[, h] <- fit$c; out$U[, h] <- fit$u
    out$P[, h] <- lit_transposed(X, fit$t, fit$tt)$out
    for (r in seq_len(q)) {
      e <- Y[, r] - fit$t * fit$c[r]
      out$RSS[r, h + 1] <- seq_sum(e * e)
    }
    cv <- lit_bouclen(X, Y)
    out$PRESS[, h] <- vapply(seq_len(q), function(r) seq_sum(cv$E[, r]), 0)
    out$Q2[, h] <- 1 - out$PRESS[, h] / out$RSS[, h]
    X <- X - outer(fit$t, out$P[, h])
    Y <- Y - outer(fit$t, fit$c)
  }
  out$X <- X
  out$Y <- Y
  out$E <- cv$E
  dimnames(out$RSS) <- NULL
  out
}
