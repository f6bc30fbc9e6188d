# Prediction intervals by CV+: the left-out models the fit keeps, and the
# limits built from them, against the same models refitted on reduced copies.

# CV+ written out: every segment's model refitted without it by pls2(), each
# training row's left-out residual, and the order statistics of the new
# rows' predictions by the model that did not see the row, minus and plus
# its residual.
literal_cv_plus <- function(X, Y, Xnew, h, center, scale, segments, level) {
  n <- nrow(X)
  q <- ncol(Y)
  mu <- array(NA_real_, c(nrow(Xnew), q, n))
  R <- matrix(NA_real_, n, q)
  for (s in segments) {
    left <- pls2(X[-s, , drop = FALSE], Y[-s, , drop = FALSE], ncomp = max(h, 1), center = center,
                 scale = scale, validation = "none", threads = 1)
    R[s, ] <- abs(Y[s, , drop = FALSE] - predict(left, X[s, , drop = FALSE], ncomp = h))
    at <- predict(left, Xnew, ncomp = h)
    for (i in s) mu[, , i] <- at
  }
  lo <- floor((1 - level) * (n + 1) + 1e-9)
  hi <- ceiling(level * (n + 1) - 1e-9)
  out <- array(NA_real_, c(nrow(Xnew), 2, q))
  for (r in seq_len(q)) for (j in seq_len(nrow(Xnew))) {
    out[j, 1, r] <- if (lo < 1) -Inf else sort(mu[j, r, ] - R[, r])[lo]
    out[j, 2, r] <- if (hi > n) Inf else sort(mu[j, r, ] + R[, r])[hi]
  }
  out
}

interval_data <- function(seed = 8, n = 30) {
  set.seed(seed)
  X <- matrix(stats::rnorm(n * 5), n, 5, dimnames = list(NULL, paste0("x", 1:5)))
  Y <- cbind(y1 = X[, 1] - X[, 2] + stats::rnorm(n, sd = 0.5),
             y2 = 2 * X[, 3] + stats::rt(n, 3))
  Xnew <- matrix(stats::rnorm(4 * 5), 4, 5, dimnames = list(paste0("new", 1:4), colnames(X)))
  list(X = X, Y = Y, Xnew = Xnew)
}

test_that("the kept left-out models reproduce the fit's left-out predictions", {
  d <- interval_data()
  for (case in list(list(center = TRUE, scale = FALSE, validation = "LOO"),
                    list(center = TRUE, scale = "X", validation = "CV"),
                    list(center = FALSE, scale = FALSE, validation = "CV"))) {
    set.seed(3)
    fit <- pls2(d$X, d$Y, ncomp = 3, center = case$center, scale = case$scale,
                validation = case$validation, segments = 5, threads = 2)
    seg_of <- quorvex:::row_segments(fit)
    mu <- quorvex:::left_out_predictions(fit, d$X, 3)
    own <- t(vapply(seq_len(30), function(i) mu[i, , seg_of[i]], numeric(2)))
    expect_equal(own, unname(fit$cvpred[, , 3]), tolerance = 1e-10,
                 label = paste(case$validation, case$scale))
    mu0 <- quorvex:::left_out_predictions(fit, d$X, 0)
    expect_equal(t(vapply(seq_len(30), function(i) mu0[i, , seg_of[i]], numeric(2))),
                 unname(quorvex:::cv_mean_predictions(fit)), tolerance = 1e-12)
  }
})

test_that("with missing cells the kept models score a row from its cells present", {
  d <- interval_data()
  X <- d$X
  set.seed(5)
  X[sample(length(X), 12)] <- NA
  fit <- pls2(X, d$Y, ncomp = 2, missing = "nipals", threads = 2)
  seg_of <- quorvex:::row_segments(fit)
  mu <- quorvex:::left_out_predictions(fit, X, 2)
  own <- t(vapply(seq_len(30), function(i) mu[i, , seg_of[i]], numeric(2)))
  expect_equal(own, unname(fit$cvpred[, , 2]), tolerance = 1e-10)
  Xnew <- d$Xnew
  Xnew[2, 3] <- NA
  got <- predict(fit, Xnew, interval = "prediction")
  expect_false(anyNA(got))
  expect_true(all(got[, "lwr", ] <= got[, "upr", ]))
})

test_that("CV+ limits are those of the segments' models refitted on reduced copies", {
  d <- interval_data()
  for (case in list(list(validation = "LOO", scale = FALSE, h = 2, level = 0.9),
                    list(validation = "CV", scale = "X", h = 3, level = 0.8),
                    list(validation = "CV", scale = FALSE, h = 0, level = 0.9))) {
    set.seed(6)
    fit <- pls2(d$X, d$Y, ncomp = 3, scale = case$scale, validation = case$validation,
                segments = 6, threads = 2)
    segs <- if (case$validation == "CV") unclass(fit$segments) else as.list(1:30)
    got <- predict(fit, d$Xnew, ncomp = case$h, interval = "prediction", level = case$level)
    expect_identical(dim(got), c(4L, 3L, 2L))
    expect_identical(dimnames(got), list(rownames(d$Xnew), c("fit", "lwr", "upr"), c("y1", "y2")))
    expect_identical(got[, "fit", ], predict(fit, d$Xnew, ncomp = case$h))
    lit <- literal_cv_plus(d$X, d$Y, d$Xnew, case$h, TRUE, case$scale, segs, case$level)
    expect_equal(unname(got[, c("lwr", "upr"), ]), lit, tolerance = 1e-9,
                 label = paste(case$validation, case$h))
    expect_true(all(got[, "lwr", ] <= got[, "upr", ]))
    expect_identical(attr(got, "level"), case$level)
  }
})

test_that("one response gives lm's matrix, and the training rows their own intervals", {
  d <- interval_data()
  fit <- pls2(d$X, d$Y[, "y1", drop = FALSE], ncomp = 2, threads = 2)
  got <- predict(fit, d$Xnew, interval = "prediction")
  expect_true(is.matrix(got))
  expect_identical(dimnames(got), list(rownames(d$Xnew), c("fit", "lwr", "upr")))
  expect_identical(attr(got, "ncomp"), fit$selected)
  # Wider at a higher level, and infinite where the rank leaves the rows.
  wide <- predict(fit, d$Xnew, interval = "prediction", level = 0.99)
  expect_true(all(wide[, "upr"] - wide[, "lwr"] >= got[, "upr"] - got[, "lwr"]))
  expect_true(all(is.infinite(wide[, c("lwr", "upr")])))
  train <- predict(fit, interval = "prediction", level = 0.8)
  expect_identical(nrow(train), 30L)
  expect_identical(unname(train[, "fit"]), unname(fitted(fit)[, 1]))
  # The share of training rows inside their own interval is near the level.
  inside <- mean(d$Y[, 1] >= train[, "lwr"] & d$Y[, 1] <= train[, "upr"])
  expect_gt(inside, 0.6)
})

test_that("intervals are refused where they cannot be built", {
  d <- interval_data()
  fit <- pls2(d$X, d$Y, ncomp = 2)
  cases <- list(
    list(quote(predict(pls2(d$X, d$Y, ncomp = 2, validation = "none"), d$Xnew, interval = "prediction")),
         "needs the left-out models .*validation = \"none\""),
    list(quote(predict(pls2(d$X, d$Y, ncomp = 2, cv_prep = "fold"), d$Xnew, interval = "prediction")),
         "cv_prep = \"fold\" does not give"),
    list(quote(predict(fit, d$Xnew, interval = "confidence")), "interval must be one of"),
    list(quote(predict(fit, d$Xnew, interval = "prediction", level = 2)), "level must be"),
    list(quote(predict(fit, d$Xnew, interval = "prediction", type = "scores")),
         "goes with type = \"response\""),
    list(quote(predict(pls2(iris[, 1:4], iris$Species, ncomp = 2), iris[1:2, 1:4], interval = "prediction")),
         "needs numeric responses"))
  expect_error_cases(cases)
  withr_opt <- options(quorvex.keep_models_mb = 0.001)
  on.exit(options(withr_opt))
  small <- pls2(d$X, d$Y, ncomp = 2)
  expect_null(small$cv_models)
  expect_error(predict(small, d$Xnew, interval = "prediction"),
               "did not keep its 30 left-out models")
  # Everything else about the fit is the same.
  expect_identical(small$cvpred, fit$cvpred)
})
