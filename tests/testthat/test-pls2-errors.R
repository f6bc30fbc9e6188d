# Every bad input stops in R with a message naming the argument and the
# numbers, before anything reaches the compiled routine; one row per case.

test_that("pls2 refuses bad data, sizes and ncomp with the argument and the numbers", {
  L <- linnerud_frame()
  X <- as.matrix(L[, 1:3]); Y <- as.matrix(L[, 4:6])
  with_na <- X; with_na[3, 2] <- NA
  with_nan <- Y; with_nan[8, 2] <- NaN
  with_inf <- X; with_inf[c(5, 7), 3] <- -Inf
  flat_x <- X; flat_x[, 3] <- 60
  flat_y <- Y; flat_y[, 2] <- 35
  first_flat <- Y; first_flat[, 1] <- 180
  dup_x <- X; colnames(dup_x) <- c("Chins", "Situps", "Chins")
  dup_y <- Y; colnames(dup_y)[3] <- "Weight"
  rank2 <- cbind(X, Sum = X[, 1] + X[, 2])
  with_factor <- data.frame(L[, 1:2], g = factor(rep(c("u", "v"), 10)))
  cases <- list(
    # not numeric, not a matrix
    list(list(letters[1:20], Y), "X must be a numeric matrix, data frame or vector, not character"),
    list(list(as.list(L[, 1:3]), Y), "X must be .* not list"),
    list(list(X > 5, Y), "X must be .* not a logical matrix"),
    list(list(array(1, c(20, 2, 2)), Y), "X must be .* not a 3-dimensional array"),
    list(list(with_factor, Y), "X column 'g' is not numeric \\(it is factor\\)"),
    list(list(X, format(Y)), "Y must be .* not a character matrix"),
    list(list(X[, 0], Y), "X has no columns"),
    # non-finite values, the first offending column named
    list(list(with_na, Y), "X has 1 missing or non-finite value .*row 3, column 2 \\('Situps'\\)"),
    list(list(X, with_nan), "Y has 1 missing or non-finite value .*row 8, column 2 \\('Waist'\\)"),
    list(list(with_inf, Y), "X has 2 missing or non-finite values .*row 5, column 3 \\('Jumps'\\)"),
    # sizes
    list(list(X, Y[-1, ]), "X has 20 rows but Y has 19"),
    list(list(X[1:2, ], Y[1:2, ], ncomp = 1), "at least 3 rows \\(observations\\), got 2"),
    # ncomp
    list(list(X, Y, 0), "ncomp must be between 1 and 3 = min\\(n - 1, p\\), with n = 20 rows and p = 3 predictors; got 0"),
    list(list(X, Y, 4), "ncomp must be between 1 and 3 = min\\(n - 1, p\\).*got 4"),
    list(list(X[1:3, ], Y[1:3, ], 3), "ncomp must be between 1 and 2 = min\\(n - 1, p\\), with n = 3 rows"),
    list(list(X, Y, 2.5), "ncomp must be a single whole number between 1 and 3 .*got 2.5"),
    list(list(X, Y, 1e10), "ncomp must be between 1 and 3 = min\\(n - 1, p\\).*got 1e\\+10"),
    list(list(X * 1e155, Y, 1, scale = TRUE), "standard deviation of X column 1 \\('Chins'\\) overflows in double precision"),
    list(list(X, Y, "2"), "ncomp must be a single whole number .*got \"2\""),
    list(list(X, Y, NA), "ncomp must be a single whole number .*got NA"),
    list(list(X, Y, 1:2), "ncomp must be a single whole number .*integer vector of length 2"),
    list(list(rank2, Y, 4), "ncomp must be between 1 and 3, the rank of X after centring \\(3 of its 4 columns .*got 4"),
    list(list(rank2, Y, 4, scale = TRUE), "between 1 and 3, the rank of X after centring and scaling"),
    # preparation
    list(list(X, Y, 1, center = "no"), "center must be TRUE or FALSE; got \"no\""),
    list(list(X, Y, 1, scale = c(TRUE, FALSE)), "scale must be TRUE .*, \"Y\", \"both\" or \"pareto\" .*; got a logical vector of length 2"),
    list(list(flat_x, Y, 1, scale = TRUE), "scale = TRUE but X column 3 \\('Jumps'\\) has zero variance \\(every value is 60\\)"),
    list(list(X, flat_y, 1, scale = TRUE), "scale = TRUE but Y column 2 \\('Waist'\\) has zero variance \\(every value is 35\\)"),
    list(list(X, first_flat, 1), "Y column 1 \\('Weight'\\) is all zero after centring: its residual sum of squares is 0"),
    list(list(X * 0 + 3, Y, 1), "X is all zero after centring"),
    # names
    list(list(dup_x, Y), "X has duplicate column names: 'Chins' is the name of columns 1 and 3"),
    list(list(X, dup_y), "Y has duplicate column names: 'Weight' is the name of columns 1 and 3"),
    # the call itself
    list(list(X), "Y is missing"),
    list(list(X, Y, 2, cores = 4), "pls2 does not take 'cores'"),
    list(list(X, Y, 2, TRUE, FALSE, 1, 7), "pls2 does not take an extra unnamed argument \\(value 7\\)")
  )
  for (case in cases) {
    expect_error(do.call(pls2, case[[1]]), case[[2]], label = case[[2]])
  }
})

test_that("the formula form names the variable at fault", {
  L <- linnerud_frame()
  with_na <- L; with_na$Jumps[4] <- NA
  with_factor <- L; with_factor$g <- factor(rep(1:2, 10))
  cases <- list(
    list(~ Chins + Situps, "needs responses on the left of ~"),
    list(cbind(Weight, Pulse) ~ 1, "names no predictors"),
    list(cbind(Weight, Pulse) ~ ., "X has 1 missing .*row 4, column 3 \\('Jumps'\\)")
  )
  for (case in cases) {
    data <- if (grepl("g$", deparse(case[[1]]))) with_factor else if (grepl("\\.$", deparse(case[[1]]))) with_na else L
    # na.fail keeps every row, so the missing value is named where it is.
    expect_error(pls2(case[[1]], data, na.action = na.fail), case[[2]], label = case[[2]])
  }
  expect_error(pls2(cbind(Weight, Pulse) ~ Chins, L, ncomp = 2),
               "ncomp must be between 1 and 1 = min\\(n - 1, p\\).*p = 1 predictors; got 2")
})

test_that("coef, predict, plot and vip refuse bad arguments with the numbers", {
  L <- linnerud_frame()
  X <- as.matrix(L[, 1:3])
  fit <- pls2(X, L[, 4:6], ncomp = 2)
  ffit <- pls2(cbind(Weight, Pulse) ~ Chins + Situps, L, ncomp = 2)
  with_inf <- X; with_inf[2, 3] <- Inf
  renamed <- X; colnames(renamed)[2] <- "Situp"
  cases <- list(
    list(quote(coef(fit, ncomp = -1)), "ncomp must be a whole number between 0 and 2, the number of components of the fit; got -1"),
    list(quote(coef(fit, ncomp = 3)), "between 0 and 2, the number of components of the fit; got 3"),
    list(quote(vip(fit, ncomp = 0)), "between 1 and 2.*got 0 \\(0 components, the mean model, has no scores"),
    list(quote(plot(fit, type = "prediction", ncomp = 7)), "between 1 and 2.*got 7"),
    list(quote(pls2(X, L[, 4:6], ncomp = 2, select = "best")), "select must be one of \"onesigma\", \"randomization\", \"min\", \"q2\", \"halfsigma\", \"wold\", \"error\"; got \"best\""),
    list(quote(pls2(X, L[, 4:6], ncomp = 2, validation = "none", select = "min")), "select = \"min\" needs cross-validation, but validation = \"none\""),
    list(quote(pls2(X, L[, 4:6], ncomp = 2, cv_prep = "fold", select = "onesigma")), "select = \"onesigma\" needs the whole model's cross-validated residuals, which cv_prep = \"fold\" does not give"),
    list(quote(pls2(X, L[, 4:6], ncomp = 2, select = "error")), "select = \"error\" needs a classifier"),
    list(quote(print(fit, digits = -1)), "digits must be a single whole number from 0 to 22; got -1"),
    list(quote(coef(fit, intercept = NA)), "intercept must be TRUE or FALSE; got NA"),
    list(quote(predict(fit, X, ncomp = 1.5)), "ncomp must be a whole number .*got 1.5"),
    list(quote(predict(fit, X[, 1:2])), "^newdata lacks 1 of the fit's 3 predictor columns: 'Jumps'$"),
    list(quote(predict(fit, renamed)), "^newdata lacks 1 of the fit's 3 predictor columns: 'Situps'$"),
    list(quote(predict(fit, cbind(X, Jumps = 1))), "^newdata has 2 columns named 'Jumps' \\(columns 3 and 4\\)"),
    list(quote(predict(fit, unname(X[, 1:2]))), "newdata has 2 columns but the fit has 3 predictors"),
    list(quote(predict(fit, c(1, 2))), "newdata is a vector of 2 values but the fit has 3 predictors"),
    list(quote(predict(fit, "a")), "newdata must be a numeric matrix, data frame or vector, not character"),
    list(quote(predict(fit, with_inf)), "newdata has 1 missing or non-finite value .*row 2, column 3 \\('Jumps'\\)"),
    list(quote(predict(ffit, X)), "newdata must be a data frame with the predictors of the formula, not matrix"),
    list(quote(predict(ffit, L[, c("Chins", "Jumps")])), "^newdata lacks 1 of the formula's 2 variables: 'Situps'$"),
    list(quote(plot(fit, type = "bars")), "type must be one of \"validation\", \"q2\", \"prediction\", \"scores\", \"loadings\", \"weights\", \"outliers\", \"coefficients\", \"vip\"; got \"bars\""),
    list(quote(plot(fit, type = "scores", comps = c(1, 3))), "comps must be one or two whole numbers between 1 and 2.*got 1, 3"),
    list(quote(vip(fit, ncomp = 5)), "ncomp must be a whole number between 1 and 2.*got 5"),
    list(quote(vip(list(W = 1))), "object must be a fit from pls2\\(\\), not list")
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
})

test_that("a fit that explains the data exactly before its last component warns", {
  # Orthogonal columns and y = the first: one component explains y exactly,
  # nothing is left for the second, which is not fitted.
  X <- cbind(a = rep(c(1, -1), 4), b = rep(c(1, 1, -1, -1), 2), c = rep(c(1, -1), each = 4))
  expect_warning(fit <- pls2(X, cbind(y = X[, 1]), ncomp = 3),
                 "exactly explained after component 1 of 3: the residual sum of squares of Y column 'y' is 0 after it \\(8 before the first\\); the Q2 of components 2 to 3 is not meaningful, fit ncomp = 1")
  expect_true(all(is.na(fit$Q2[, 2:3])))
  expect_true(all(is.na(fit$W[, 2:3])))
  expect_warning(pls2(X, cbind(y = X[, 1]), ncomp = 2), "the Q2 of component 2 is not meaningful")
  # Explained by the second component, up to rounding: y in the span of two
  # columns of different lengths (one response: exact after two steps).
  X2 <- X %*% diag(c(1, 2, 1))
  expect_warning(fit2 <- pls2(X2, cbind(y = X[, 1] + X[, 2]), ncomp = 3),
                 "exactly explained after component 2 of 3: the residual sum of squares of Y column 'y' is [0-9.e-]+ after it \\(16 before the first\\); the Q2 of component 3")
  expect_lt(fit2$RSS[1, 3], 1e-20 * 16)
  expect_gt(fit2$RSS[1, 2], 1)
  # No warning when the last component is the one that explains it, nor on
  # real data.
  expect_warning(pls2(X, cbind(y = X[, 1]), ncomp = 1), NA)
  L <- linnerud_frame()
  expect_warning(pls2(L[, 1:3], L[, 4:6], ncomp = 3), NA)
})
