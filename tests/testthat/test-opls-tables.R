# An OPLS fit through pls's scores() and loadings() and broom's tidy(),
# glance() and augment().

test_that("scores() and loadings() of an OPLS fit are the predictive and orthogonal parts", {
  skip_if_not_installed("pls")
  d <- opls_fixture()
  fit <- opls(d$X, d$y, ortho = 2, progress = FALSE)
  s <- pls::scores(fit)
  l <- pls::loadings(fit)
  expect_s3_class(s, "scores")
  expect_s3_class(l, "loadings")
  expect_identical(colnames(s), c("pred", "orth 1", "orth 2"))
  expect_identical(unclass(s)[, 1], fit$Tp[, 3])
  expect_identical(unname(unclass(s)[, 2:3]), unname(fit$To[, 1:2]))
  expect_identical(unname(unclass(l)[, 1]), unname(fit$Pp[, 3]))
  # The shares of X add up to what summary() reports for 1 + 2.
  expect_equal(sum(pls::explvar(s)), 100 * sum(fit$R2X["1+2", ]), tolerance = 1e-12)
  # Against the literal algorithm: the orthogonal component's share of X.
  xy <- prepared_xy(fit)
  lit <- literal_opls(xy$X, xy$y, 1)
  share <- sum(lit$To[, 1]^2) * sum(lit$Po[, 1]^2) / sum(xy$X^2)
  expect_equal(unname(pls::explvar(pls::scores(fit, ortho = 1))[2]), 100 * share, tolerance = 1e-10)
  expect_identical(colnames(pls::scores(fit, ortho = 0)), "pred")
  expect_error(pls::scores(fit, ortho = 5), "ortho must be a whole number between 0 and")
})

test_that("broom's tidy(), glance() and augment() take an OPLS fit", {
  skip_if_not_installed("broom")
  d <- opls_fixture()
  fit <- opls(d$X, d$y, max_ortho = 3, progress = FALSE)
  k <- fit$ortho
  td <- broom::tidy(fit)
  expect_identical(td$term, c("(Intercept)", colnames(d$X)))
  expect_identical(td$estimate, unname(coef(fit)[, 1]))
  g <- broom::glance(fit)
  expect_identical(g$nobs, 12L)
  expect_identical(g$ortho, k)
  expect_identical(g$r.squared, unname(fit$R2Y[k + 1L]))
  expect_identical(g$q.squared, unname(fit$Q2cum[k + 1L]))
  expect_identical(g$rmsecv, unname(fit$RMSECV[k + 2L]))
  a <- broom::augment(fit)
  expect_identical(a$.fitted, unname(fitted(fit)[, 1]))
  expect_equal(a$.resid, d$y - a$.fitted, tolerance = 1e-14)
  expect_identical(a$.cv_fitted, unname(fit$cvpred[, 1, k + 1L]))
  new <- broom::augment(fit, newdata = d$X[1:3, ])
  expect_identical(new$.fitted, unname(predict(fit, d$X[1:3, ])[, 1]))
  # OPLS-DA: the classes beside.
  cls <- factor(ifelse(d$y > 0, "up", "down"))
  da <- opls(d$X, cls, ortho = 1, progress = FALSE)
  ad <- broom::augment(da)
  expect_identical(as.character(ad$.class), as.character(predict(da, type = "class")))
  expect_false(is.na(broom::glance(da)$error.rate))
})
