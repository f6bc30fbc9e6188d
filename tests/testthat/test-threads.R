# The threaded routines and pls2(threads =): the same bits as one thread for
# any thread count, and a clear error for a bad count.  (A stop under a time
# limit, on one thread and on two, is in test-interrupt.R.)

threads_data <- function(n = 157L, p = 12L, q = 3L, seed = 31) {
  set.seed(seed)
  latent <- matrix(stats::rnorm(n * 2), n, 2)
  X <- latent %*% matrix(stats::rnorm(2 * p), 2, p) + 0.3 * matrix(stats::rnorm(n * p), n, p)
  Y <- latent %*% matrix(stats::rnorm(2 * q), 2, q) + 0.3 * matrix(stats::rnorm(n * q), n, q)
  list(X = scale(X, scale = FALSE)[, ], Y = scale(Y, scale = FALSE)[, ])
}

test_that("the threaded routines give the one-thread bits for any thread count", {
  d <- threads_data()
  small <- linnerud_xy()
  one <- raw_boucle(d$X, d$Y, 3)
  one_small <- raw_boucle(small$X, small$Y, 3)
  one_loo <- raw_bouclen(d$X, d$Y)
  drop_count <- function(out) out[names(out) != "threads"]
  # 30 is more threads than the Linnerud data have rows.
  for (threads in c(1L, 2L, 3L, 8L, 30L)) {
    expect_identical(drop_count(raw_boucle(d$X, d$Y, 3, threads = threads)), one,
                     label = sprintf("bouclep on %d threads", threads))
    expect_identical(drop_count(raw_boucle(small$X, small$Y, 3, threads = threads)), one_small,
                     label = sprintf("bouclep on %d threads, 20 rows", threads))
    expect_identical(drop_count(raw_bouclen(d$X, d$Y, threads = threads)), one_loo,
                     label = sprintf("bouclenp on %d threads", threads))
  }
})

test_that("pls2 on several threads is the same fit, and reads quorvex.threads", {
  L <- linnerud_frame()
  one <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, scale = TRUE)
  for (threads in c(2L, 4L, 25L)) {
    many <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, scale = TRUE, threads = threads)
    for (part in fit_numbers)
      expect_identical(many[[part]], one[[part]], label = sprintf("%s on %d threads", part, threads))
  }
  old <- options(quorvex.threads = 3L)
  on.exit(options(old))
  from_option <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, scale = TRUE)
  expect_identical(from_option$PRESS, one$PRESS)
  options(quorvex.threads = 0)
  expect_error(pls2(L[, 1:3], L[, 4:6], ncomp = 3), "threads must be a single whole number")
})

test_that("a bad thread count is refused with its value", {
  L <- linnerud_frame()
  cases <- list(list(0, "got 0"), list(-2, "got -2"), list(1.5, "got 1.5"),
                list(NA, "got NA"), list("2", "got \"2\""), list(c(2, 3), "got a numeric vector of length 2"),
                list(Inf, "got Inf"))
  for (case in cases)
    expect_error(pls2(L[, 1:3], L[, 4:6], ncomp = 2, threads = case[[1]]),
                 paste0("threads must be a single whole number of 1 or more; ", case[[2]]),
                 label = format(case[[1]]))
})
