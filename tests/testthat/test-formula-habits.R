# The formula interface as lm() users write it: factors coded by
# model.matrix(), typos answered with the nearest name, and the faults of
# responses and options that used to slip through.

soil_data <- function() {
  env <- new.env()
  utils::data("linnerud", package = "quorvex", envir = env)
  L <- env$linnerud
  L$Soil <- factor(rep(c("clay", "loam", "sand", "peat"), 5))
  L$Wet <- rep(c(TRUE, FALSE), 10)
  L
}

test_that("a factor predictor is coded by model.matrix() and predicted with the fit's contrasts", {
  L <- soil_data()
  fit <- pls2(cbind(Weight, Pulse) ~ Chins + Soil + Wet, data = L, ncomp = 2, progress = FALSE)
  mm <- stats::model.matrix(~ Chins + Soil + Wet, L)[, -1L]
  expect_identical(colnames(fit$data$X), colnames(mm))
  expect_equal(unname(fit$data$X), unname(mm), tolerance = 0)
  # The same fit from the coded matrix: the same bits.
  by_matrix <- pls2(mm, as.matrix(L[, c("Weight", "Pulse")]), ncomp = 2, progress = FALSE)
  expect_identical(unname(coef(fit)), unname(coef(by_matrix)))
  # New rows holding only some of the levels are coded by the fit's levels.
  new <- L[c(2, 7, 11), ]
  new$Soil <- factor(as.character(new$Soil))
  expect_identical(nlevels(new$Soil), 2L)
  expect_equal(unname(predict(fit, new)), unname(predict(by_matrix, mm[c(2, 7, 11), ])),
               tolerance = 1e-12)
  # Other contrasts are recorded and used again once the option is back.
  sum_fit <- withr::with_options(list(contrasts = c("contr.sum", "contr.poly")),
    pls2(cbind(Weight, Pulse) ~ Chins + Soil, data = L, ncomp = 2, progress = FALSE))
  expect_identical(sum_fit$contrasts$Soil, "contr.sum")
  sum_mm <- withr::with_options(list(contrasts = c("contr.sum", "contr.poly")),
    stats::model.matrix(~ Chins + Soil, L)[, -1L])
  expect_equal(unname(predict(sum_fit, L[1:5, ])),
               unname(predict(sum_fit, L[1:5, ])), tolerance = 0)
  expect_equal(unname(predict(sum_fit, L[1:5, ])),
               unname(fitted(sum_fit)[1:5, ]), tolerance = 1e-10)
  expect_equal(unname(sum_fit$data$X), unname(sum_mm), tolerance = 0)
})

test_that("newdata must give a predictor in the kind the fit had it", {
  L <- soil_data()
  fit <- pls2(cbind(Weight, Pulse) ~ Chins + Soil, data = L, ncomp = 2, progress = FALSE)
  bad <- L
  bad$Soil <- as.integer(bad$Soil)
  expect_error(predict(fit, bad), "predictor 'Soil' is numeric, but the fit coded it as a factor")
  odd <- L
  odd$Soil <- factor(rep("gravel", 20))
  expect_error(predict(fit, odd), "gravel")
})

test_that("a misspelt variable is answered with the nearest column names", {
  L <- soil_data()
  expect_error(pls2(cbind(Weight, Pulse) ~ Chns + Situps, data = L, progress = FALSE),
               "variable 'Chns' is not a column of the data.*did you mean 'Chins'\\?")
  expect_error(opls(Pulse ~ Chins + Sitps, data = L, progress = FALSE),
               "did you mean 'Situps'\\?")
  # Nothing near: no guess.
  expect_error(pls2(Pulse ~ Chins + zzzzzzzz, data = L, progress = FALSE),
               "variable 'zzzzzzzz' is not a column of the data nor found where the formula was written$")
  expect_identical(quorvex:::nearest_name("Odor.Intensty", c("Odour", "Odor.Intensity", "Fruity")),
                   "Odor.Intensity")
})

test_that("a missing cell through the matrix interface points to missing = \"nipals\" and na.action", {
  L <- soil_data()
  X <- as.matrix(L[, 1:3])
  X[4, 2] <- NA
  expect_error(pls2(X, as.matrix(L[, 4:6]), ncomp = 1, progress = FALSE),
               "row 4, column 2 \\('Situps'\\); missing = \"nipals\" fits around missing cells.*na.action")
  # An infinite value is no missing cell: no hint.
  X[4, 2] <- Inf
  expect_error(pls2(X, as.matrix(L[, 4:6]), ncomp = 1, progress = FALSE),
               "column 2 \\('Situps'\\)$")
  expect_error(pls2(L[, c(1, 7)], L[, 4:6], ncomp = 1, progress = FALSE),
               "X column 'Soil' is not numeric \\(it is factor\\); the formula interface codes a factor")
})

test_that("a factor among cbind()'s responses is refused, in the fit and in rmsep()", {
  L <- soil_data()
  expect_error(pls2(cbind(Soil, Pulse) ~ Chins + Situps, data = L, progress = FALSE),
               "formula: response 'Soil' is not numeric \\(it is factor\\)")
  fit <- pls2(cbind(Weight, Pulse) ~ Chins + Situps, data = L, ncomp = 2, progress = FALSE)
  test <- L
  test$Weight <- factor(test$Weight)
  expect_error(rmsep(fit, test), "newdata: response 'Weight' is not numeric \\(it is factor\\)")
  expect_error(rmsep(fit, L[0, ]), "newdata has no rows")
  expect_s3_class(rmsep(fit, L), "quorvex_rmsep")
})

test_that("the option quorvex.keep_models_mb is checked where it is read", {
  L <- soil_data()
  for (bad in list(NA, "x", c(1, 2), -1)) {
    withr::local_options(quorvex.keep_models_mb = bad)
    expect_error(pls2(Pulse ~ Chins + Situps, data = L, ncomp = 1, progress = FALSE),
                 "option quorvex.keep_models_mb must be a single number of megabytes, 0 or more",
                 label = format(bad))
  }
  withr::local_options(quorvex.keep_models_mb = Inf)
  expect_false(is.null(pls2(Pulse ~ Chins + Situps, data = L, ncomp = 1, progress = FALSE)$cv_models))
  withr::local_options(quorvex.keep_models_mb = 0)
  expect_null(pls2(Pulse ~ Chins + Situps, data = L, ncomp = 1, progress = FALSE)$cv_models)
})
