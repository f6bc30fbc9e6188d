# The default ncomp's search: a fit that looks further while the error
# curve has not turned, its bits against shorter fits, where it stops, and
# what print says.

# Fourteen latent factors of falling strength in 30 predictors, hardly any
# noise: the cross-validated error keeps falling past 10 components.
many_factors <- function(n = 40, p = 30, k = 14, seed = 1) {
  set.seed(seed)
  S <- matrix(stats::rnorm(n * k), n, k) %*% diag(seq(3, 1, length.out = k))
  L <- qr.Q(qr(matrix(stats::rnorm(p * k), p, k)))
  X <- S %*% t(L) * 3 + matrix(stats::rnorm(n * p, sd = 0.05), n, p)
  list(X = X, Y = cbind(y1 = rowSums(S) + stats::rnorm(n, sd = 0.05),
                        y2 = drop(S %*% stats::rnorm(k)) + stats::rnorm(n, sd = 0.05)))
}

test_that("a longer fit's first components are a shorter fit's, bit for bit", {
  d <- many_factors()
  long <- pls2(d$X, d$Y, threads = 2)
  expect_identical(long$search$looks, c(10L, 20L))
  expect_identical(long$ncomp, 20L)
  for (threads in c(1L, 3L)) {
    short <- pls2(d$X, d$Y, ncomp = 10, threads = threads)
    h <- seq_len(10)
    for (m in c("W", "T", "P", "C", "U", "PRESS", "Q2", "cv_scores"))
      expect_identical(long[[m]][, h, drop = FALSE], short[[m]], label = m)
    expect_identical(long$RSS[, 1:11], short$RSS)
    expect_identical(long$RMSECV[, 1:11], short$RMSECV)
    expect_identical(long$Q2cum[, h], short$Q2cum)
    expect_identical(long$cvpred[, , h], short$cvpred)
    expect_identical(long$PRESS0, short$PRESS0)
  }
  # The search's last look is the fit of that many components.
  same <- pls2(d$X, d$Y, ncomp = 20, threads = 2)
  for (m in c("W", "T", "PRESS", "RMSECV", "cvpred", "selection", "selected"))
    expect_identical(long[[m]], same[[m]], label = m)
  expect_null(same$search)
  # Per-component schemes too.
  fold <- pls2(d$X, d$Y, cv_prep = "fold", threads = 2)
  fold10 <- pls2(d$X, d$Y, ncomp = 10, cv_prep = "fold", threads = 2)
  k <- seq_len(fold10$ncomp)
  expect_identical(fold$PRESS[, k], fold10$PRESS)
  expect_identical(fold$W[, k], fold10$W)
})

test_that("a rule that draws random numbers draws as one fit of the final size", {
  d <- many_factors(seed = 2)
  set.seed(11)
  searched <- pls2(d$X, d$Y, select = "randomization", threads = 2)
  after <- stats::runif(1)
  expect_gt(length(searched$search$looks), 1L)
  set.seed(11)
  once <- pls2(d$X, d$Y, ncomp = searched$ncomp, select = "randomization", threads = 2)
  expect_identical(searched$selection, once$selection)
  expect_identical(stats::runif(1), after)
})

test_that("the search stops where the curve has turned, is flat or reaches the limit", {
  step <- quorvex:::search_step
  falling <- c(10, 6, 4, 3, 2.5, 2.2, 2, 1.9, 1.85, 1.8, 1.75)      # 0..10, lowest at 10
  # curve, se (NULL: none), top, reason, best, next.
  cases <- list(
    list(c(10, 5, 2, 1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7), NULL, 50L, "turned", 3L, NULL),
    list(c(10, 5, 2, 1.5, 1.4, 1.3, 1.2, 1, 1.1, 1.2, 1.3), NULL, 50L, "turned", 7L, NULL),
    list(c(10, 5, 2, 1.5, 1.4, 1.3, 1.2, 1.1, 1, 1.2, 1.3), NULL, 50L, "further", 8L, 20L),
    list(falling, NULL, 50L, "further", 10L, 20L),
    list(falling, NULL, 15L, "further", 10L, 15L),
    list(falling, NULL, 10L, "top", 10L, NULL),
    list(falling, rep(0.2, 11), 50L, "further", 10L, 20L),
    # The last components lower the error by a tenth of a standard error: flat.
    list(c(10, 5, 2, 1, 1, 1, 1, 1, 0.999, 0.9988, 0.9985), rep(0.02, 11), 50L, "flat", 10L, NULL),
    list(c(10, 5, 2, 1, 1, 1, 1, 1, 0.999, 0.9985, 0.997), rep(0.02, 11), 50L, "further", 10L, 20L),
    # Past 15 components the margin is a fifth of them: lowest at 16 of 20.
    list(c(20:5, 4, 4.5, 5, 5.5, 6), NULL, 40L, "turned", 16L, NULL),
    list(c(20:4, 3, 3.5, 4, 4.5), NULL, 40L, "further", 17L, 40L),
    list(c(20:1, 0.5), NULL, 40L, "further", 20L, 40L),
    list(c(3, 2, 1), NULL, 2L, "top", 2L, NULL),
    list(c(3, 2, 1), NULL, 9L, "further", 2L, 4L),
    list(c(NaN, NaN, NaN), NULL, 9L, "no curve", NA_integer_, NULL))
  for (case in cases) {
    label <- paste(format(case[[1]]), collapse = " ")
    got <- step(case[[1]], case[[2]], case[[3]])
    expect_identical(got$reason, case[[4]], label = label)
    expect_identical(got$best, case[[5]], label = label)
    expect_identical(got$next_ncomp, case[[6]], label = label)
  }
  expect_identical(vapply(c(3L, 10L, 15L, 16L, 20L, 40L), quorvex:::turn_margin, 1L),
                   c(3L, 3L, 3L, 4L, 4L, 8L))
})

test_that("the search keeps within the data's limits and its first look is the old default", {
  # min(10, n - 1, p) first: fits that turned early cost what they did.
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], threads = 2)
  expect_identical(fit$search$looks, 3L)
  expect_identical(fit$search$reason, "top")
  d <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  turned <- pls2(d$X, d$Y, threads = 2)
  expect_identical(turned$search$looks, 6L)
  # Leave-one-out on 24 rows: 22 at most; the search's last look stops there.
  w <- many_factors(n = 24, p = 40, k = 22, seed = 3)
  top <- pls2(w$X, w$Y, threads = 2)
  expect_identical(top$search$top, 22L)
  expect_true(all(top$search$looks <= 22L))
  expect_identical(top$search$looks[[length(top$search$looks)]], top$ncomp)
  # Without cross-validation there is no curve: the first look, no search.
  none <- pls2(w$X, w$Y, validation = "none")
  expect_identical(none$ncomp, 10L)
  expect_null(none$search)
  # Below the rank of X the search stops at the rank.
  set.seed(3)
  Z <- matrix(rnorm(40 * 12), 40)
  X <- cbind(Z, Z %*% matrix(rnorm(12 * 8), 12))
  y <- drop(Z %*% seq(1, 0.1, length.out = 12)) + rnorm(40, sd = 0.001)
  ranked <- pls2(X, y, threads = 2)
  expect_identical(ranked$ncomp, 12L)
  expect_identical(ranked$search$reason, "rank")
})

test_that("print and summary say how far the search looked and why it stopped", {
  d <- many_factors()
  fit <- pls2(d$X, d$Y, threads = 2)
  best <- fit$search$best
  line <- sprintf("ncomp not given: looked at 10, then 20 components; stopped there: the error curve has turned (the lowest RMSECV is at %d components, %d before the last).",
                  best, 20L - best)
  expect_true(line %in% capture.output(print(fit)))
  expect_true(line %in% capture.output(print(summary(fit))))
  L <- linnerud_frame()
  one <- capture.output(print(pls2(L[, 1:3], L[, 4:6], threads = 2)))
  expect_true(paste0("ncomp not given: fitted 3 components; stopped there: that is the most these ",
                     "data allow (min(n - 1, p), within the rows of every left-out fit: 3).") %in% one)
  given <- capture.output(print(pls2(d$X, d$Y, ncomp = 10, threads = 2)))
  expect_false(any(grepl("ncomp not given", given)))
  # Every reason has its words.
  for (reason in c("turned", "flat", "top", "rank", "exhausted", "no curve")) {
    s <- list(looks = c(10L, 20L), reason = reason, best = 12L, margin = 4L, top = 30L)
    expect_match(quorvex:::search_line(s, "model"), "^ncomp not given: looked at 10, then 20 components; stopped there: .+\\.$",
                 label = reason)
  }
  expect_match(quorvex:::search_line(list(looks = 10L, reason = "turned", best = 4L, margin = 3L, top = 30L), "fold"),
               "the lowest cross-validated error is at 4 components, 6 before the last", fixed = TRUE)
})
