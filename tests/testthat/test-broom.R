# broom's generics on a fit: tidy() against least squares where PLS with
# every component is least squares, glance() against the literal shares,
# augment() against the fit's own results.

test_that("tidy() gives the coefficients, least squares' with every component", {
  skip_if_not_installed("broom")
  L <- linnerud_frame()
  fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, data = L, ncomp = 3,
              validation = "none")
  ls <- stats::lm(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, data = L)
  got <- broom::tidy(fit, ncomp = 3)
  expect_s3_class(got, "tbl_df")
  expect_identical(names(got), c("response", "term", "estimate", "ncomp"))
  expect_equal(got$estimate, c(stats::coef(ls)), tolerance = 1e-8)
  expect_identical(got$term, rep(rownames(stats::coef(ls)), 3))
  expect_identical(broom::tidy(fit, ncomp = 1)$estimate, c(coef(fit, ncomp = 1)))
  expect_error(broom::tidy(fit, ncomp = 4), "ncomp must be a whole number between 0 and 3")
  expect_error(broom::tidy(fit, conf.int = TRUE), "tidy does not take 'conf.int'")
})

test_that("glance() gives the working model's shares, Q2 and RMSECV, or error rates", {
  skip_if_not_installed("broom")
  skip_if_not_installed("pls")
  withr::local_package("pls")
  gasoline <- bundled_frame("gasoline", "pls")
  fit <- pls2(octane ~ NIR, data = gasoline, ncomp = 5, scale = "X")
  g <- broom::glance(fit)
  a <- fit$selected
  expect_identical(c(g$nobs, g$npred, g$nresp, g$ncomp, g$selected), c(60L, 401L, 1L, 5L, a))
  y <- gasoline$octane
  expect_equal(g$r.squared, 1 - sum((y - fitted(fit, ncomp = a))^2) / sum((y - mean(y))^2),
               tolerance = 1e-10)
  X <- scale(unclass(gasoline$NIR))
  E <- X - tcrossprod(fit$T[, seq_len(a)], fit$P[, seq_len(a)])
  expect_equal(g$r.squared.x, 1 - sum(E^2) / sum(X^2), tolerance = 1e-8)
  peer <- pls::plsr(octane ~ NIR, data = gasoline, ncomp = 5, scale = TRUE,
                    method = "oscorespls", validation = "LOO")
  expect_equal(g$q.squared, unname(pls::R2(peer, "CV")$val[1, 1, a + 1]), tolerance = 1e-8)
  expect_identical(g$rmsecv, unname(fit$RMSECV[1, a + 1]))
  expect_true(is.na(g$error.rate))
  # A classifier: its cross-validated error rates with the selected number.
  cls <- pls2(Species ~ ., data = iris_frame(), ncomp = 3)
  gc <- broom::glance(cls)
  expect_identical(c(gc$error.rate, gc$balanced.error.rate),
                   unname(cls$cv_error[, cls$selected + 1]))
  expect_true(is.na(gc$rmsecv))
})

test_that("augment() adds the fitted values, residuals and cross-validated predictions", {
  skip_if_not_installed("broom")
  L <- linnerud_frame()
  rownames(L) <- sprintf("man%02d", seq_len(nrow(L)))
  L$Pulse[4] <- NA
  fit <- pls2(cbind(Weight, Pulse) ~ Chins + Situps + Jumps, data = L, ncomp = 2)
  kept <- L[-4, ]
  a <- broom::augment(fit, ncomp = 2)
  expect_identical(a$.rownames, rownames(kept))
  expect_identical(a$.fitted.Weight, unname(fitted(fit, ncomp = 2)[, "Weight"]))
  expect_identical(a$.fitted.Pulse + a$.resid.Pulse, as.numeric(kept$Pulse))
  expect_identical(a$.cv_fitted.Weight, unname(fit$cvpred[, "Weight", 2]))
  # Beside the data: the rows the fit kept, every column of the data kept.
  d <- broom::augment(fit, data = L, ncomp = 2)
  expect_identical(names(d)[1:7], c(".rownames", names(L)))
  expect_identical(d$Chins, kept$Chins)
  # New rows get their predictions.
  n <- broom::augment(fit, newdata = L[1:3, ], ncomp = 1)
  expect_identical(n$.fitted.Pulse, unname(predict(fit, L[1:3, ], ncomp = 1)[, "Pulse"]))
  # One response: broom's plain names.
  one <- broom::augment(pls2(Weight ~ Chins + Situps + Jumps, data = L, ncomp = 2), ncomp = 2)
  expect_true(all(c(".fitted", ".resid", ".cv_fitted") %in% names(one)))
  expect_error(broom::augment(fit, data = L[1:5, ]),
               "data has 5 rows but the fit has 19: give the data the fit was made from")
})
