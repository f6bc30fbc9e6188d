# Pareto scaling, the S-plot on the centred data and OPLS-DA's lead line.

pareto_data <- function() {
  set.seed(4)
  X <- matrix(stats::rnorm(30 * 6), 30) * rep(c(1, 10, 100, 0.1, 3, 7), each = 30)
  colnames(X) <- paste0("m", 1:6)
  list(X = X, y = X[, 1] + X[, 2] / 10 + stats::rnorm(30))
}

test_that("scale = \"pareto\" divides X by the square root of its deviations, in every left-out model", {
  d <- pareto_data()
  s <- sqrt(apply(d$X, 2, stats::sd))
  fit <- pls2(d$X, d$y, ncomp = 2, scale = "pareto", progress = FALSE, threads = 1)
  expect_equal(unname(fit$scale$X), unname(s), tolerance = 1e-15)
  expect_true(isTRUE(attr(fit$preparation, "pareto")))
  by_hand <- pls2(sweep(d$X, 2, s, "/"), d$y, ncomp = 2, validation = "none", progress = FALSE)
  expect_equal(unname(coef(fit, ncomp = 2)[-1, ]), unname(coef(by_hand, ncomp = 2)[-1, ] / s),
               tolerance = 1e-12)
  # Row 1's left-out model is the Pareto fit of the other rows.
  for (i in c(1, 17)) {
    alone <- pls2(d$X[-i, ], d$y[-i], ncomp = 2, scale = "pareto", validation = "none",
                  progress = FALSE)
    expect_equal(fit$cvpred[i, 1, 2], unname(predict(alone, d$X[i, , drop = FALSE], ncomp = 2)[1, 1]),
                 tolerance = 1e-12)
  }
  expect_match(capture.output(print(fit))[1], "X Pareto-scaled")
  o <- opls(d$X, d$y, ortho = 1, scale = "pareto", progress = FALSE)
  expect_equal(unname(o$scale$X), unname(s), tolerance = 1e-15)
  expect_equal(unname(predict(o, d$X[1:3, ])), unname(predict(o$pls, d$X[1:3, ], ncomp = 2)),
               tolerance = 1e-9)
  expect_error(pls2(d$X, d$y, scale = "Pareto"), "or \"pareto\"")
})

test_that("the S-plot is drawn on the centred data whatever the scaling", {
  d <- pareto_data()
  for (scale in list(FALSE, TRUE, "pareto")) {
    fit <- opls(d$X, d$y, ortho = 1, scale = scale, progress = FALSE)
    v <- as.data.frame(fit, what = "variables")
    t <- fit$Tp[, 2]
    expect_equal(v$covariance, unname(apply(d$X, 2, stats::cov, t)), tolerance = 1e-12,
                 label = format(scale))
    expect_equal(v$correlation, unname(apply(d$X, 2, stats::cor, t)), tolerance = 1e-12)
  }
  # Scaled to unit variance, the covariance is no longer the correlation times one constant.
  scaled <- as.data.frame(opls(d$X, d$y, ortho = 1, scale = TRUE, progress = FALSE), what = "variables")
  expect_gt(stats::sd(scaled$covariance / scaled$correlation), 0.1)
})

test_that("OPLS-DA leads with its cross-validated accuracy and names the rows behind a negative Q2", {
  set.seed(3)
  n <- 40
  cls <- factor(rep(c("a", "b"), each = n / 2))
  X <- matrix(stats::rnorm(n * 8), n) + outer(as.numeric(cls == "a"), c(2, 1.5, rep(0, 6)))
  X[7, ] <- X[7, ] * 30
  rownames(X) <- paste0("C", 1:n)
  da <- opls(X, cls, ortho = 0, progress = FALSE, threads = 2)
  lines <- opls_lines <- quorvex:::opls_selection_lines(da)
  right <- sum(as.character(da$cv_classes[[1]]) == as.character(cls))
  expect_match(lines[1], sprintf("^Cross-validated accuracy %.1f %% \\(%d of 40 rows\\)", 100 * right / 40, right))
  expect_identical(capture.output(print(da))[3], lines[1])
  err <- (as.numeric(cls == "a") - da$cvpred[, 1, 1])
  if (da$PRESS[["1+0"]] > da$PRESS[["mean"]])
    expect_true(any(grepl(sprintf("row.* 'C%d'", which.max(abs(err))), lines)))
  expect_identical(quorvex:::worst_rows_words(da, 0L),
                   quorvex:::worst_rows_words(da, 0L))
  expect_match(quorvex:::worst_rows_words(da, 0L), sprintf("^[0-9]+ %% of the squared error is rows? 'C%d'",
                                                           which.max(abs(err))))
})
