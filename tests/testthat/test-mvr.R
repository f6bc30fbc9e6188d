# as.mvr(): a fit as pls's "mvr" object, so that pls's functions that are
# not generic give pls's own numbers on the same data; and coef() in pls's
# form, for coefplot().

gasoline_data <- function() {
  env <- new.env()
  utils::data("gasoline", package = "pls", envir = env)
  env$gasoline
}

test_that("as.mvr() holds pls's parts with pls's numbers, scaled or not, LOO or segments", {
  skip_if_not_installed("pls")
  withr::local_package("pls")
  g <- gasoline_data()
  for (scaled in c(FALSE, TRUE)) for (validation in c("LOO", "CV")) {
    fit <- pls2(octane ~ NIR, data = g, ncomp = 4, scale = if (scaled) "X" else FALSE,
                validation = validation, segments = 6, progress = FALSE)
    m <- as.mvr(fit)
    segs <- if (validation == "CV") unclass(fit$segments) else as.list(seq_len(nrow(g)))
    ref <- pls::plsr(octane ~ NIR, data = g, ncomp = 4, scale = scaled, validation = "CV",
                     segments = segs, jackknife = TRUE, method = "oscorespls")
    what <- sprintf("scale %s, %s", scaled, validation)
    expect_s3_class(m, "mvr")
    expect_equal(c(coef(m)), c(coef(ref)), tolerance = 1e-9, label = what)
    expect_equal(c(m$fitted.values), c(ref$fitted.values), tolerance = 1e-10, label = what)
    expect_equal(unname(pls::explvar(m)), unname(pls::explvar(ref)), tolerance = 1e-9)
    expect_equal(c(m$validation$pred), c(ref$validation$pred), tolerance = 1e-10, label = what)
    expect_equal(c(m$validation$PRESS), c(ref$validation$PRESS), tolerance = 1e-9)
    expect_equal(c(m$validation$adj), c(ref$validation$adj), tolerance = 1e-8, label = what)
    expect_equal(c(m$validation$coefficients), c(ref$validation$coefficients),
                 tolerance = 1e-8, label = what)
    expect_equal(pls::jack.test(m)$pvalues, pls::jack.test(ref)$pvalues, tolerance = 1e-7,
                 ignore_attr = TRUE)
    expect_identical(pls::selectNcomp(m, "onesigma"), pls::selectNcomp(ref, "onesigma"))
    # (With segments, pls's PRESS0 is the leave-one-out formula; the fit's
    # is the left-out means' own error: the models from one component on.)
    expect_equal(c(pls::RMSEP(m, estimate = c("CV", "adjCV", "train"))$val[, , -1L]),
                 c(pls::RMSEP(ref, estimate = c("CV", "adjCV", "train"))$val[, , -1L]),
                 tolerance = 1e-9)
    expect_equal(c(predict(m, g[1:5, ], ncomp = 2:3)), c(predict(ref, g[1:5, ], ncomp = 2:3)),
                 tolerance = 1e-9)
    expect_equal(c(predict(m, comps = 1:2)), c(predict(ref, comps = 1:2)), tolerance = 1e-9)
    # The object predicts what the fit predicts.
    expect_equal(c(predict(m, g[1:5, ], ncomp = 3)), c(predict(fit, g[1:5, ], ncomp = 3)),
                 tolerance = 1e-12)
    if (validation == "LOO")
      expect_equal(m$validation$PRESS0, ref$validation$PRESS0, tolerance = 1e-12)
  }
})

test_that("as.mvr() of a matrix fit, of OPLS, and without the kept models", {
  skip_if_not_installed("pls")
  withr::local_package("pls")
  g <- gasoline_data()
  X <- unclass(g$NIR)
  fit <- pls2(X, g$octane, ncomp = 3, progress = FALSE)
  m <- as.mvr(fit)
  expect_equal(c(pls::R2(m, estimate = "train")$val), c(pls::R2(fit, estimate = "train")$val),
               tolerance = 1e-12)
  expect_equal(c(predict(m, X[1:4, ], ncomp = 3)), c(predict(fit, X[1:4, ], ncomp = 3)),
               tolerance = 1e-12)
  o <- opls(X, g$octane, max_ortho = 3, progress = FALSE)
  mo <- as.mvr(o)
  expect_equal(c(predict(mo, X[1:4, ], ncomp = o$ortho + 1L)),
               c(predict(o, X[1:4, ])), tolerance = 1e-9)
  withr::local_options(quorvex.keep_models_mb = 0)
  lean <- pls2(X, g$octane, ncomp = 3, progress = FALSE)
  expect_warning(ml <- as.mvr(lean), "did not keep its 60 left-out models")
  expect_null(ml$validation$coefficients)
  expect_equal(c(ml$validation$pred), c(m$validation$pred), tolerance = 0)
  expect_error(as.mvr(lm(octane ~ 1, g)), "as.mvr\\(\\) takes a fit of pls2\\(\\) or opls\\(\\), not lm")
  none <- pls2(X, g$octane, ncomp = 2, validation = "none", progress = FALSE)
  expect_null(as.mvr(none)$validation)
})

test_that("coef() takes pls's comps and ncomp sets, and coefplot() draws a fit", {
  skip_if_not_installed("pls")
  withr::local_package("pls")
  g <- gasoline_data()
  fit <- pls2(octane ~ NIR, data = g, ncomp = 4, progress = FALSE)
  ref <- pls::plsr(octane ~ NIR, data = g, ncomp = 4, method = "oscorespls")
  expect_equal(c(coef(fit, comps = c(1, 3))), c(coef(ref, comps = c(1, 3))), tolerance = 1e-9)
  expect_equal(dimnames(coef(fit, comps = c(1, 3)))[[3]], c("Comp 1", "Comp 3"))
  three <- coef(fit, ncomp = 2:3, comps = NULL, intercept = TRUE)
  expect_identical(dim(three), c(402L, 1L, 2L))
  expect_equal(c(three), c(coef(ref, ncomp = 2:3, intercept = TRUE)), tolerance = 1e-9)
  # The plain form is unchanged: a matrix of the working model.
  expect_identical(dim(coef(fit)), c(402L, 1L))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(pls::coefplot(fit, ncomp = 1:3))
  expect_silent(pls::coefplot(fit, comps = 1:2))
  expect_error(coef(fit, comps = 0), "comps must be from 1 up")
})
