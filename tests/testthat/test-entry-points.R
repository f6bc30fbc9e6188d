# boucler, bouclen and boucle through .C, checked against each other and
# against explicit copies of the data, to the bit where the arithmetic is
# the same.

test_that("boucler leaves w, t, c and u of one and the same pass", {
  d <- random_xy()
  got <- raw_boucler(d$X, d$Y)
  expect_equal(sum(got$w^2), 1, tolerance = 1e-14)
  expect_identical(got$wold, got$w)
  expect_lt(sum(got$dw^2), 1e-12)
  expect_equal(got$t, drop(d$X %*% got$w), tolerance = 1e-12)
  expect_equal(got$c, drop(crossprod(d$Y, got$t)) / sum(got$t^2), tolerance = 1e-12)
  expect_equal(got$u, drop(d$Y %*% got$c) / sum(got$c^2), tolerance = 1e-12)
  # The inputs are only read.
  expect_identical(got$X, d$X)
  expect_identical(got$Y, d$Y)
})

test_that("each leave-one-out row equals the fit on a copy without that row", {
  for (d in list(linnerud_xy(), random_xy())) {
    n <- nrow(d$X)
    got <- raw_bouclen(d$X, d$Y)
    E <- matrix(got$E, n)
    for (i in seq_len(n)) {
      fit <- raw_boucler(d$X[-i, , drop = FALSE], d$Y[-i, , drop = FALSE])
      yh <- fit$c * seq_sum(d$X[i, ] * fit$w)
      expect_identical(E[i, ], unname((d$Y[i, ] - yh)^2), label = sprintf("row %d of E", i))
      if (i == n) {
        expect_identical(got$yhcv, unname(yh))
        expect_identical(got$wcv, fit$w)
        expect_identical(got$ccv, fit$c)
      }
    }
  }
})

test_that("boucle chains boucler, bouclen and the deflation component by component", {
  d <- random_xy()
  ncomp <- 3
  rss0 <- vapply(seq_len(ncol(d$Y)), function(r) seq_sum(d$Y[, r]^2), 0)
  got <- raw_boucle(d$X, d$Y, ncomp, rss0 = rss0)
  X <- d$X; Y <- d$Y
  rss_before <- rss0
  for (h in seq_len(ncomp)) {
    fit <- raw_boucler(X, Y)
    cv <- raw_bouclen(X, Y)
    column_of <- function(m, rows) m[(h - 1) * rows + seq_len(rows)]
    expect_identical(column_of(got$W, ncol(X)), fit$w)
    expect_identical(column_of(got$T, nrow(X)), fit$t)
    expect_identical(column_of(got$C, ncol(Y)), fit$c)
    expect_identical(column_of(got$U, nrow(X)), fit$u)
    press <- vapply(seq_len(ncol(Y)), function(r) seq_sum(matrix(cv$E, nrow(X))[, r]), 0)
    expect_identical(column_of(got$PRESS, ncol(Y)), press)
    # Q2 of component h is measured against the RSS before it: the caller's
    # column for the first component, then the column the previous one wrote.
    expect_identical(column_of(got$Q2, ncol(Y)), 1 - press / rss_before)
    rss_before <- column_of(got$RSS[-seq_len(ncol(Y))], ncol(Y))
    X <- X - outer(fit$t, column_of(got$P, ncol(X)))
    Y <- Y - outer(fit$t, fit$c)
  }
  expect_identical(got$X, X)
  expect_identical(got$Y, Y)
  expect_identical(got$RSS[seq_len(ncol(Y))], rss0)
})

test_that("boucle with ncomp = 0 leaves every array as it was", {
  d <- linnerud_xy()
  marked <- function(k) rep(42, k)
  n <- 20L; p <- 3L; q <- 3L
  args <- list("boucle", X = d$X, Y = d$Y, n = n, p = p, q = q, ncomp = 0L,
               wold = marked(p), unused = double(0), dw = marked(p), wcv = marked(p),
               woldcv = marked(p), dwcv = marked(p), tcv = marked(n - 1), ucv = marked(n - 1),
               ccv = marked(q), yhcv = marked(q), E = marked(n * q), RSS = marked(q),
               C = marked(1), PRESS = marked(1), Q2 = marked(1), P = marked(1),
               W = marked(1), T = marked(1), U = marked(1), PACKAGE = "quorvex")
  got <- do.call(.C, args)
  args[[1]] <- NULL
  args$PACKAGE <- NULL
  expect_identical(got, args)
})
