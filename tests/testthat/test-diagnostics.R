# T2 and SPE against computations by another route (Mahalanobis distances
# of the scores, the residual X - T P' of the prepared data, the eigenvalues
# of the residual covariance), and on rows planted on and off the model plane.

# Forty rows near a plane in six predictors; row 1 is moved off the plane,
# row 2 far out along it.
planted_xy <- function(seed = 5) {
  set.seed(seed)
  n <- 40L
  S <- matrix(stats::rnorm(n * 2), n, 2)
  S[2, ] <- c(7, -6)
  L <- rbind(c(1, 0.8, 0.5, 0, -0.3, 0.2), c(0, 0.4, -0.6, 1, 0.5, -0.2))
  X <- S %*% L + 0.05 * matrix(stats::rnorm(n * 6), n, 6)
  off <- qr.Q(qr(t(L)), complete = TRUE)[, 3]
  X[1, ] <- X[1, ] + 3 * off
  Y <- S %*% rbind(c(1, 0.5), c(-0.5, 1)) + 0.1 * matrix(stats::rnorm(n * 2), n, 2)
  dimnames(X) <- list(sprintf("r%02d", 1:n), paste0("x", 1:6))
  dimnames(Y) <- list(sprintf("r%02d", 1:n), c("y1", "y2"))
  list(X = X, Y = Y)
}

test_that("T2 is the Mahalanobis distance of the scores and sums to ncomp (n - 1)", {
  L <- linnerud_frame()
  for (case in list(list(center = TRUE, scale = TRUE), list(center = TRUE, scale = FALSE),
                    list(center = FALSE, scale = FALSE))) {
    fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, center = case$center, scale = case$scale)
    for (h in 1:3) {
      d <- diagnostics(fit, ncomp = h)
      expect_equal(sum(d$T2), h * 19, tolerance = 1e-10)
      T <- fit$T[, 1:h, drop = FALSE]
      expect_equal(d$T2, unname(stats::mahalanobis(T, rep(0, h), crossprod(T) / 19)),
                   tolerance = 1e-8)
      n <- 20
      expect_equal(attr(d, "T2.limit"), h * (n^2 - 1) / (n * (n - h)) * stats::qf(0.95, h, n - h))
    }
  }
})

test_that("SPE is the squared X residual of the prepared data after ncomp components", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, scale = TRUE)
  Xp <- scale(as.matrix(L[, 1:3]))
  for (h in 1:2) {
    E <- Xp - fit$T[, 1:h, drop = FALSE] %*% t(fit$P[, 1:h, drop = FALSE])
    d <- diagnostics(fit, ncomp = h, level = 0.99)
    expect_equal(d$SPE, unname(rowSums(E^2)), tolerance = 1e-10)
    # Box's scaled chi-squared from the eigenvalues of the residual covariance.
    lambda <- eigen(crossprod(E) / 19, symmetric = TRUE, only.values = TRUE)$values
    g <- sum(lambda^2) / sum(lambda)
    k <- sum(lambda)^2 / sum(lambda^2)
    expect_equal(attr(d, "SPE.limit"), g * stats::qchisq(0.99, k), tolerance = 1e-10)
    expect_identical(d$outlier, d$T2 > attr(d, "T2.limit") | d$SPE > attr(d, "SPE.limit"))
  }
  # Three components use up X: the residual is rounding error, there is no
  # SPE limit, and only T2 flags rows.
  d <- diagnostics(fit, ncomp = 3)
  expect_lt(max(d$SPE), 1e-20)
  expect_true(is.na(attr(d, "SPE.limit")))
  expect_identical(d$outlier, d$T2 > attr(d, "T2.limit"))
})

test_that("a row planted off the plane has the largest SPE, one far along it the largest T2", {
  d <- planted_xy()
  fit <- pls2(d$X, d$Y, ncomp = 2)
  diag <- diagnostics(fit, ncomp = 2)
  expect_identical(rownames(diag), rownames(d$X))
  expect_identical(which.max(diag$SPE), 1L)
  expect_identical(which.max(diag$T2), 2L)
  expect_true(diag["r01", "outlier"])
  expect_true(diag["r02", "outlier"])
  expect_lt(diag["r01", "T2"], attr(diag, "T2.limit"))
  expect_lt(diag["r02", "SPE"], attr(diag, "SPE.limit"))
  expect_lt(sum(diag$outlier), 8)
  # New rows go through the same projection: the training rows as newdata
  # give the training values, and a new row off the plane is caught.
  again <- diagnostics(fit, ncomp = 2, newdata = d$X)
  expect_equal(again$T2, diag$T2, tolerance = 1e-10)
  expect_equal(again$SPE, diag$SPE, tolerance = 1e-10)
  new <- rbind(far_off = d$X[3, ] + c(0, 0, 0, 0, 0, 4), typical = d$X[4, ])
  nd <- diagnostics(fit, ncomp = 2, newdata = new)
  expect_identical(rownames(nd), c("far_off", "typical"))
  expect_identical(nd$outlier, c(TRUE, FALSE))
  expect_identical(attr(nd, "SPE.limit"), attr(diag, "SPE.limit"))
  # The plot draws T2 against SPE and returns the fit.
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(withVisible(plot(fit, type = "outliers"))$visible, FALSE)
  expect_identical(plot(fit, type = "outliers", ncomp = 1, level = 0.99), fit)
  expect_identical(plot(fit, type = "scores", level = 0.99), fit)
  expect_identical(plot(pls2(d$X, d$Y, ncomp = 1), type = "scores"), pls2(d$X, d$Y, ncomp = 1))
})

test_that("diagnostics refuses bad arguments with their values", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2)
  cases <- list(
    list(quote(diagnostics(fit, ncomp = 3)), "ncomp must be a whole number between 1 and 2.*got 3"),
    list(quote(diagnostics(fit, level = 1)), "level must be a single number between 0 and 1 .*got 1"),
    list(quote(diagnostics(fit, level = "95%")), "level must be .*got \"95%\""),
    list(quote(diagnostics(fit, newdata = L[, 1:2])), "newdata has columns 'Chins', 'Situps'"),
    list(quote(diagnostics(fit, levels = 0.9)), "diagnostics does not take 'levels'"),
    list(quote(diagnostics(unclass(fit))), "fit must be a fit from pls2\\(\\), not list"),
    list(quote(plot(fit, type = "outliers", level = 0)), "level must be"),
    list(quote(plot(fit, type = "scores", level = NA)), "level must be")
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_error_cases(cases)
})
