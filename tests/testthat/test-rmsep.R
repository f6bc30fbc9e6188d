# Test-set errors: against pls's RMSEP() and R2() with newdata on the same
# model, against literal computations for the bias and the pooled rows,
# and rows with unknown responses against the same test set without them.

test_that("rmsep() gives pls's test RMSEP and R2 of the same model", {
  skip_if_not_installed("pls")
  # pls's own methods find their helpers only with pls attached.
  withr::local_package("pls")
  gasoline <- bundled_frame("gasoline", "pls")
  yarn <- bundled_frame("yarn", "pls")
  L <- linnerud_frame()
  cases <- list(
    list(octane ~ NIR, gasoline[1:50, ], gasoline[51:60, ], 5, FALSE, "none"),
    list(density ~ NIR, yarn[yarn$train, ], yarn[!yarn$train, ], 6, TRUE, "X"),
    # Three responses: the NIPALS iterations of pls and quorvex converge to
    # their own tolerances.
    list(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, L[1:15, ], L[16:20, ], 3, FALSE,
         "none"))
  for (case in cases) {
    label <- deparse(case[[1]])
    fit <- pls2(case[[1]], data = case[[2]], ncomp = case[[4]], scale = case[[6]])
    peer <- pls::plsr(case[[1]], data = case[[2]], ncomp = case[[4]], scale = case[[5]],
                      method = "oscorespls")
    got <- rmsep(fit, case[[3]])
    want <- pls::RMSEP(peer, newdata = case[[3]])$val["test", , ]
    want_r2 <- pls::R2(peer, newdata = case[[3]])$val["test", , ]
    expect_equal(c(got$RMSEP), unname(c(want)), tolerance = 1e-8, label = label)
    expect_equal(c(got$R2), unname(c(want_r2)), tolerance = 1e-8, label = label)
    # The methods for pls's generics give pls's objects, the same numbers.
    expect_equal(pls::RMSEP(fit, newdata = case[[3]])$val,
                 pls::RMSEP(peer, newdata = case[[3]])$val, tolerance = 1e-8, label = label)
    expect_equal(pls::R2(fit, newdata = case[[3]])$val, pls::R2(peer, newdata = case[[3]])$val,
                 tolerance = 1e-8, label = label)
    expect_equal(pls::MSEP(fit, newdata = case[[3]])$val, pls::MSEP(peer, newdata = case[[3]])$val,
                 tolerance = 1e-8, label = label)
    expect_equal(pls::R2(fit, estimate = "train")$val, pls::R2(peer, estimate = "train")$val,
                 tolerance = 1e-8, label = label)
  }
  # Cross-validated: the fit's own RMSECV, and pls's leave-one-out.
  fit <- pls2(density ~ NIR, data = yarn[yarn$train, ], ncomp = 4, scale = "X")
  peer <- pls::plsr(density ~ NIR, data = yarn[yarn$train, ], ncomp = 4, scale = TRUE,
                    method = "oscorespls", validation = "LOO")
  cv <- pls::RMSEP(fit)
  expect_s3_class(cv, "mvrVal")
  expect_identical(unname(cv$val["CV", 1, ]), unname(fit$RMSECV[1, ]))
  expect_equal(pls::R2(fit, estimate = "CV")$val, pls::R2(peer, estimate = "CV")$val,
               tolerance = 1e-10)
  all <- pls::RMSEP(fit, estimate = "all", newdata = yarn[!yarn$train, ], ncomp = 2:3)
  expect_identical(dimnames(all$val)$estimate, c("train", "CV", "test"))
  expect_identical(all$comps, c(0L, 2L, 3L))
})

test_that("the bias, the pooled rows and the counts are the literal computations", {
  L <- linnerud_frame()
  train <- L[1:14, ]
  test <- L[15:20, ]
  test$Waist[c(2, 5)] <- NA
  test$Pulse[3] <- NA
  f <- cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps
  for (scale in c(TRUE, FALSE)) {
    fit <- pls2(f, data = train, ncomp = 3, scale = scale)
    got <- rmsep(fit, test)
    obs <- as.matrix(test[, c("Weight", "Waist", "Pulse")])
    s <- if (scale) apply(as.matrix(train[, 4:6]), 2, stats::sd) else c(1, 1, 1)
    for (a in 0:3) {
      e <- predict(fit, test, ncomp = a) - obs
      col <- a + 1L
      expect_equal(got$bias[, col], colMeans(e, na.rm = TRUE), tolerance = 1e-12)
      expect_equal(got$RMSEP[, col], sqrt(colMeans(e^2, na.rm = TRUE)), tolerance = 1e-12)
      es <- sweep(e, 2, s, "/")
      sst <- colSums(sweep(obs, 2, colMeans(obs, na.rm = TRUE))^2, na.rm = TRUE)
      expect_equal(got$pooled[, col],
                   c(RMSEP = sqrt(mean(es^2, na.rm = TRUE)),
                     R2 = 1 - sum(colSums(e^2, na.rm = TRUE) / s^2) / sum(sst / s^2),
                     bias = mean(es, na.rm = TRUE)),
                   tolerance = 1e-12, label = sprintf("scale = %s, %d components", scale, a))
    }
    expect_identical(got$n, c(Weight = 6, Waist = 4, Pulse = 5))
    expect_identical(got$skipped, c(Weight = 0, Waist = 2, Pulse = 1))
  }
  # A response's rows with NA are those of the test set without them.
  fit <- pls2(f, data = train, ncomp = 3)
  full <- rmsep(fit, test)
  fewer <- rmsep(fit, test[-c(2, 5), ])
  for (m in c("RMSEP", "R2", "bias")) expect_identical(full[[m]]["Waist", ], fewer[[m]]["Waist", ])
  # 0 components predict the training mean.
  expect_equal(full$bias[, 1], colMeans(train[, 4:6]) - colMeans(test[, 4:6], na.rm = TRUE),
               tolerance = 1e-12)
  # One response has no pooled rows.
  expect_null(rmsep(pls2(Weight ~ Chins + Situps, data = train, ncomp = 2), test)$pooled)
})

test_that("the responses come from newdata by name, or from response =", {
  L <- linnerud_frame()
  train <- L[1:15, ]
  test <- L[16:20, ]
  formula_fit <- pls2(cbind(Weight, Pulse) ~ Chins + Situps + Jumps, data = train, ncomp = 2)
  matrix_fit <- pls2(train[, 1:3], train[, c("Weight", "Pulse")], ncomp = 2)
  want <- rmsep(formula_fit, test)
  numbers <- c("RMSEP", "R2", "bias", "pooled", "n", "skipped")
  # Columns in another order, and extra columns, are matched by name.
  shuffled <- test[, c(6, 4, 2, 1, 3, 5)]
  for (got in list(rmsep(matrix_fit, test), rmsep(matrix_fit, shuffled),
                   rmsep(matrix_fit, as.matrix(test)),
                   rmsep(matrix_fit, as.matrix(test[, 1:3]), response = test[, c(6, 4)]),
                   rmsep(matrix_fit, unname(as.matrix(test[, 1:3])),
                         response = unname(as.matrix(test[, c(4, 6)]))),
                   rmsep(formula_fit, test[, 1:3], response = as.matrix(test[, c(4, 6)]))))
    expect_equal(got[numbers], want[numbers], tolerance = 1e-12)
  # A subset of the numbers of components, in order.
  some <- rmsep(formula_fit, test, ncomp = c(2, 0))
  expect_identical(some$ncomp, c(0L, 2L))
  expect_identical(some$RMSEP, want$RMSEP[, c(1, 3)])
  # A response computed by the formula is computed on newdata too.
  logged <- pls2(log(Weight) ~ Chins + Situps, data = train, ncomp = 2)
  expect_equal(c(rmsep(logged, test)$RMSEP),
               sqrt(vapply(0:2, function(a) mean((predict(logged, test, ncomp = a) -
                                                    log(test$Weight))^2), 0)),
               tolerance = 1e-12)
})

test_that("a classifier gives its test error rates", {
  iris <- iris_frame()
  train_rows <- c(1:35, 51:85, 101:135)
  fit <- pls2(Species ~ ., data = iris[train_rows, ], ncomp = 3)
  test <- iris[-train_rows, ]
  test$Species[c(1, 20)] <- NA
  got <- rmsep(fit, test)
  keep <- !is.na(test$Species)
  for (a in 0:3) {
    wrong <- predict(fit, test, ncomp = a, type = "class")[keep] != test$Species[keep]
    expect_equal(got$error[, a + 1L],
                 c("error rate" = mean(wrong),
                   "balanced error rate" = mean(tapply(wrong, test$Species[keep], mean))))
  }
  # 0 components: the first of the most frequent training classes, for every row.
  expect_equal(got$error[1, 1], mean(test$Species[keep] != "setosa"))
  expect_identical(c(got$n, got$skipped), c(43L, 2L))
  tab <- as.data.frame(got)
  expect_identical(names(tab), c("ncomp", "n", "skipped", "error_rate", "balanced_error_rate"))
  expect_identical(tab$error_rate, unname(got$error[1, ]))
  # A classifier from matrices takes its classes as response =.
  mfit <- pls2(iris[train_rows, 1:4], iris$Species[train_rows], ncomp = 3)
  expect_equal(rmsep(mfit, test[, 1:4], response = test$Species)$error, got$error)
  expect_equal(rmsep(mfit, test[, 1:4], response = as.character(test$Species))$error, got$error)
  expect_error(pls::RMSEP(fit, newdata = test), "rmsep\\(fit, newdata\\) gives its test error rates")
})

test_that("print and as.data.frame show every number with its counts", {
  L <- linnerud_frame()
  test <- L[16:20, ]
  test$Pulse[1] <- NA
  fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, data = L[1:15, ], ncomp = 2,
              scale = TRUE)
  r <- rmsep(fit, test)
  out <- capture.output(shown <- withVisible(print(r)))
  expect_identical(shown$visible, FALSE)
  expect_identical(shown$value, r)
  expect_true(any(grepl("Test-set errors on 5 rows, 0 to 2 components; rows without a known response skipped \\(Pulse: 1\\)", out)))
  expect_true(any(grepl("each divided by its training standard deviation", out)))
  tab <- as.data.frame(r)
  expect_identical(names(tab), c("response", "ncomp", "n", "skipped", "RMSEP", "R2", "bias"))
  expect_identical(levels(tab$response), c("Weight", "Waist", "Pulse", "(pooled)"))
  expect_identical(nrow(tab), 12L)
  pulse <- tab[tab$response == "Pulse", ]
  expect_identical(pulse$RMSEP, unname(r$RMSEP["Pulse", ]))
  expect_identical(pulse$n, c(4, 4, 4))
  expect_identical(tab$RMSEP[tab$response == "(pooled)"], unname(r$pooled["RMSEP", ]))
})

test_that("rmsep() refuses what it cannot compare, naming it", {
  L <- linnerud_frame()
  fit <- pls2(cbind(Weight, Pulse) ~ Chins + Situps + Jumps, data = L[1:15, ], ncomp = 2)
  mfit <- pls2(L[1:15, 1:3], L[1:15, c("Weight", "Pulse")], ncomp = 2)
  ufit <- pls2(unname(as.matrix(L[1:15, 1:3])), unname(as.matrix(L[1:15, 4:5])), ncomp = 2)
  test <- L[16:20, ]
  inf <- test
  inf$Pulse[3] <- Inf
  none <- test
  none$Weight <- none$Pulse <- NA_real_
  cls <- pls2(Species ~ ., data = iris_frame(), ncomp = 2)
  odd <- iris_frame()[1:5, ]
  odd$Species <- c("setosa", "rose", "setosa", "tulip", "rose")
  expect_error_cases(list(
    list(quote(rmsep(fit)), "newdata is missing: give the test rows"),
    list(quote(rmsep(fit, test[, -6])), "^newdata lacks 1 of the formula's 2 response variables: 'Pulse'$"),
    list(quote(rmsep(fit, test[, 1:3])), "newdata lacks 2 of the formula's 2 response variables: 'Weight', 'Pulse'"),
    list(quote(rmsep(fit, test[, -1])), "newdata lacks 1 of the formula's 3 variables: 'Chins'"),
    list(quote(rmsep(mfit, test[, 1:4])), "^newdata lacks 1 of the fit's 2 response columns: 'Pulse'$"),
    list(quote(rmsep(ufit, unname(as.matrix(test[, 1:3])))), "response is missing: give the test rows' responses as response ="),
    list(quote(rmsep(mfit, test[, 1:3], response = test[, 4:5])), "^response lacks 1 of the fit's 2 response columns: 'Pulse'$"),
    list(quote(rmsep(ufit, unname(as.matrix(test[, 1:3])), response = 1:5)), "response has 1 column but the fit has 2 responses"),
    list(quote(rmsep(mfit, test[, 1:3], response = test[1:4, c(4, 6)])), "response has 4 rows but newdata has 5"),
    list(quote(rmsep(fit, inf)), "the response has 1 infinite value, the first at row 3, column 'Pulse'"),
    list(quote(rmsep(fit, none)), "every test response is missing \\(NA\\)"),
    list(quote(rmsep(fit, test, ncomp = 3)), "ncomp must be distinct whole numbers between 0 and 2.*got 3"),
    list(quote(rmsep(fit, test, ncomp = c(1, 1))), "ncomp must be distinct whole numbers.*got 1, 1"),
    list(quote(rmsep(cls, odd)), "the response has classes 'rose', 'tulip', which the fit does not know \\(its classes: 'setosa', 'versicolor', 'virginica'\\)"),
    list(quote(rmsep(list(), test)), "fit must be a fit from pls2\\(\\) or opls\\(\\), not list"),
    list(quote(pls::RMSEP(fit, estimate = "adjCV")), "estimate must be among \"train\", \"CV\", \"all\" for this fit"),
    list(quote(pls::RMSEP(fit, newdata = test, typo = 1)), "RMSEP does not take 'typo'")))
})
