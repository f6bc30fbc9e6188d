# The summaries against numbers obtained another way: R2 from least-squares
# projections on the scores (qr), the cumulative Q2 by its definition, and
# the suggested number of components by its rule on crafted Q2 sequences.

# Printed at a width that keeps every table on one line per row.
withr_width <- function(code) {
  old <- options(width = 250)
  on.exit(options(old))
  code
}

test_that("R2X and R2Y per component and cumulated match projections on the scores", {
  L <- linnerud_frame()
  d0 <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  cases <- list(
    list(X = L[, 1:3], Y = L[, 4:6], scale = TRUE, ncomp = 3),
    list(X = L[, 1:3], Y = L[, 4:6], scale = FALSE, ncomp = 2),
    list(X = d0$X + 5, Y = d0$Y - 2, scale = FALSE, ncomp = 4)
  )
  for (case in cases) {
    fit <- pls2(case$X, case$Y, ncomp = case$ncomp, scale = case$scale)
    tab <- summary(fit)$components
    X <- scale(as.matrix(case$X), scale = case$scale)
    Y <- scale(as.matrix(case$Y), scale = case$scale)
    r2x <- r2y <- numeric(case$ncomp)
    for (h in seq_len(case$ncomp)) {
      basis <- qr(fit$T[, seq_len(h), drop = FALSE])
      r2x[h] <- 1 - sum(qr.resid(basis, X)^2) / sum(X^2)
      r2y[h] <- 1 - sum(qr.resid(basis, Y)^2) / sum(Y^2)
    }
    expect_equal(unname(tab[, "R2X cum"]), r2x, tolerance = 1e-10)
    expect_equal(unname(tab[, "R2Y cum"]), r2y, tolerance = 1e-10)
    expect_equal(unname(tab[, "R2X"]), diff(c(0, r2x)), tolerance = 1e-10)
    expect_equal(unname(tab[, "R2Y"]), diff(c(0, r2y)), tolerance = 1e-10)
    # With as many components as X has columns, X is used up.
    if (case$ncomp == ncol(X)) expect_equal(unname(tab[case$ncomp, "R2X cum"]), 1)
  }
})

test_that("Q2 per response, overall and cumulative follow from PRESS and RSS", {
  L <- linnerud_frame()
  # The whole-model scheme: the cumulative Q2 is 1 - PRESS / the sum of
  # squares before the first component.
  whole <- pls2(L[, 1:3], L[, 4:6], ncomp = 3)
  expect_equal(unname(summary(whole)$components[, "Q2 cum"]),
               1 - unname(colSums(whole$PRESS)) / sum(whole$RSS[, 1]))
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, cv_prep = "fold")
  tab <- summary(fit)$components
  expect_identical(unname(t(tab[, c("Q2 Weight", "Q2 Waist", "Q2 Pulse")])), unname(fit$Q2))
  pooled <- colSums(fit$PRESS) / colSums(fit$RSS)[1:3]
  expect_equal(unname(tab[, "Q2 total"]), unname(1 - pooled))
  cum <- 1
  for (h in 1:3) {
    cum <- cum * pooled[[h]]
    expect_equal(tab[h, "Q2 cum"], 1 - cum, ignore_attr = TRUE)
  }
  # With one response the overall Q2 is that response's, and the first
  # cumulative Q2 is the first Q2.
  one <- summary(pls2(L[, 1:3], L$Waist, ncomp = 2, cv_prep = "fold"))$components
  expect_identical(one[, "Q2 total"], one[, "Q2 Y"])
  expect_identical(one[1, "Q2 cum"], one[1, "Q2 total"])
})

test_that("the suggested number of components is the last Q2 total reaching 0.0975 before a harmful one", {
  limit <- 1 - 0.95^2
  cases <- list(
    list(c(0.5, 0.2, 0.05, 0.3), 4L),
    list(c(0.05, 0.5), 2L),
    list(c(0.4, 0.3), 2L),
    list(c(limit, limit - 1e-12), 1L),
    list(c(0.4, NaN, 0.3), 1L),
    list(c(-Inf, 0.3), 0L)
  )
  for (case in cases) {
    expect_identical(quorvex:::suggested_ncomp(case[[1]]), case[[2]],
                     label = paste(format(case[[1]]), collapse = " "))
  }
  L <- linnerud_frame()
  # On the Linnerud data no component reaches the limit when scaled.
  expect_identical(summary(pls2(L[, 1:3], L[, 4:6], ncomp = 3, scale = TRUE,
                                select = "q2"))$suggested, 0L)
  d <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  s <- summary(pls2(d$X, d$Y, ncomp = 5, cv_prep = "fold"))
  expect_identical(s$suggested, quorvex:::suggested_ncomp(s$components[, "Q2 total"]))
  expect_gt(s$suggested, 0L)
})

test_that("summary prints the table with significant Q2 marked and the suggestion", {
  d <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  s <- summary(pls2(d$X, d$Y, ncomp = 5, cv_prep = "fold"))
  out <- withr_width(capture.output(res <- print(s)))
  expect_identical(res, s)
  expect_match(out[1], "30 observations, 6 predictors, 3 responses, 5 components")
  rows <- grep("^Comp [0-9]", out, value = TRUE)
  expect_length(rows, 5)
  total <- vapply(strsplit(trimws(rows), " +"), function(f) f[length(f) - 1], "")
  # Marked: every component whose own Q2 total reaches the limit.
  expect_identical(endsWith(total, "*"), unname(s$components[, "Q2 total"] >= 1 - 0.95^2))
  expect_equal(as.numeric(sub("\\*$", "", total)), unname(s$components[, "Q2 total"]),
               tolerance = 1e-3)
  expect_true(any(grepl(sprintf("^Selected number of components: %d \\(Q2 rule", s$suggested), out)))
  expect_true(any(grepl("Q2 total [LOO, per component (fold)]", out, fixed = TRUE)))
  expect_true(any(grepl("* Q2 >= 0.0975 = 1 - 0.95^2 for this component (each component on its own).",
                        out, fixed = TRUE)))
  expect_true(any(grepl("what component h alone predicts", out, fixed = TRUE)))
})

test_that("a share explained far below the last digit shown keeps its significant digits", {
  skip_if_not_installed("pls")
  gasoline <- bundled_frame("gasoline", "pls")
  s <- summary(pls2(octane ~ NIR, data = gasoline, ncomp = 10, validation = "none"))
  out <- withr_width(capture.output(print(s)))
  rows <- strsplit(trimws(grep("^Comp [0-9]", out, value = TRUE)), " +")
  for (column in c("R2X", "R2Y")) {
    at <- match(column, colnames(s$components)) + 2L
    shown <- as.numeric(vapply(rows, `[`, "", at))
    want <- unname(s$components[, column])
    tiny <- want < 0.0005
    # Where three decimals would print 0.000, the share to two or three
    # significant digits.
    expect_equal(shown[tiny], want[tiny], tolerance = 1e-2, label = column)
    expect_lte(max(abs(shown[!tiny] - want[!tiny])), 5e-4 + 1e-12, label = column)
  }
  expect_true(any(s$components[, "R2Y"] < 0.0005))
})

test_that("a component after a harmful one is marked by its own Q2, and the Q2 rule says it stopped", {
  # Component 2 predicts worse than none, component 3 well: Q2 total 0.40,
  # -0.49, 0.58, -1.52 and response 1's 0.43, -0.42, 0.90, -0.31.
  set.seed(5)
  n <- 12
  X <- matrix(rnorm(n * 5), n) %*% diag(c(3, 2, 1, 0.5, 0.3))
  Y <- cbind(X[, 1] + X[, 4] * 4 + 0.3 * rnorm(n), rnorm(n))
  fit <- pls2(X, Y, ncomp = 4)
  s <- summary(fit)
  tab <- s$components
  limit <- 1 - 0.95^2
  expect_gt(tab[3, "Q2 total"], limit)
  expect_lt(tab[2, "Q2 total"], 0)
  expect_gt(tab[3, "Q2 Y1"], limit)
  expect_identical(unname(s$significant[, "Q2 total"]), c(TRUE, FALSE, TRUE, FALSE))
  expect_identical(unname(s$significant[, "Q2 Y1"]), c(TRUE, FALSE, TRUE, FALSE))
  expect_identical(unname(s$significant[, "Q2 Y2"]), rep(FALSE, 4))
  # Under the whole model component 2 still lowers the pooled RMSECV (Y1's
  # falls more than Y2's rises): the Q2 rule steps over it to component 3.
  expect_identical(fit$selection[["q2"]], 3L)
  expect_identical(s$facts$q2_stop, NA_integer_)
  # Validated on its own, component 2 predicts its residual worse than
  # leaving it: the Q2 rule stops there, and says so.
  fold <- pls2(X, Y, ncomp = 4, cv_prep = "fold")
  expect_lt(fold$Q2total[[2]], 0)
  expect_gt(fold$Q2total[[3]], limit)
  expect_identical(fold$selected, 1L)
  expect_match(capture.output(print(fold))[3],
               "harmful one; stopped at component 2, which makes the cross-validation worse, though a later one reaches 0.0975)",
               fixed = TRUE)
  out <- withr_width(capture.output(print(s)))
  rows <- grep("^Comp [0-9]", out, value = TRUE)
  expect_length(rows, 4)
  fields <- strsplit(trimws(rows), " +")
  # The last two fields: Q2 total, then the cumulative Q2, which is never marked.
  expect_identical(vapply(fields, function(f) endsWith(f[length(f) - 1], "*"), NA),
                   c(TRUE, FALSE, TRUE, FALSE))
  expect_false(any(vapply(fields, function(f) endsWith(f[length(f)], "*"), NA)))
  # Each component on its own, column by column, on crafted values.
  q2 <- cbind(a = c(0.5, 0.2, -0.1, 0.9), b = c(0.05, 0.9, 0.9, 0.9), c = c(0.3, NA, 0.5, 0.5))
  expect_identical(unname(quorvex:::marked_q2(q2)),
                   cbind(c(TRUE, TRUE, FALSE, TRUE), c(FALSE, TRUE, TRUE, TRUE),
                         c(TRUE, FALSE, TRUE, TRUE)))
  expect_identical(unname(quorvex:::marked_q2(q2[1, , drop = FALSE])),
                   matrix(c(TRUE, FALSE, TRUE), 1))
})
