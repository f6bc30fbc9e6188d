# fitted, residuals, predict's types and the call recorded for update(),
# against the data and another route to the scores; and the calls a new user
# tries first: misspelt arguments, formula =, unnamed response columns,
# rounding in counts, names that do not fit.

test_that("fitted plus residuals is Y, and the residuals of all components are Yres", {
  L <- linnerud_frame()
  Y <- as.matrix(L[, 4:6])
  for (scale in c(FALSE, TRUE)) {
    fits <- list(pls2(L[, 1:3], L[, 4:6], ncomp = 3, scale = scale),
                 pls2(cbind(Weight, Waist, Pulse) ~ ., data = L, ncomp = 3, scale = scale))
    for (fit in fits) {
      for (h in 1:3) {
        f <- fitted(fit, ncomp = h)
        expect_identical(fitted(fit), fitted(fit, ncomp = fit$selected))
        r <- residuals(fit, ncomp = h)
        expect_equal(f + r, Y, tolerance = 1e-12, ignore_attr = TRUE)
        expect_equal(f, predict(fit, if (is.null(fit$terms)) L[, 1:3] else L, ncomp = h),
                     tolerance = 1e-10)
        # Least squares on the scores leaves residuals orthogonal to them.
        expect_lt(max(abs(crossprod(fit$T[, 1:h], r))), 1e-8 * sum(abs(Y)))
      }
      sy <- if (scale) apply(Y, 2, stats::sd) else rep(1, 3)
      expect_equal(residuals(fit, ncomp = 3), sweep(fit$Yres, 2, sy, "*"), tolerance = 1e-10,
                   ignore_attr = TRUE)
      expect_identical(dimnames(residuals(fit, ncomp = 3)), dimnames(fit$Yres))
      expect_identical(fitted(fit, ncomp = 3), predict(fit, ncomp = 3))
      expect_identical(fitted(fit), predict(fit))
    }
  }
})

test_that("the scores of rows are the fit's for its own rows and X W (P'W)^-1 for new ones", {
  d <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  fit <- pls2(d$X + 3, d$Y, ncomp = 4, scale = TRUE)
  for (h in c(1, 4)) {
    got <- predict(fit, d$X + 3, ncomp = h, type = "scores")
    expect_equal(got, fit$T[, seq_len(h), drop = FALSE], tolerance = 1e-10, ignore_attr = TRUE)
    expect_identical(colnames(got), paste("Comp", seq_len(h)))
    expect_identical(predict(fit, ncomp = h, type = "scores"), fit$T[, seq_len(h), drop = FALSE])
  }
  set.seed(8)
  new <- matrix(stats::rnorm(5 * 6, 3), 5, 6)
  prepared <- scale(new, center = fit$center$X, scale = fit$scale$X)
  R <- fit$W %*% solve(crossprod(fit$P, fit$W))
  expect_equal(predict(fit, new, ncomp = 4, type = "scores"), prepared %*% R, tolerance = 1e-10,
               ignore_attr = TRUE)
  # The responses predicted are the scores times C', unprepared.
  yhat <- sweep(sweep(prepared %*% R %*% t(fit$C), 2, fit$scale$Y, "*"), 2, fit$center$Y, "+")
  expect_equal(predict(fit, new, ncomp = 4), yhat, tolerance = 1e-10, ignore_attr = TRUE)
  # A formula fit: the scores of data frame rows by name.
  L <- linnerud_frame()
  ffit <- pls2(cbind(Weight, Pulse) ~ Chins + log(Situps), data = L, ncomp = 2)
  expect_equal(predict(ffit, L[c(3, 7), ], ncomp = 2, type = "scores"), ffit$T[c(3, 7), ],
               tolerance = 1e-10, ignore_attr = TRUE)
})

test_that("update() runs the recorded call again with the changes", {
  L <- linnerud_frame()
  by_matrix <- pls2(L[, 1:3], L[, 4:6], ncomp = 3)
  by_formula <- pls2(cbind(Weight, Waist, Pulse) ~ ., data = L, ncomp = 3, scale = TRUE)
  expect_identical(update(by_matrix, ncomp = 2)[fit_numbers],
                   pls2(L[, 1:3], L[, 4:6], ncomp = 2)[fit_numbers])
  expect_identical(update(by_formula, ncomp = 1)[fit_numbers],
                   pls2(cbind(Weight, Waist, Pulse) ~ ., data = L, ncomp = 1, scale = TRUE)[fit_numbers])
  fewer <- update(by_formula, . ~ . - Jumps, ncomp = 2)
  expect_identical(rownames(fewer$W), c("Chins", "Situps"))
  expect_identical(fewer[fit_numbers],
                   pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps, L, ncomp = 2, scale = TRUE)[fit_numbers])
  # The call as written, under the name it was called by.
  expect_identical(by_matrix$call, quote(pls2(X = L[, 1:3], Y = L[, 4:6], ncomp = 3)))
  expect_identical(quorvex::pls2(L[, 1:3], L[, 4:6], ncomp = 1)$call,
                   quote(quorvex::pls2(X = L[, 1:3], Y = L[, 4:6], ncomp = 1)))
  expect_identical(by_formula$call,
                   quote(pls2(formula = cbind(Weight, Waist, Pulse) ~ ., data = L, ncomp = 3, scale = TRUE)))
  expect_identical(update(pls2_loo(L[, 1:3], L[, 4:6], 3), ncomp = 1)$ncomp, 1L)
})

test_that("the formula may be given as formula =, as lm() takes it", {
  L <- linnerud_frame()
  want <- pls2(cbind(Weight, Pulse) ~ ., data = L, ncomp = 2)
  for (fit in list(pls2(formula = cbind(Weight, Pulse) ~ ., data = L, ncomp = 2),
                   pls2(formula = cbind(Weight, Pulse) ~ ., L, ncomp = 2),
                   pls2(data = L, formula = cbind(Weight, Pulse) ~ ., ncomp = 2))) {
    expect_identical(fit[fit_numbers], want[fit_numbers])
    expect_identical(fit$call, quote(pls2(formula = cbind(Weight, Pulse) ~ ., data = L, ncomp = 2)),
                     ignore_attr = TRUE)
  }
  expect_error(pls2(Pulse ~ ., L, formula = Pulse ~ Chins), "one formula")
  expect_error(pls2(formula = "Pulse ~ Chins", data = L),
               "formula must be a formula such as cbind\\(y1, y2\\) ~ x1 \\+ x2; got \"Pulse ~ Chins\"")
})

test_that("unknown arguments stop with their names", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2)
  cases <- list(
    list(quote(predict(fit, new_data = L[, 1:3])), "predict does not take 'new_data'"),
    list(quote(coef(fit, ncomps = 1)), "coef does not take 'ncomps'"),
    list(quote(fitted(fit, comps = 1)), "fitted does not take 'comps'"),
    list(quote(residuals(fit, ncomps = 1)), "residuals does not take 'ncomps'"),
    list(quote(summary(fit, ncomps = 1)), "summary does not take 'ncomps'"),
    list(quote(predict(fit, type = "link")), "type must be one of \"response\", \"scores\", \"class\"; got \"link\""),
    list(quote(predict(fit, type = "class")), "type = \"class\" needs a classifier"),
    list(quote(fitted(fit, ncomp = 3)), "ncomp must be a whole number between 0 and 2")
  )
  expect_error_cases(cases)
})

test_that("counts within rounding of a whole number are taken as that number", {
  L <- linnerud_frame()
  k <- sqrt(2)^2
  expect_false(k == 2)
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = k, threads = k)
  expect_identical(fit$ncomp, 2L)
  expect_identical(coef(fit, ncomp = k), coef(fit, ncomp = 2))
  expect_identical(predict(fit, L[, 1:3], ncomp = 1 - 1e-15), predict(fit, L[, 1:3], ncomp = 1))
  expect_error(pls2(L[, 1:3], L[, 4:6], ncomp = 2.001), "whole number.*got 2.001")
})

test_that("names are checked where they would go wrong later", {
  L <- linnerud_frame()
  X <- as.matrix(L[, 1:3]); Y <- as.matrix(L[, 4:6])
  one_na <- X; colnames(one_na)[2] <- NA
  two_na <- X; colnames(two_na)[2:3] <- NA
  y_na <- Y; colnames(y_na)[3] <- NA
  expect_error(pls2(one_na, Y), "X column 2 has a missing \\(NA\\) name")
  expect_error(pls2(two_na, Y), "X column 2 has a missing \\(NA\\) name")
  expect_error(pls2(X, y_na), "Y column 3 has a missing \\(NA\\) name")
  fit <- pls2(X, Y, ncomp = 2)
  expect_error(predict(fit, one_na), "newdata column 2 has a missing \\(NA\\) name")
  # Rows are paired by position: differing row names on both sides stop.
  men <- sprintf("man%02d", 1:20)
  Xn <- X; rownames(Xn) <- men
  Yn <- Y; rownames(Yn) <- men
  expect_error(pls2(Xn, Yn[c(2, 1, 3:20), ]),
               "X and Y have different row names: row 1 is 'man01' in X but 'man02' in Y")
  expect_error(pls2(as.data.frame(Xn), Yn[, 1][c(1, 3, 2, 4:20)]), "row 2 is 'man02' in X but 'man03'")
  expect_identical(rownames(pls2(Xn, Yn)$T), men)
  expect_identical(rownames(pls2(X, Yn)$T), men)
  expect_identical(rownames(pls2(Xn, L[, 4:6])$T), men)
})

test_that("formula responses and predictors are named, checked and refused as lm() would", {
  L <- linnerud_frame()
  fit <- pls2(cbind(log(Weight), Pulse) ~ Chins + Situps, data = L, ncomp = 1)
  expect_identical(rownames(fit$C), c("log(Weight)", "Pulse"))
  expect_identical(rownames(pls2(cbind(log(Weight), sqrt(Pulse)) ~ Chins, L, ncomp = 1)$C),
                   c("log(Weight)", "sqrt(Pulse)"))
  expect_identical(rownames(pls2(log(Weight) ~ Chins, L, ncomp = 1)$C), "log(Weight)")
  expect_identical(rownames(pls2(as.matrix(L[, 4:5]) ~ Chins, L, ncomp = 1)$C), c("Weight", "Waist"))
  expect_identical(rownames(pls2(unname(as.matrix(L[, 4:5])) ~ Chins, L, ncomp = 1)$C), c("Y1", "Y2"))
  expect_error(pls2(cbind(Weight, Pulse) ~ Chins + offset(Jumps), data = L),
               "offset terms are not supported \\(offset\\(Jumps\\)\\)")
  expect_error(pls2(cbind(Weight, Pulse) ~ ., data = L, offset = L$Jumps), "pls2 does not take 'offset'")
  # predict on a formula fit: a factor column is named, no rows give no rows.
  ffit <- pls2(cbind(Weight, Pulse) ~ Chins + Situps, data = L, ncomp = 2)
  g <- L; g$Situps <- factor(g$Situps)
  expect_error(predict(ffit, g), "newdata: predictor 'Situps' is not numeric \\(it is factor\\)")
  for (f in list(ffit, pls2(L[, 1:2], L[, c(4, 6)], ncomp = 2))) {
    none <- predict(f, if (is.null(f$terms)) L[0, 1:2] else L[0, ])
    expect_identical(dim(none), c(0L, 2L))
    expect_identical(colnames(none), c("Weight", "Pulse"))
    expect_identical(dim(predict(f, L[0, 1:2], ncomp = 2, type = "scores")), c(0L, 2L))
  }
})
