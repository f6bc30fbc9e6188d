# Coefficients and predictions on the user's scale, against ordinary least
# squares where the two coincide and against the fitted scores T C'.

test_that("with as many components as full-rank X has columns, coef is the lm fit", {
  L <- linnerud_frame()
  d <- random_xy(n = 25, p = 4, q = 2, seed = 3)
  cases <- list(
    list(X = as.matrix(L[, 1:3]), Y = as.matrix(L[, 4:6])),
    list(X = sweep(d$X, 2, c(10, -3, 0.5, 100), "+"), Y = d$Y + 7),
    list(X = as.matrix(L[, "Situps", drop = FALSE]), Y = as.matrix(L[, 4:6]))
  )
  for (case in cases) {
    ols <- stats::coef(stats::lm(case$Y ~ case$X))
    for (scale in c(FALSE, TRUE)) {
      fit <- pls2(case$X, case$Y, ncomp = ncol(case$X), scale = scale)
      B <- coef(fit, ncomp = ncol(case$X))
      expect_equal(unname(B), unname(ols), tolerance = 1e-9)
      expect_equal(coef(fit, ncomp = ncol(case$X), intercept = FALSE), B[-1, , drop = FALSE],
                   tolerance = 1e-13)
    }
  }
})

test_that("predict on the training data gives the fitted T C' on the original scale", {
  L <- linnerud_frame()
  X <- as.matrix(L[, 1:3]); Y <- as.matrix(L[, 4:6])
  for (scale in c(FALSE, TRUE)) {
    fit <- pls2(X, Y, ncomp = 3, scale = scale)
    sy <- if (scale) apply(Y, 2, stats::sd) else rep(1, 3)
    for (h in 1:3) {
      TC <- fit$T[, 1:h, drop = FALSE] %*% t(fit$C[, 1:h, drop = FALSE])
      fitted <- sweep(sweep(TC, 2, sy, "*"), 2, colMeans(Y), "+")
      expect_equal(unname(predict(fit, X, ncomp = h)), unname(fitted), tolerance = 1e-10)
      expect_equal(unname(predict(fit, ncomp = h)), unname(fitted), tolerance = 1e-12)
      # The deflated Y is what the fitted values leave.
      if (h == 3)
        expect_equal(unname(Y - predict(fit, ncomp = 3)),
                     unname(sweep(fit$Yres, 2, sy, "*")), tolerance = 1e-10)
    }
  }
})

test_that("predict is the intercept plus newdata times the coefficients", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2, scale = TRUE)
  set.seed(11)
  new <- matrix(stats::runif(15, 1, 200), 5, 3, dimnames = list(NULL, colnames(L)[1:3]))
  for (h in 1:2) {
    B <- coef(fit, ncomp = h)
    expect_equal(unname(predict(fit, new, ncomp = h)), unname(cbind(1, new) %*% B),
                 tolerance = 1e-12)
  }
  # Uncentred data: the intercepts are zero.
  raw <- pls2(L[, 1:3], L[, 4:6], ncomp = 2, center = FALSE)
  expect_identical(unname(coef(raw)[1, ]), c(0, 0, 0))
})

test_that("predict matches newdata's columns by name, else by position", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2)
  # Predictions are R's arithmetic (newdata %*% B), whose last bits depend on
  # the BLAS and on the shape it is given (one row or many): compared with a
  # tolerance far below what a misplaced column would change.
  want <- predict(fit, L[, 1:3], ncomp = 2)
  expect_equal(predict(fit, L[, c(3, 1, 2)], ncomp = 2), want, tolerance = 1e-13)
  # A matrix without row names gives rows without names; a data frame's
  # automatic row names are kept.
  expect_identical(rownames(want), as.character(1:20))
  unnamed <- want
  rownames(unnamed) <- NULL
  expect_equal(predict(fit, as.matrix(L[, 1:3]), ncomp = 2), unnamed, tolerance = 1e-13)
  expect_equal(predict(fit, unname(as.matrix(L[, 1:3])), ncomp = 2), unnamed, tolerance = 1e-13)
  # A plain vector is one observation.
  expect_equal(predict(fit, unlist(L[4, 1:3]), ncomp = 2), unnamed[4, , drop = FALSE],
               tolerance = 1e-13)
  # An unnamed fit takes any names by position.
  bare <- pls2(unname(as.matrix(L[, 1:3])), as.matrix(L[, 4:6]), ncomp = 2)
  expect_false(isTRUE(all.equal(predict(bare, L[, c(3, 1, 2)], ncomp = 2), want)))
  expect_equal(predict(bare, L[, 1:3], ncomp = 2), want, tolerance = 1e-13)
})

test_that("a formula fit predicts from a data frame through its terms", {
  L <- linnerud_frame()
  fit <- pls2(cbind(Weight, Pulse) ~ Chins + log(Situps), data = L, ncomp = 2)
  mat <- pls2(cbind(Chins = L$Chins, "log(Situps)" = log(L$Situps)), L[, c("Weight", "Pulse")],
              ncomp = 2)
  expect_identical(fit$W, mat$W)
  new <- L[c(2, 9), ]
  by_terms <- predict(fit, new)
  expect_equal(unname(by_terms),
               unname(predict(mat, cbind(Chins = new$Chins, "log(Situps)" = log(new$Situps)))),
               tolerance = 1e-13)
  expect_identical(dimnames(by_terms), list(c("2", "9"), c("Weight", "Pulse")))
  # Columns the terms do not use are ignored; a missing one is named.
  expect_equal(predict(fit, new[, c("Situps", "Chins")]), by_terms, tolerance = 1e-13)
  expect_error(predict(fit, new[, c("Situps", "Waist")]), "Chins")
})

test_that("VIP scores average 1 in square and follow the explained Y per component", {
  d <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  fit <- pls2(d$X, d$Y, ncomp = 4)
  for (h in 1:4) {
    v <- vip(fit, ncomp = h)
    expect_equal(sum(v^2), 6)
    explained <- -diff(colSums(fit$RSS))[1:h]
    want <- sqrt(6 * colSums(t(fit$W[, 1:h, drop = FALSE]^2) * explained) / sum(explained))
    expect_equal(v, want, tolerance = 1e-10)
  }
  # One component: the VIP is sqrt(p) times the absolute weight.
  expect_equal(vip(fit, 1), sqrt(6) * abs(fit$W[, 1]))
})

test_that("every plot type draws with base graphics and says what it drew", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 3)
  one <- pls2(L[, 1:3], L[, 4:6], ncomp = 1)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (type in c("q2", "scores", "loadings", "weights", "coefficients", "vip")) {
    expect_identical(withVisible(plot(fit, type = type))$visible, FALSE)
    expect_identical(plot(one, type = type)$type, type)
  }
  expect_identical(plot(fit, type = "scores", comps = c(3, 1))$type, "scores")
  # The caller's graphical parameters win over the defaults.
  expect_identical(plot(fit, type = "q2", main = "mine", ylim = c(-1, 1))$ylim, c(-1, 1))
  expect_identical(plot(fit, type = "weights", main = "mine", col = "red")$style, "arrows")
  # The Q2 bars include a non-finite Q2 without failing.
  X <- cbind(a = rep(c(1, -1), 4), b = rep(c(1, 1, -1, -1), 2), c = rep(c(1, -1), each = 4))
  nan_fit <- suppressWarnings(pls2(X, X[, 1], ncomp = 2))
  expect_identical(plot(nan_fit, type = "q2")$style, "bars")
  expect_identical(expect_silent(plot(nan_fit))$style, "lines")
})
