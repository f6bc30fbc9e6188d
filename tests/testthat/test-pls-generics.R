# pls's generics on a fit, against the same calls on pls's fit of the same
# model: a pls user's predplot(), scoreplot(), loadingplot(),
# validationplot() and RMSEP(intercept = FALSE) give pls's numbers.

# gasoline's first 50 rows, X scaled as pls scales it, leave-one-out: the
# same model on both sides.
gasoline_pair <- function(ncomp = 4) {
  gasoline <- bundled_frame("gasoline", "pls")
  train <- gasoline[1:50, ]
  list(fit = pls2(octane ~ NIR, data = train, ncomp = ncomp, scale = "X"),
       peer = pls::plsr(octane ~ NIR, data = train, ncomp = ncomp, scale = TRUE,
                        method = "oscorespls", validation = "LOO"),
       train = train, test = gasoline[51:60, ])
}

test_that("predplot() draws pls's measured and predicted values for every estimate", {
  skip_if_not_installed("pls")
  withr::local_package("pls")
  m <- gasoline_pair()
  grDevices::pdf(NULL)
  withr::defer(grDevices::dev.off())
  cases <- list(list(which = "train"), list(which = "validation"),
                list(which = "test", newdata = m$test), list(newdata = m$test))
  for (case in cases) {
    label <- paste(names(case), vapply(case, function(v) if (is.character(v)) v else "rows", ""),
                   collapse = ", ")
    got <- expect_silent(do.call(pls::predplot, c(list(m$fit, ncomp = 3), case)))
    want <- do.call(pls::predplot, c(list(m$peer, ncomp = 3), case))
    expect_equal(unname(got), unname(want), tolerance = 1e-8, label = label)
  }
  # Several panels go on a grid; the last one is pls's last one.
  got <- pls::predplot(m$fit, ncomp = 2:3, which = c("train", "validation"))
  expect_identical(graphics::par("mfrow"), c(1L, 1L))
  want <- pls::predplot(m$peer, ncomp = 2:3, which = c("train", "validation"))
  expect_equal(unname(got), unname(want), tolerance = 1e-8)
  expect_error_cases(list(
    list(quote(pls::predplot(m$fit, ncmp = 3)),
         "predplot\\(\\) of a quorvex fit does not take 'ncmp'; it takes the graphical parameters main"),
    list(quote(pls::predplot(m$fit, which = "test")), "which = \"test\" needs newdata"),
    list(quote(pls::predplot(m$fit, which = "adj")), "which must be among \"train\", \"validation\", \"test\""),
    list(quote(pls::predplot(pls2(octane ~ NIR, data = m$train, ncomp = 2, cv_prep = "fold"),
                                 which = "validation")),
         "needs the whole model's cross-validated predictions"),
    list(quote(pls::predplot(m$fit, ncomp = 0)), "ncomp must be from 1 up")))
})

test_that("scoreplot(), loadingplot() and validationplot() read the fit as pls's", {
  skip_if_not_installed("pls")
  withr::local_package("pls")
  m <- gasoline_pair()
  # The axis labels carry the share of X each component explains.
  expect_equal(pls::explvar(pls::scores(m$fit)), pls::explvar(m$peer), tolerance = 1e-8,
               ignore_attr = TRUE)
  expect_identical(pls::compnames(m$fit, 1:3, explvar = TRUE),
                   pls::compnames(m$peer, 1:3, explvar = TRUE))
  grDevices::pdf(NULL)
  withr::defer(grDevices::dev.off())
  expect_silent(pls::scoreplot(m$fit, comps = 1:3))
  expect_silent(pls::loadingplot(m$fit, comps = 1:2, legendpos = "topright"))
  expect_silent(pls::validationplot(m$fit))
  expect_silent(pls::validationplot(m$fit, val.type = "R2", newdata = m$test))
})

test_that("RMSEP() and R2() without the intercept are pls's for every estimate", {
  skip_if_not_installed("pls")
  withr::local_package("pls")
  m <- gasoline_pair()
  for (f in list(pls::RMSEP, pls::MSEP, pls::R2)) {
    got <- f(m$fit, estimate = "all", newdata = m$test, intercept = FALSE, ncomp = 2:4)
    want <- f(m$peer, estimate = c("train", "CV", "test"), newdata = m$test, intercept = FALSE,
              ncomp = 2:4)
    expect_equal(got$val, want$val, tolerance = 1e-8)
    expect_identical(got$comps, want$comps)
  }
})
