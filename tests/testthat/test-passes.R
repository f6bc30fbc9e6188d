# Pass counts, the pass-limit warning, the rank of wide data and the default
# thread count.

# Two directions of X'Y with nearly the same weight: NIPALS crawls between
# them, and one left-out fit (row 24 without it) runs to the pass limit.
slow_xy <- function(n = 24, ratio = 0.9997, seed = 1) {
  set.seed(seed)
  Q <- qr.Q(qr(scale(matrix(rnorm(n * 3), n), scale = FALSE)))
  X <- cbind(Q[, 1:2] %*% diag(c(1, ratio)) * sqrt(n), 0.01 * Q[, 3])
  Y <- X[, 1:2] %*% matrix(c(1, 1, -1, 1) / sqrt(2), 2)
  list(X = X, Y = Y)
}

test_that("pass counts match a plain count, and only a fit at the limit is flagged", {
  d <- slow_xy()
  expect_warning(
    expect_warning(fit <- pls2(d$X, d$Y, ncomp = 1, center = FALSE, threads = 1),
                   "component 1: the fit on all rows stopped at the 3001-pass limit"),
    "component 1: 1 of 24 leave-one-out fits stopped at the 3001-pass limit without converging; its Q2 may be unreliable")
  passes <- fit$passes$cv[, 1]
  expect_identical(unname(fit$passes$fit), 3001L)
  expect_identical(max(passes), 3001L)
  expect_gt(diff(range(passes)), 2000L)
  # The plain count on the same arithmetic, for the slowest fits and a few
  # quick ones.
  rows <- c(order(passes, decreasing = TRUE)[1:2], order(passes)[1:2])
  for (i in rows) {
    u <- d$Y[-i, 1]
    plain <- lit_passes(d$X, d$Y, i, u, seq_sum(u * u), rep(1, 3))$passes
    expect_identical(passes[[i]], plain, label = sprintf("passes of the fit without row %d", i))
  }
  expect_identical(unname(fit$cv_status[, 1] == 1L), passes == 3001L)
  expect_output(print(summary(fit)), "stopped at the 3001-pass limit without converging: Comp 1: 1 of 24")
  # Converged everywhere: no word of it.
  L <- linnerud_frame()
  expect_warning(ok <- pls2(L[, 1:3], L[, 4:6], ncomp = 2), NA)
  expect_output(print(summary(ok)), "Every cross-validation fit converged")
})

test_that("very uneven fits give the same bits on 1, 3 and 16 threads", {
  d <- slow_xy(n = 40, ratio = 0.9997, seed = 1)
  for (prep in c("fold", "once")) {
    one <- suppressWarnings(pls2(d$X, d$Y, ncomp = 2, cv_prep = prep, threads = 1))
    for (threads in c(3L, 16L)) {
      other <- suppressWarnings(pls2(d$X, d$Y, ncomp = 2, cv_prep = prep, threads = threads))
      other$call <- one$call
      expect_identical(other, one, label = sprintf("%s on %d threads", prep, threads))
    }
  }
})

test_that("the rank of wide data is qr()'s, and the refusal above it stands", {
  shapes <- list(c(60, 500, 10), c(30, 200, 30), c(12, 40, 5), c(50, 51, 49), c(8, 300, 1))
  for (s in shapes) {
    set.seed(s[1] + s[3])
    X <- matrix(rnorm(s[1] * s[3]), s[1]) %*% matrix(rnorm(s[3] * s[2]), s[3])
    X <- sweep(X, 2, colMeans(X))
    expect_identical(quorvex:::matrix_rank(X), qr(X)$rank,
                     label = sprintf("rank of %d x %d of rank %d", s[1], s[2], s[3]))
  }
  set.seed(9)
  X <- matrix(rnorm(60 * 10), 60) %*% matrix(rnorm(10 * 5000), 10)
  y <- X[, 1] + rnorm(60)
  expect_error(pls2(X, y, ncomp = 12),
               "ncomp must be between 1 and 10, the rank of X after centring \\(10 of its 5000 columns")
})

test_that("the fit's own bound on the rank never claims more than qr() finds", {
  fit_on <- function(X, y, ncomp) {
    X <- sweep(X, 2, colMeans(X))
    Y <- matrix(y - mean(y))
    seg <- quorvex:::encode_segments(as.list(seq_len(nrow(X))))
    out <- suppressWarnings(quorvex:::native_fit(test_problem(X, Y, seg), ncomp, sum(Y * Y),
                                                 1L, validate = FALSE))
    list(X = X, out = out)
  }
  # n, p, rank, the scale of the weakest direction, and whether the bound
  # must settle it for ncomp up to the rank (the shortcut has to fire on
  # ordinary data, or it saves nothing).
  cases <- list(c(60, 500, 10, 1, TRUE), c(40, 8, 8, 1, TRUE), c(30, 200, 4, 1e-9, FALSE),
                c(25, 6, 3, 1, TRUE), c(50, 20, 5, 1e-5, FALSE))
  for (cs in cases) {
    set.seed(cs[1] + cs[2])
    S <- matrix(rnorm(cs[1] * cs[3]), cs[1])
    S[, cs[3]] <- cs[4] * S[, cs[3]]
    X <- S %*% matrix(rnorm(cs[3] * cs[2]), cs[3])
    y <- S %*% rep(1, cs[3]) + rnorm(cs[1], sd = 0.1)
    rank <- qr(sweep(X, 2, colMeans(X)))$rank
    for (ncomp in unique(pmax(1, pmin(c(cs[3] - 1, cs[3], cs[3] + 1), cs[1] - 1, cs[2])))) {
      f <- fit_on(X, y, ncomp)
      reached <- quorvex:::rank_reached(f$out, ncomp, f$X)
      label <- sprintf("%d x %d of rank %d (qr: %d), ncomp %d", cs[1], cs[2], cs[3], rank, ncomp)
      if (reached) expect_gte(rank, ncomp, label = label)
      if (cs[5] && ncomp <= rank) expect_true(reached, label = label)
    }
  }
})

test_that("threads default to the option, else the cores R may use", {
  old <- options(quorvex.threads = 2L)
  on.exit(options(old))
  expect_identical(quorvex:::default_threads(), 2L)
  options(quorvex.threads = NULL)
  expect_identical(quorvex:::default_threads(), parallelly::availableCores())
  L <- linnerud_frame()
  expect_error(pls2(L[, 1:3], L[, 4:6], threads = 0),
               "threads must be a single whole number of 1 or more; got 0")
})
