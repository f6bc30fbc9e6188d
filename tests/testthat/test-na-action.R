# na.action in the formula interface, as lm() has it: rows dropped (and
# counted), padded back, or refused.

holed_frame <- function() {
  L <- linnerud_frame()
  L$Jumps[c(3, 7)] <- NA
  L$Pulse[10] <- NA
  L
}

test_that("na.omit, the default, fits the complete rows and says how many it left out", {
  L <- holed_frame()
  kept <- setdiff(1:20, c(3, 7, 10))
  # The rows keep the data's row names, as lm() keeps them.
  complete <- L[kept, ]
  want <- pls2(complete[, c(1:3, 5)], complete[, c(4, 6)], ncomp = 2)
  for (fit in list(pls2(cbind(Weight, Pulse) ~ ., data = L, ncomp = 2),
                   pls2(cbind(Weight, Pulse) ~ ., data = L, ncomp = 2, na.action = na.omit),
                   pls2(cbind(Weight, Pulse) ~ ., data = L, ncomp = 2, na.action = "na.omit"))) {
    expect_identical(fit[fit_numbers], want[fit_numbers])
    expect_identical(unname(unclass(fit$na.action)), c(3L, 7L, 10L))
    expect_identical(nrow(fitted(fit)), 17L)
    expect_true(any(grepl("^\\(3 observations deleted due to missingness\\)$",
                          capture.output(print(fit)))))
    expect_true(any(grepl("3 observations deleted", capture.output(print(summary(fit))))))
  }
  expect_false(any(grepl("deleted", capture.output(print(want)))))
  # The session's option decides when na.action is not given, as for lm().
  old <- options(na.action = "na.fail")
  on.exit(options(old))
  expect_error(pls2(cbind(Weight, Pulse) ~ ., data = L), "row 3, column 3 \\('Jumps'\\)")
})

test_that("na.exclude pads fitted values, residuals and diagnostics back with NA", {
  L <- holed_frame()
  ex <- pls2(cbind(Weight, Pulse) ~ ., data = L, ncomp = 2, na.action = na.exclude)
  om <- pls2(cbind(Weight, Pulse) ~ ., data = L, ncomp = 2)
  expect_identical(ex[fit_numbers], om[fit_numbers])
  pads <- list(fitted(ex), residuals(ex), predict(ex), predict(ex, type = "scores"))
  kept <- list(fitted(om), residuals(om), predict(om), predict(om, type = "scores"))
  for (k in seq_along(pads)) {
    expect_identical(nrow(pads[[k]]), 20L)
    expect_true(all(is.na(pads[[k]][c(3, 7, 10), ])))
    expect_identical(unname(pads[[k]][-c(3, 7, 10), ]), unname(kept[[k]]))
  }
  # Fitted plus residuals is the data where both are there.
  expect_equal(unname(fitted(ex) + residuals(ex)), unname(as.matrix(L[, c(4, 6)])) +
                 c(0, NA)[1 + is.na(L$Jumps) + is.na(L$Pulse)], ignore_attr = TRUE)
  d <- diagnostics(ex)
  expect_identical(nrow(d), 20L)
  expect_true(all(is.na(d$T2[c(3, 7, 10)])))
  expect_identical(d$SPE[-c(3, 7, 10)], diagnostics(om)$SPE)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(ex, type = "outliers")$type, "outliers")
})

test_that("na.fail stops at the first missing value; a bad na.action is named", {
  L <- holed_frame()
  expect_error(pls2(cbind(Weight, Pulse) ~ ., data = L, na.action = na.fail),
               "X has 2 missing .*row 3, column 3 \\('Jumps'\\)")
  expect_error(pls2(cbind(Weight, Pulse) ~ Chins, data = L, na.action = "na.fail"),
               "Y has 1 missing .*row 10, column 2 \\('Pulse'\\)")
  expect_error(pls2(cbind(Weight, Pulse) ~ ., data = L, na.action = 3),
               "na.action must be a function such as na.omit, na.exclude or na.fail, or its name; got 3")
  expect_error(pls2(cbind(Weight, Pulse) ~ ., data = L, na.action = "na.drop"),
               "na.action must be .*got \"na.drop\"")
  # Every row dropped leaves too few to fit.
  L$Chins <- NA_real_
  expect_error(pls2(cbind(Weight, Pulse) ~ ., data = L), "at least 3 rows \\(observations\\), got 0")
})
