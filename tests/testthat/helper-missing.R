# NIPALS with missing cells written out in plain R, loop by loop, as
# quorvex.h sets it out for bouclemf and bouclem: every sum from 0 in
# increasing index order over the cells present, then divided once by the
# sum of the squared weights over them; a column or row with every cell
# present as the complete data's.  NA marks a missing cell.

# w[j] = sum over present i of v[i] * A[i, j], divided by b[j] = sum of
# v[i]^2 over the same cells; a complete column sums (v[i] / b) * A[i, j].
lit_columns_na <- function(A, v) {
  out <- numeric(ncol(A))
  for (j in seq_len(ncol(A))) {
    b <- 0
    for (i in seq_len(nrow(A))) if (!is.na(A[i, j])) b <- b + v[i] * v[i]
    o <- 0
    if (!anyNA(A[, j])) {
      for (i in seq_len(nrow(A))) o <- o + (v[i] / b) * A[i, j]
    } else {
      for (i in seq_len(nrow(A))) if (!is.na(A[i, j])) o <- o + v[i] * A[i, j]
      o <- o / b
    }
    out[j] <- o
  }
  out
}

# t[i] over the present cells of row i, divided by the sum of v[j]^2 over
# them; a row with every cell present as the complete-data fit forms it.
lit_rows_na <- function(A, v, divided) {
  vv <- seq_sum(v * v)
  out <- numeric(nrow(A))
  for (i in seq_len(nrow(A))) {
    present <- which(!is.na(A[i, ]))
    s <- 0
    if (length(present) == ncol(A)) {
      for (j in present) s <- s + if (divided) (v[j] / vv) * A[i, j] else A[i, j] * v[j]
    } else {
      a <- 0
      for (j in present) a <- a + v[j] * v[j]
      for (j in present) s <- s + A[i, j] * v[j]
      s <- s / a
    }
    out[i] <- s
  }
  out
}

lit_start_na <- function(Y) {
  for (r in seq_len(ncol(Y))) if (any(!is.na(Y[, r]) & Y[, r] != 0)) return(r)
  0L
}

# ncomp components on all rows; X and Y prepared, NA where missing.
lit_fit_na <- function(X, Y, ncomp) {
  n <- nrow(X); p <- ncol(X); q <- ncol(Y)
  out <- list(W = matrix(0, p, ncomp), P = matrix(0, p, ncomp), T = matrix(0, n, ncomp),
              U = matrix(0, n, ncomp), C = matrix(0, q, ncomp), RSS = matrix(0, q, ncomp),
              passes = integer(ncomp))
  for (h in seq_len(ncomp)) {
    r0 <- lit_start_na(Y)
    u <- ifelse(is.na(Y[, r0]), 0, Y[, r0])
    wold <- rep(1, p)
    pass <- 0L
    repeat {
      pass <- pass + 1L
      w <- lit_columns_na(X, u)
      w <- w / seq_sum(w * w)^0.5
      t <- lit_rows_na(X, w, FALSE)
      cc <- lit_columns_na(Y, t)
      u <- lit_rows_na(Y, cc, TRUE)
      e <- w - wold
      wold <- w
      delta <- seq_sum(e * e)
      if (isTRUE(delta < 1e-12) || is.nan(delta) || pass > 3000L) break
    }
    out$W[, h] <- w; out$T[, h] <- t; out$C[, h] <- cc; out$U[, h] <- u
    out$P[, h] <- lit_columns_na(X, t)
    out$passes[h] <- pass
    for (r in seq_len(q)) {
      s <- 0
      for (i in seq_len(n)) if (!is.na(Y[i, r])) s <- s + (Y[i, r] - t[i] * cc[r])^2
      out$RSS[r, h] <- s
    }
    X <- X - outer(t, out$P[, h])
    Y <- Y - outer(t, cc)
  }
  out$X <- X
  out$Y <- Y
  out
}

# The whole model of every segment on its remaining rows, centred on their
# present cells (and scaled by xfac, p x nseg); the left-out rows predicted
# from their present cells.  n x q x (ncomp + 1).
lit_models_na <- function(X, Y, ncomp, segs, center = TRUE, xfac = NULL) {
  n <- nrow(X); q <- ncol(Y)
  pred <- array(NA_real_, c(n, q, ncomp + 1L))
  for (s in seq_along(segs)) {
    out <- segs[[s]]
    Xk <- X[-out, , drop = FALSE]; Yk <- Y[-out, , drop = FALSE]
    x0 <- X[out, , drop = FALSE]
    mean_of <- function(v) {
      tot <- 0; k <- 0
      for (x in v) if (!is.na(x)) { tot <- tot + x; k <- k + 1 }
      tot / k
    }
    my <- if (center) apply(Yk, 2, mean_of) else rep(0, q)
    for (j in seq_len(ncol(X))) {
      if (center) { m <- mean_of(Xk[, j]); Xk[, j] <- Xk[, j] - m; x0[, j] <- x0[, j] - m }
      if (!is.null(xfac)) { Xk[, j] <- Xk[, j] * xfac[j, s]; x0[, j] <- x0[, j] * xfac[j, s] }
    }
    Yk <- sweep(Yk, 2, my, "-")
    fit <- lit_fit_na(Xk, Yk, ncomp)
    yhat <- matrix(my, length(out), q, byrow = TRUE)
    pred[out, , 1] <- yhat
    for (h in seq_len(ncomp)) {
      th <- lit_rows_na(x0, fit$W[, h], FALSE)
      for (r in seq_len(q)) yhat[, r] <- yhat[, r] + fit$C[r, h] * th
      x0 <- x0 - outer(th, fit$P[, h])
      pred[out, , h + 1] <- yhat
    }
  }
  pred
}

# Cells of a matrix removed at random, none leaving a row or column empty.
with_holes <- function(x, fraction, seed = 3) {
  set.seed(seed)
  repeat {
    y <- x
    y[sample.int(length(x), round(fraction * length(x)))] <- NA
    if (all(rowSums(!is.na(y)) > 0) && all(colSums(!is.na(y)) > 1)) return(y)
  }
}
