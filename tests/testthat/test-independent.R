# The whole fit on real data against a second route written with R's own
# linear algebra (BLAS products, sum(), row deletion by indexing): the same
# method, none of the library's code paths.

ref_nipals <- function(X, Y) {
  u <- Y[, 1]
  wold <- rep(1, ncol(X))
  for (pass in 1:3001) {
    w <- crossprod(X, u) / sum(u^2)
    w <- w / sqrt(sum(w^2))
    t <- X %*% w
    tt <- sum(t^2)
    c <- crossprod(Y, t) / tt
    u <- Y %*% c / sum(c^2)
    change <- sum((w - wold)^2)
    wold <- w
    if (change < 1e-12) break
  }
  list(w = drop(w), t = drop(t), c = drop(c), u = drop(u), tt = tt)
}

ref_fit <- function(X, Y, ncomp) {
  n <- nrow(X); p <- ncol(X); q <- ncol(Y)
  out <- list(W = matrix(0, p, ncomp), T = matrix(0, n, ncomp), P = matrix(0, p, ncomp),
              C = matrix(0, q, ncomp), U = matrix(0, n, ncomp),
              RSS = matrix(colSums(Y^2), q, ncomp + 1),
              PRESS = matrix(0, q, ncomp), Q2 = matrix(0, q, ncomp))
  for (h in seq_len(ncomp)) {
    f <- ref_nipals(X, Y)
    out$W[, h] <- f$w; out$T[, h] <- f$t; out$C[, h] <- f$c; out$U[, h] <- f$u
    out$P[, h] <- crossprod(X, f$t) / f$tt
    out$RSS[, h + 1] <- colSums((Y - tcrossprod(f$t, f$c))^2)
    E <- matrix(0, n, q)
    for (i in seq_len(n)) {
      g <- ref_nipals(X[-i, , drop = FALSE], Y[-i, , drop = FALSE])
      E[i, ] <- (Y[i, ] - sum(X[i, ] * g$w) * g$c)^2
    }
    out$PRESS[, h] <- colSums(E)
    out$Q2[, h] <- 1 - out$PRESS[, h] / out$RSS[, h]
    X <- X - tcrossprod(f$t, out$P[, h])
    Y <- Y - tcrossprod(f$t, f$c)
  }
  out$X <- X
  out$Y <- Y
  out
}

test_that("boucle on the centred Linnerud data agrees with R's own linear algebra", {
  d <- linnerud_xy()
  ref <- ref_fit(d$X, d$Y, 3)
  got <- raw_boucle(d$X, d$Y, 3, rss0 = ref$RSS[, 1])
  for (name in c("W", "T", "P", "C", "U", "RSS", "PRESS", "Q2", "X", "Y")) {
    expect_equal(matrix(got[[name]], nrow = nrow(ref[[name]])), unname(ref[[name]]),
                 tolerance = 1e-10, label = name)
  }
})

test_that("each component has unit weights, scores X w and an orthogonal deflation", {
  d <- random_xy()
  ncomp <- 4
  got <- raw_boucle(d$X, d$Y, ncomp)
  W <- matrix(got$W, ncol = ncomp); T <- matrix(got$T, ncol = ncomp)
  P <- matrix(got$P, ncol = ncomp); C <- matrix(got$C, ncol = ncomp)
  X <- d$X; Y <- d$Y
  for (h in seq_len(ncomp)) {
    t <- T[, h]
    expect_equal(sum(W[, h]^2), 1, tolerance = 1e-14)
    expect_equal(t, drop(X %*% W[, h]), tolerance = 1e-12)
    expect_equal(P[, h], drop(crossprod(X, t)) / sum(t^2), tolerance = 1e-12)
    expect_equal(C[, h], drop(crossprod(Y, t)) / sum(t^2), tolerance = 1e-12)
    X <- X - tcrossprod(t, P[, h])
    Y <- Y - tcrossprod(t, C[, h])
    expect_lt(max(abs(crossprod(X, t))), 1e-10 * sqrt(sum(t^2)))
  }
  expect_equal(matrix(got$X, nrow(X)), X, tolerance = 1e-12)
  # Later scores are orthogonal to earlier ones.
  expect_lt(max(abs(crossprod(T)[upper.tri(diag(ncomp))])), 1e-9 * max(colSums(T^2)))
})
