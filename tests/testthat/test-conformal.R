# The distribution-free outlier limits: the conformal quantile, the left-out
# statistics it is taken from, and how rows are flagged against it.

# Each training row's T2 under the model refitted without its segment, by
# another route than the package's: pls2() on the reduced copy, the row's
# scores by predict(), against that refit's score variances.
literal_left_out_t2 <- function(X, Y, h, center, scale, segments) {
  out <- numeric(nrow(X))
  for (s in segments) {
    m <- nrow(X) - length(s)
    left <- pls2(X[-s, , drop = FALSE], Y[-s, , drop = FALSE], ncomp = h, center = center,
                 scale = scale, validation = "none", threads = 1)
    t <- predict(left, X[s, , drop = FALSE], ncomp = h, type = "scores")
    v <- colSums(left$T[, 1:h, drop = FALSE]^2) / (m - 1)
    out[s] <- rowSums(sweep(t^2, 2, v, "/"))
  }
  out
}

# New rows' T2 and SPE under each training row's left-out model, by
# another route: every segment's model refitted by pls2() on the reduced
# copy, the rows' scores by predict() against its score variances, their
# residuals after its components; rows x training rows.
literal_under_models <- function(X, Y, Xnew, h, segments) {
  n <- nrow(X)
  T2 <- SPE <- matrix(NA_real_, nrow(Xnew), n)
  for (s in segments) {
    m <- n - length(s)
    left <- pls2(X[-s, , drop = FALSE], Y[-s, , drop = FALSE], ncomp = h,
                 validation = "none", threads = 1)
    t <- predict(left, Xnew, ncomp = h, type = "scores")
    v <- colSums(left$T[, 1:h, drop = FALSE]^2) / (m - 1)
    e <- sweep(Xnew, 2, left$center$X)
    for (a in 1:h) e <- e - tcrossprod(e %*% left$W[, a], left$P[, a])
    for (i in s) {
      T2[, i] <- rowSums(sweep(t^2, 2, v, "/"))
      SPE[, i] <- rowSums(e^2)
    }
  }
  list(T2 = T2, SPE = SPE)
}

# The conformal limit written out: the values sorted, the rank (n + 1) level,
# and the straight line between the order statistics on either side of it.
literal_conformal <- function(x, level) {
  s <- sort(unname(x))
  k <- (length(s) + 1) * level
  if (k > length(s) + 1e-9) return(NA_real_)
  lo <- floor(k + 1e-9)
  if (k - lo < 1e-9 || lo == length(s)) return(s[lo])
  s[lo] + (k - lo) * (s[lo + 1] - s[lo])
}

test_that("the conformal limit sits at rank (n + 1) level, and needs enough rows for the level", {
  set.seed(11)
  cases <- expand.grid(n = c(9, 18, 19, 20, 30, 57, 98, 99, 200), level = c(0.9, 0.95, 0.99))
  for (i in seq_len(nrow(cases))) {
    x <- stats::rexp(cases$n[i])
    tag <- sprintf("n = %d, level %g", cases$n[i], cases$level[i])
    expect_identical(quorvex:::conformal_limit(x, cases$level[i]),
                     literal_conformal(x, cases$level[i]), label = tag)
    expect_identical(is.na(quorvex:::conformal_limit(x, cases$level[i])),
                     cases$n[i] < quorvex:::conformal_rows(cases$level[i]), label = tag)
  }
  # The fewest rows: (n + 1) level <= n.
  expect_identical(vapply(c(0.5, 0.9, 0.95, 0.99), quorvex:::conformal_rows, 0), c(1, 9, 19, 99))
  # A whole rank takes that order statistic itself: 20 rows at 0.95 give
  # the largest, 39 the 38th.
  x <- stats::runif(39)
  expect_identical(quorvex:::conformal_limit(x[1:19], 0.95), max(x[1:19]))
  expect_identical(quorvex:::conformal_limit(x, 0.95), sort(x)[38])
  expect_identical(quorvex:::conformal_limit(c(x, NA), 0.95), sort(x)[38])
})

test_that("a training row is judged against the limit of the other rows", {
  set.seed(12)
  for (n in c(20, 31, 64)) for (level in c(0.9, 0.95)) {
    x <- stats::rchisq(n, 3)
    x[3] <- NA
    literal <- vapply(seq_len(n), function(i)
      if (is.na(x[i])) NA else x[i] > literal_conformal(x[-i][!is.na(x[-i])], level), NA)
    expect_identical(quorvex:::beyond_others(x, level), literal,
                     label = sprintf("n = %d, level %g", n, level))
  }
})

test_that("left-out T2 is each row's T2 under the model fitted without its segment", {
  L <- linnerud_frame()
  X <- as.matrix(L[, 1:3])
  Y <- as.matrix(L[, 4:6])
  cases <- list(list(center = TRUE, scale = FALSE, validation = "LOO"),
                list(center = TRUE, scale = "X", validation = "LOO"),
                list(center = FALSE, scale = FALSE, validation = "CV"),
                list(center = TRUE, scale = "X", validation = "CV"))
  for (case in cases) {
    set.seed(4)
    fit <- pls2(X, Y, ncomp = 3, center = case$center, scale = case$scale,
                validation = case$validation, segments = 6, threads = 2)
    segs <- if (case$validation == "CV") unclass(fit$segments) else as.list(1:20)
    for (h in 1:3)
      expect_equal(unname(quorvex:::left_out_t2(fit, h)),
                   literal_left_out_t2(X, Y, h, case$center, case$scale, segs),
                   tolerance = 1e-8, label = paste(case$validation, case$scale, h))
  }
})

test_that("by default the limits are the conformal ones of the left-out statistics", {
  d <- planted_xy()
  for (validation in c("LOO", "CV")) {
    set.seed(2)
    fit <- pls2(d$X, d$Y, ncomp = 2, validation = validation, segments = 8, threads = 2)
    for (level in c(0.9, 0.95)) {
      train <- diagnostics(fit, ncomp = 2, level = level)
      t2 <- quorvex:::left_out_t2(fit, 2)
      spe <- fit$cv_xres[, 3]
      expect_identical(attr(train, "limits"), "conformal")
      expect_identical(train$T2, unname(t2))
      expect_identical(train$SPE, unname(spe))
      expect_identical(attr(train, "T2.limit"), literal_conformal(t2, level))
      expect_identical(attr(train, "SPE.limit"), literal_conformal(spe, level))
      joint <- pmax(t2 / attr(train, "T2.limit"), spe / attr(train, "SPE.limit"))
      expect_identical(attr(train, "outlier.limit"), literal_conformal(joint, level))
      expect_identical(train$outlier, quorvex:::beyond_others(joint, level))
      expect_equal(attr(train, "DModX.limit"), sqrt(attr(train, "SPE.limit") / mean(spe)))
      # New rows are reported on the fit's components against the same
      # limits, and flagged against each training row under its left-out
      # model: the models refitted on reduced copies here.
      nd <- d$X[c(1, 2, 5, 9, 17, 33), ]
      new <- diagnostics(fit, ncomp = 2, newdata = nd, level = level)
      for (a in c("T2.limit", "SPE.limit", "outlier.limit"))
        expect_identical(attr(new, a), attr(train, a))
      expect_null(attr(new, "note"))
      segs <- if (validation == "CV") unclass(fit$segments) else as.list(1:40)
      under <- literal_under_models(d$X, d$Y, nd, 2, segs)
      U <- pmax(under$T2 / attr(train, "T2.limit"), under$SPE / attr(train, "SPE.limit"))
      ratios <- t(joint / t(U))
      literal <- apply(ratios, 1, literal_conformal, level = level) < 1
      expect_identical(new$outlier, unname(literal))
      # Without the kept models, the limit of all training rows.
      bare <- fit
      bare$cv_models <- NULL
      plain <- diagnostics(bare, ncomp = 2, newdata = nd, level = level)
      expect_identical(plain$outlier, pmax(plain$T2 / attr(plain, "T2.limit"),
                                           plain$SPE / attr(plain, "SPE.limit")) > attr(plain, "outlier.limit"))
    }
    # The two flag the planted rows alike.
    expect_true(all(diagnostics(fit, ncomp = 2, newdata = d$X[1:2, ])$outlier))
    # With 30 rows at 0.95 the limit of all rows falls between the two
    # largest joint values and flags one row; against the others' limits
    # two are flagged, about 5 %.
    few <- pls2(d$X[1:30, ], d$Y[1:30, ], ncomp = 2, validation = validation, segments = 8,
                threads = 2)
    diag30 <- diagnostics(few, ncomp = 2)
    joint30 <- pmax(quorvex:::left_out_t2(few, 2) / attr(diag30, "T2.limit"),
                    few$cv_xres[, 3] / attr(diag30, "SPE.limit"))
    literal <- vapply(1:30, function(i) joint30[i] > literal_conformal(joint30[-i], 0.95), NA)
    expect_identical(diag30$outlier, unname(literal))
    expect_false(identical(diag30$outlier, unname(joint30 > attr(diag30, "outlier.limit"))))
    # The planted rows: off the plane (r01) and far along it (r02).
    diag <- diagnostics(fit, ncomp = 2)
    expect_true(all(diag[c("r01", "r02"), "outlier"]))
    expect_identical(which.max(diag$SPE), 1L)
    expect_identical(which.max(diag$T2), 2L)
  }
})

# The scaled F fitted by the moments of the logs, written out: the
# variance and third central moment of log F(a, b) are psi1(a/2) + psi1(b/2)
# and psi2(a/2) - psi2(b/2), and its mean log is log g + digamma(a/2) -
# log(a/2) - digamma(b/2) + log(b/2).
log_moments_of <- function(f) {
  b <- if (is.finite(f$b)) f$b / 2 else Inf
  c(mean = log(f$g) + digamma(f$a / 2) - log(f$a / 2) - if (is.finite(b)) digamma(b) - log(b) else 0,
    var = trigamma(f$a / 2) + if (is.finite(b)) trigamma(b) else 0,
    third = psigamma(f$a / 2, 2) - if (is.finite(b)) psigamma(b, 2) else 0)
}

test_that("below the conformal rank, the fitted scaled F matches the moments of the logs", {
  set.seed(21)
  cases <- list(list(x = 2 * stats::rf(15, 3, 6), a = 3), list(x = stats::rf(12, 4, 5), a = NULL),
                list(x = stats::rchisq(40, 8), a = NULL), list(x = stats::rf(30, 2, 4), a = 2))
  for (case in cases) {
    f <- quorvex:::fitted_f(case$x, case$a)
    l <- log(case$x)
    got <- log_moments_of(f)
    expect_equal(got[["mean"]], mean(l), tolerance = 1e-8)
    # With a fixed, b matches the variance; with both free the variance and
    # the third moment, unless that moment is below the chi-squared's (b
    # infinite, a from the variance alone).
    expect_equal(got[["var"]], stats::var(l), tolerance = 1e-6)
    if (is.null(case$a) && is.finite(f$b)) expect_equal(got[["third"]], mean((l - mean(l))^3), tolerance = 1e-6)
    if (!is.null(case$a)) expect_identical(f$a, case$a)
  }
  # The limits: the fitted quantiles, never below the largest value, and a
  # joint c at which both fits stay below c times their limits with
  # probability level.
  t2 <- 3 * stats::rf(15, 3, 5)
  spe <- stats::rchisq(15, 6)
  # (No value here lies far enough out to be left out of the fits.)
  expect_identical(quorvex:::trimmed_noise(t2), t2)
  expect_identical(quorvex:::trimmed_noise(spe), spe)
  L <- quorvex:::fitted_limits(t2, spe, 3, 0.95, TRUE)
  ft <- quorvex:::fitted_f(t2, 3)
  fs <- quorvex:::fitted_f(spe)
  expect_identical(L$T2, max(ft$g * stats::qf(0.95, 3, ft$b), t2))
  expect_identical(L$SPE, max(if (is.finite(fs$b)) fs$g * stats::qf(0.95, fs$a, fs$b)
                              else fs$g * stats::qchisq(0.95, fs$a) / fs$a, spe))
  c <- L$quantiles[["joint"]]
  expect_equal(quorvex:::fitted_cdf(ft, c * L$T2) * quorvex:::fitted_cdf(fs, c * L$SPE), 0.95,
               tolerance = 1e-9)
  expect_identical(L$joint, max(c, pmax(t2 / L$T2, spe / L$SPE)))
  # No spread, or too few values: nothing to fit.
  expect_null(quorvex:::fitted_f(rep(2, 10)))
  expect_null(quorvex:::fitted_f(c(1, 2)))
  # One value a million times the others is left out of the fit, which
  # then stays that of the rest.
  far <- c(spe[-1], 1e6 * max(spe))
  expect_identical(quorvex:::fitted_f(quorvex:::trimmed_noise(far)), quorvex:::fitted_f(spe[-1]))
  expect_lt(quorvex:::fitted_limits(t2, far, 3, 0.95, TRUE)$quantiles[["SPE"]], 1e6 * max(spe))
})

test_that("below the conformal rank diagnostics() fits the left-out values and says so", {
  d <- planted_xy()
  fit <- pls2(d$X, d$Y, ncomp = 2, threads = 2)
  got <- diagnostics(fit, ncomp = 2, level = 0.99)
  expect_identical(attr(got, "limits"), "fitted")
  expect_match(attr(got, "note"), "40 rows are too few for the conformal rank at level 0.99 \\(it needs 99\\): the limits are the quantiles of a scaled F")
  t2 <- quorvex:::left_out_t2(fit, 2)
  spe <- fit$cv_xres[, 3]
  L <- quorvex:::fitted_limits(t2, spe, 2, 0.99, TRUE)
  expect_identical(got$T2, unname(t2))
  expect_identical(got$SPE, unname(spe))
  expect_identical(attr(got, "T2.limit"), L$T2)
  expect_identical(attr(got, "SPE.limit"), L$SPE)
  expect_identical(attr(got, "outlier.limit"), L$joint)
  # A training row against the limits of the other 39.
  literal <- vapply(1:40, function(i) {
    Li <- quorvex:::fitted_limits(t2[-i], spe[-i], 2, 0.99, TRUE)
    max(t2[i] / Li$T2, spe[i] / Li$SPE) > Li$joint
  }, NA)
  expect_identical(got$outlier, unname(literal))
  expect_match(attr(got, "T2.limit.type"), "fitted to the 40 training rows' left-out T2")
  # The row planted far along the plane is flagged against the others
  # (the one off it meets a tail the other planted row makes heavy); new
  # rows by their median values under the training rows' left-out models.
  expect_true(got["r02", "outlier"])
  nd <- rbind(far_off = d$X[3, ] + c(0, 0, 0, 0, 0, 4), d$X[c(1, 2, 5, 9), ])
  new <- diagnostics(fit, ncomp = 2, newdata = nd, level = 0.99)
  under <- quorvex:::under_left_out_models(fit, nd, 2)
  seg_of <- quorvex:::row_segments(fit)
  mt <- apply(under$T2[, seg_of], 1, stats::median)
  ms <- apply(under$SPE[, seg_of], 1, stats::median)
  expect_identical(new$outlier, unname(pmax(mt / L$T2, ms / L$SPE) > L$joint))
  expect_identical(new$outlier[c(1, 4, 5)], c(TRUE, FALSE, FALSE))
  out <- capture.output(print(got))
  expect_match(out[1], "fitted \\(scaled F of the left-out values\\) limits at level 0.99")
})

test_that("where no conformal limit exists the parametric ones are used, with a note", {
  d <- planted_xy()
  fit <- pls2(d$X[1:7, ], d$Y[1:7, ], ncomp = 2, threads = 2)
  cases <- list(
    list(fit = fit, level = 0.95, note = "7 rows are too few for the conformal rank at level 0.95 \\(it needs 19\\): with fewer than 8"),
    list(fit = pls2(d$X, d$Y, ncomp = 2, validation = "none"), level = 0.95,
         note = "which validation = \"none\" does not give"),
    list(fit = pls2(d$X, d$Y, ncomp = 2, cv_prep = "fold"), level = 0.95,
         note = "which cv_prep = \"fold\" does not give"))
  for (case in cases) {
    got <- diagnostics(case$fit, ncomp = 2, level = case$level)
    expect_identical(attr(got, "limits"), "parametric")
    expect_match(attr(got, "note"), case$note)
    asked <- diagnostics(case$fit, ncomp = 2, level = case$level, limits = "parametric")
    for (a in c("T2", "SPE", "DModX", "outlier")) expect_identical(got[[a]], asked[[a]])
    for (a in c("T2.limit", "SPE.limit", "DModX.limit", "T2.source"))
      expect_identical(attr(got, a), attr(asked, a))
  }
  expect_error(diagnostics(fit, limits = "quantile"), "limits must be one of")
})

test_that("with too few rows for the components no limit is made up", {
  set.seed(1)
  X <- matrix(stats::rnorm(15), 3)
  Y <- stats::rnorm(3)
  for (case in list(list(validation = "none", center = TRUE), list(validation = "LOO", center = FALSE))) {
    fit <- suppressWarnings(pls2(X, Y, ncomp = 2, validation = case$validation,
                                 center = case$center))
    expect_silent(d <- diagnostics(fit, ncomp = 2))
    expect_true(is.na(attr(d, "T2.limit")))
    expect_match(attr(d, "note"), "no T2 limit: a training row's T2 with 2 components needs n > 3 rows", all = FALSE)
    expect_false(any(is.infinite(d$SPE)))
    if (case$center) {
      expect_true(all(is.na(c(attr(d, "SPE.limit"), attr(d, "DModX.limit")))))
      expect_true(all(is.na(d$outlier)))
      expect_match(attr(d, "note"), "no SPE limit: 3 rows leave no degree of freedom", all = FALSE)
    } else {
      # Uncentred, one degree of freedom is left: SPE alone decides.
      expect_identical(d$outlier, d$SPE > attr(d, "SPE.limit"))
    }
  }
})

test_that("print() of the diagnostics says the limits, the flagged rows and the notes", {
  d <- planted_xy()
  fit <- pls2(d$X, d$Y, ncomp = 2, threads = 2)
  diag <- diagnostics(fit, ncomp = 2)
  out <- capture.output(res <- withVisible(print(diag)))
  expect_false(res$visible)
  expect_match(out[1], "^Outlier diagnostics of 40 rows, 2 components, distribution-free limits at level 0.95$")
  expect_match(out[2], sprintf("; %d rows? flagged$", sum(diag$outlier)))
  expect_match(paste(capture.output(print(diagnostics(fit, ncomp = 2, level = 0.99))), collapse = " "),
               "Note: 40 rows are too few")
  # A subset of the rows keeps the limits.
  expect_match(capture.output(print(diag[1:2, ]))[1], "^Outlier diagnostics of 2 rows")
})
