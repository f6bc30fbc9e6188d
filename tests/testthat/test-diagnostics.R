# T2 and SPE against computations by another route (Mahalanobis distances
# of the scores, the residual X - T P' of the prepared data, the eigenvalues
# of the residual covariance), and on rows planted on and off the model plane.

# The ratio that scales the F limit of new rows, by another route than the
# package's: each segment's model refitted through pls2(), its left-out rows'
# scores by predict(), their Mahalanobis distances against the refit's score
# covariance, each over the median of A (m^2 - 1) / (m (m - A)) F(A, m - A)
# for its m-row model; the median of those.
literal_t2_ratio <- function(X, Y, h, center, scale, segments = as.list(seq_len(nrow(X)))) {
  n <- nrow(X)
  ratios <- c()
  for (s in segments) {
    m <- n - length(s)
    left <- pls2(X[-s, , drop = FALSE], Y[-s, , drop = FALSE], ncomp = h, center = center,
                 scale = scale, validation = "none")
    t <- predict(left, X[s, , drop = FALSE], ncomp = h, type = "scores")
    S <- crossprod(left$T[, 1:h, drop = FALSE]) / (m - 1)
    ratios <- c(ratios, stats::mahalanobis(t, rep(0, h), S) /
                  (h * (m^2 - 1) / (m * (m - h)) * stats::qf(0.5, h, m - h)))
  }
  stats::median(ratios)
}

test_that("T2 is the Mahalanobis distance of the scores, sums to ncomp (n - 1), and has two limits", {
  L <- linnerud_frame()
  X <- as.matrix(L[, 1:3])
  Y <- as.matrix(L[, 4:6])
  n <- 20
  for (case in list(list(center = TRUE, scale = TRUE), list(center = TRUE, scale = FALSE),
                    list(center = FALSE, scale = FALSE))) {
    fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, center = case$center, scale = case$scale)
    none <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, center = case$center, scale = case$scale,
                 validation = "none")
    for (h in 1:3) {
      d <- diagnostics(fit, limits = "parametric", ncomp = h)
      expect_equal(sum(d$T2), h * 19, tolerance = 1e-10)
      T <- fit$T[, 1:h, drop = FALSE]
      expect_equal(d$T2, unname(stats::mahalanobis(T, rep(0, h), crossprod(T) / 19)),
                   tolerance = 1e-8)
      # A training row: (n - 1)^2 / n Beta(A / 2, (n - A - 1) / 2), whatever
      # the validation.
      beta <- (n - 1)^2 / n * stats::qbeta(0.95, h / 2, (n - h - 1) / 2)
      expect_equal(attr(d, "T2.limit"), beta)
      expect_equal(attr(diagnostics(none, limits = "parametric", ncomp = h), "T2.limit"), beta)
      expect_match(attr(d, "T2.limit.type"), "^training rows")
      # A new row: A (n^2 - 1) / (n (n - A)) F(A, n - A), scaled by how the
      # left-out rows' T2 lie under their refitted models.
      f_form <- h * (n^2 - 1) / (n * (n - h)) * stats::qf(0.95, h, n - h)
      ratio <- literal_t2_ratio(X, Y, h, case$center, case$scale)
      new <- diagnostics(fit, limits = "parametric", ncomp = h, newdata = L[1:2, 1:3])
      expect_equal(attr(new, "T2.limit"), ratio * f_form, tolerance = 1e-8)
      expect_match(attr(new, "T2.limit.type"), "^new rows: c A .* c = [0-9.]+ the median of the left-out rows")
      expect_equal(as.numeric(sub(".* c = ([0-9.]+) .*", "\\1", attr(new, "T2.limit.type"))),
                   ratio, tolerance = 1e-3)
      # Without left-out models, the F form as it is.
      plain <- diagnostics(none, limits = "parametric", ncomp = h, newdata = L[1:2, 1:3])
      expect_equal(attr(plain, "T2.limit"), f_form)
      expect_identical(attr(plain, "T2.limit.type"), "new rows: A (n^2 - 1) / (n (n - A)) F(A, n - A)")
    }
  }
})

test_that("the new rows' T2 ratio refits k-fold segments as drawn, and at most `most` of them", {
  d <- planted_xy()
  fit <- pls2(d$X, d$Y, ncomp = 2, validation = "CV", segments = 6)
  expect_equal(quorvex:::left_out_t2_ratio(fit, 2),
               literal_t2_ratio(d$X, d$Y, 2, TRUE, FALSE, unclass(fit$segments)),
               tolerance = 1e-8)
  # Leave-one-out on 40 rows with at most 5 refits: rows 1, 11, 20, 30, 40.
  loo <- pls2(d$X, d$Y, ncomp = 2)
  expect_equal(quorvex:::left_out_t2_ratio(loo, 2, most = 5),
               literal_t2_ratio(d$X, d$Y, 2, TRUE, FALSE, as.list(c(1, 11, 20, 30, 40))),
               tolerance = 1e-8)
  # The ratio is the limit's only change: it does not depend on the level.
  r <- vapply(c(0.9, 0.99), function(lv) {
    a <- diagnostics(fit, limits = "parametric", ncomp = 2, newdata = d$X[1:3, ], level = lv)
    attr(a, "T2.limit") / (2 * (40^2 - 1) / (40 * 38) * stats::qf(lv, 2, 38))
  }, 0)
  expect_equal(r[1], r[2])
  # Row 2, planted far out along the plane, is far out when left out too
  # (its ratio some 80 times the median): it would raise a mean of the
  # ratios, and with it the limit new rows meet.  The median falls instead:
  # the planted row widens the score variances the other rows, and new
  # rows, are measured by.
  without <- quorvex:::left_out_t2_ratio(pls2(d$X[-2, ], d$Y[-2, ], ncomp = 2), 2)
  with_row <- quorvex:::left_out_t2_ratio(loo, 2)
  left2 <- pls2(d$X[-2, ], d$Y[-2, ], ncomp = 2, validation = "none")
  far <- diagnostics(left2, limits = "parametric", ncomp = 2, newdata = d$X[2, , drop = FALSE])$T2
  expect_gt(far / (2 * (39^2 - 1) / (39 * 37) * stats::qf(0.5, 2, 37)), 20 * with_row)
  expect_lt(with_row, without)
  # A per-component scheme has no left-out models of the whole fit.
  once <- pls2(d$X, d$Y, ncomp = 2, cv_prep = "once")
  expect_true(is.na(quorvex:::left_out_t2_ratio(once, 2)))
})

# The SPE limit by another route than the package's: the tail of
# noise (1 + leverage) averaged over the quantiles u of a new row's T2
# (rather than over its density), the noise over its mean F(nu, n nu),
# nu = nu0 exp(-(1/(n - 1) + 4/(n nu0))), nu0 = 2 m^2 / v of `noise`.
# A value is left out of m and v when its log lies more than 5 MADs above
# the median log; nu is at least 1.
literal_trim <- function(x) {
  l <- log(x)
  x[l <= median(l) + 5 * mad(l)]
}

literal_spe_limit <- function(noise, A, n, level, centred = TRUE) {
  noise <- literal_trim(noise)
  m <- mean(noise)
  nu0 <- 2 * m^2 / var(noise)
  nu <- max(nu0 * exp(-(1 / (n - 1) + 4 / (n * nu0))), 1)
  s <- A * (n^2 - 1) / (n * (n - A))
  tail <- function(c) integrate(function(u) {
    lev <- centred / n + s * qf(u, A, n - A) / (n - 1)
    pf(c / (m * (1 + lev)), nu, n * nu, lower.tail = FALSE)
  }, 0, 1, rel.tol = 1e-12, subdivisions = 1000L)$value
  uniroot(function(c) tail(c) - (1 - level), c(m, 100 * m), tol = 1e-14 * m, extendInt = "downX")$root
}

# Leverage by the hat matrix of the scores (and the mean, when centred).
hat_leverage <- function(T, centred = TRUE) {
  Z <- if (centred) cbind(1, T) else T
  unname(diag(Z %*% solve(crossprod(Z), t(Z))))
}

test_that("training SPE is each row's cross-validated X residual, and the limits come from it", {
  d <- planted_xy()
  fit <- pls2(d$X, d$Y, ncomp = 2, threads = 2)
  for (h in 1:2) {
    diag <- diagnostics(fit, limits = "parametric", ncomp = h, level = 0.99)
    # Row i's residual under the model fitted without it, by hand.
    by_hand <- vapply(seq_len(nrow(d$X)), function(i) {
      left <- pls2(d$X[-i, ], d$Y[-i, ], ncomp = h, validation = "none", threads = 1)
      x <- d$X[i, ] - left$center$X
      for (a in seq_len(h)) x <- x - sum(x * left$W[, a]) * left$P[, a]
      sum(x^2)
    }, 0)
    expect_equal(diag$SPE, by_hand, tolerance = 1e-8)
    expect_match(attr(diag, "SPE.source"), "^cross-validated")
    noise <- by_hand * (1 - hat_leverage(fit$T[, 1:h, drop = FALSE]))
    expect_equal(attr(diag, "SPE.limit"), literal_spe_limit(noise, h, 40, 0.99), tolerance = 1e-7)
    expect_match(attr(diag, "SPE.limit.type"), "^m \\(1 \\+ leverage\\) F\\(nu, n nu\\) .* 1/n \\+ T2")
    expect_equal(diag$DModX, sqrt(by_hand / mean(by_hand)), tolerance = 1e-8)
    expect_equal(attr(diag, "DModX.limit"), sqrt(qf(0.99, 6 - h, (40 - h - 1) * (6 - h))))
    expect_identical(diag$outlier, diag$T2 > attr(diag, "T2.limit") | diag$SPE > attr(diag, "SPE.limit"))
  }
})

test_that("the SPE limit: one for training and new rows, beyond the least leverage's, growing with the level", {
  d <- planted_xy()
  fit <- pls2(d$X, d$Y, ncomp = 2, threads = 2)
  limits <- vapply(c(0.5, 0.9, 0.95, 0.99, 0.999), function(lv) {
    train <- diagnostics(fit, limits = "parametric", ncomp = 2, level = lv)
    new <- diagnostics(fit, limits = "parametric", ncomp = 2, newdata = d$X[1:3, ], level = lv)
    expect_identical(attr(new, "SPE.limit"), attr(train, "SPE.limit"))
    # No row has less leverage than 1/n: the limit lies beyond the noise's
    # own prediction limit scaled by 1 + 1/n.
    noise <- literal_trim(train$SPE * (1 - hat_leverage(fit$T)))
    m <- mean(noise)
    nu0 <- 2 * m^2 / var(noise)
    nu <- nu0 * exp(-(1 / 39 + 4 / (40 * nu0)))
    expect_gt(attr(train, "SPE.limit"), (1 + 1 / 40) * m * qf(lv, nu, 40 * nu))
    attr(train, "SPE.limit")
  }, 0)
  expect_true(all(diff(limits) > 0))
})

test_that("without cross-validation, SPE is the fitted residual over (1 - leverage)^2", {
  L <- linnerud_frame()
  for (centred in c(TRUE, FALSE)) {
    fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, center = centred, scale = centred,
                validation = "none")
    Xp <- if (centred) scale(as.matrix(L[, 1:3])) else as.matrix(L[, 1:3])
    for (h in 1:2) {
      T <- fit$T[, 1:h, drop = FALSE]
      E <- Xp - T %*% t(fit$P[, 1:h, drop = FALSE])
      d <- diagnostics(fit, limits = "parametric", ncomp = h, level = 0.99)
      lev <- hat_leverage(T, centred)
      spe <- unname(rowSums(E^2)) / (1 - lev)^2
      expect_equal(d$SPE, spe, tolerance = 1e-10)
      # The same, by regressing X on the other rows' scores, row by row.
      Z <- if (centred) cbind(1, T) else T
      left_out <- vapply(seq_len(20), function(i) {
        b <- qr.solve(Z[-i, , drop = FALSE], Xp[-i, , drop = FALSE])
        sum((Xp[i, ] - Z[i, ] %*% b)^2)
      }, 0)
      expect_equal(d$SPE, left_out, tolerance = 1e-8)
      expect_match(attr(d, "SPE.source"), "^fitted residuals over \\(1 - h\\)\\^2")
      expect_equal(attr(d, "SPE.limit"),
                   literal_spe_limit(unname(rowSums(E^2)) / (1 - lev), h, 20, 0.99, centred),
                   tolerance = 1e-7)
      expect_identical(grepl("1/n", attr(d, "SPE.limit.type")), centred)
      # New rows are measured as they are, against the same limit.
      new <- diagnostics(fit, limits = "parametric", ncomp = h, newdata = L[, 1:3], level = 0.99)
      expect_equal(new$SPE, unname(rowSums(E^2)), tolerance = 1e-10)
      expect_identical(attr(new, "SPE.limit"), attr(d, "SPE.limit"))
    }
  }
  # Three components use up X: the residual is rounding error, there is no
  # SPE limit, and only T2 flags rows.
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, scale = TRUE, validation = "none")
  d <- diagnostics(fit, limits = "parametric", ncomp = 3)
  expect_lt(max(d$SPE), 1e-20)
  expect_true(is.na(attr(d, "SPE.limit")))
  expect_identical(d$outlier, d$T2 > attr(d, "T2.limit"))
})

test_that("a row planted off the plane has the largest SPE, one far along it the largest T2", {
  d <- planted_xy()
  fit <- pls2(d$X, d$Y, ncomp = 2)
  diag <- diagnostics(fit, limits = "parametric", ncomp = 2)
  expect_identical(rownames(diag), rownames(d$X))
  expect_identical(which.max(diag$SPE), 1L)
  expect_identical(which.max(diag$T2), 2L)
  expect_true(diag["r01", "outlier"])
  expect_true(diag["r02", "outlier"])
  expect_lt(diag["r01", "T2"], attr(diag, "T2.limit"))
  # Far along the plane, the row's cross-validated residual grows with the
  # tilt the model without it has there, but stays below the row off it.
  expect_lt(diag["r02", "SPE"], diag["r01", "SPE"] / 2)
  expect_lt(sum(diag$outlier), 8)
  # New rows go through the same projection: the training rows as newdata
  # give the training values, and a new row off the plane is caught.
  again <- diagnostics(fit, limits = "parametric", ncomp = 2, newdata = d$X)
  expect_equal(again$T2, diag$T2, tolerance = 1e-10)
  E <- training_E <- quorvex:::training_residual(fit, 2)
  expect_equal(again$SPE, unname(rowSums(E^2)), tolerance = 1e-10)
  new <- rbind(far_off = d$X[3, ] + c(0, 0, 0, 0, 0, 4), typical = d$X[4, ])
  nd <- diagnostics(fit, limits = "parametric", ncomp = 2, newdata = new)
  expect_identical(rownames(nd), c("far_off", "typical"))
  expect_identical(nd$outlier, c(TRUE, FALSE))
  expect_identical(attr(nd, "SPE.limit"), attr(diag, "SPE.limit"))
  # The plot draws T2 against SPE, the rows beyond a limit labelled.
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(withVisible(plot(fit, type = "outliers"))$visible, FALSE)
  at99 <- plot(fit, type = "outliers", ncomp = 1, level = 0.99)
  expect_identical(at99$flagged, rownames(diagnostics(fit, ncomp = 1, level = 0.99))[
    diagnostics(fit, ncomp = 1, level = 0.99)$outlier])
  expect_identical(plot(fit, type = "scores", level = 0.99)$style, "points")
  expect_identical(plot(pls2(d$X, d$Y, ncomp = 1), type = "scores")$style, "needles")
})

test_that("diagnostics refuses bad arguments with their values", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2)
  cases <- list(
    list(quote(diagnostics(fit, ncomp = 3)), "ncomp must be a whole number between 1 and 2.*got 3"),
    list(quote(diagnostics(fit, level = 1)), "level must be a single number between 0 and 1 .*got 1"),
    list(quote(diagnostics(fit, level = "95%")), "level must be .*got \"95%\""),
    list(quote(diagnostics(fit, newdata = L[, 1:2])), "^newdata lacks 1 of the fit's 3 predictor columns: 'Jumps'$"),
    list(quote(diagnostics(fit, levels = 0.9)), "diagnostics does not take 'levels'"),
    list(quote(diagnostics(unclass(fit))), "fit must be a fit from pls2\\(\\), not list"),
    list(quote(plot(fit, type = "outliers", level = 0)), "level must be"),
    list(quote(plot(fit, type = "scores", level = NA)), "level must be")
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_error_cases(cases)
})

test_that("one extreme row does not flag every row, nor break the parametric SPE limit", {
  set.seed(14)
  n <- 200
  X <- matrix(stats::rexp(n * 12), n, 12)
  y <- X[, 1] - X[, 2] + stats::rnorm(n)
  fit <- pls2(X, y, ncomp = 3, scale = TRUE, threads = 2)
  X[5, 3] <- 1e6
  odd <- pls2(X, y, ncomp = 3, scale = TRUE, threads = 2)
  for (lv in c(0.95, 0.99)) {
    expect_silent(d <- diagnostics(odd, ncomp = 3, limits = "parametric", level = lv))
    # About the share the set without the extreme cell has flagged, and the
    # extreme row among them.
    clean <- diagnostics(fit, ncomp = 3, limits = "parametric", level = lv)
    expect_lt(mean(d$outlier), mean(clean$outlier) + 0.05)
    expect_true(d$outlier[5])
    expect_true(is.finite(attr(d, "SPE.limit")) && attr(d, "SPE.limit") > 0)
    new <- diagnostics(odd, ncomp = 3, limits = "parametric", level = lv, newdata = X[1:20, ])
    expect_lt(mean(new$outlier), 0.5)
  }
  # The noise values the limit is taken from: the extreme row's is left
  # out, the others kept.
  lev <- quorvex:::leverage_of(rowSums(sweep(odd$T^2, 2, quorvex:::score_variances(odd, 3), "/")), n, TRUE)
  noise <- quorvex:::reference_spe(odd, 3, lev)$noise
  kept <- quorvex:::trimmed_noise(noise)
  expect_identical(setdiff(noise, kept), noise[5])
  # Degrees of freedom that round to nothing (one value far beyond a few
  # others, no trimming possible with so few) take the floor and a limit.
  expect_true(is.finite(quorvex:::spe_limit_of(c(1, 1.1, 1e12), 1, 3, TRUE, 0.95)))
  tiny <- c(rep(1, 30), 1e8)
  expect_true(is.finite(quorvex:::spe_limit_of(tiny, 2, 31, TRUE, 0.99)))
})

