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

# Normalized CV+ written out: every segment's model refitted without it by
# pls2(); under each, a row's T2 from its scores (predict()) against the
# refit's score variances, its SPE after the refit's components, and its
# spread sqrt(1 + 1/m + T2 / (m - 1) + SPE / median SPE), the median over
# the training rows' left-out SPE; the training scores are the left-out
# residuals over their rows' spreads, and a new row's limits the order
# statistics of its predictions minus and plus its spread under the same
# model times those scores.
literal_normalized <- function(X, Y, Xnew, h, scale, segments, level) {
  n <- nrow(X)
  q <- ncol(Y)
  mu <- array(NA_real_, c(nrow(Xnew), q, n))
  S <- matrix(NA_real_, nrow(Xnew), n)
  R <- matrix(NA_real_, n, q)
  t2_i <- spe_i <- m_i <- numeric(n)
  t2_new <- spe_new <- matrix(NA_real_, nrow(Xnew), n)
  under <- function(left, Z, m) {
    e <- sweep(Z, 2, left$center$X)
    e <- sweep(e, 2, left$scale$X, "/")
    t2 <- numeric(nrow(Z))
    for (a in seq_len(h)) {
      t <- drop(e %*% left$W[, a])
      t2 <- t2 + t^2 / (sum(left$T[, a]^2) / (m - 1))
      e <- e - tcrossprod(t, left$P[, a])
    }
    list(t2 = t2, spe = rowSums(e^2))
  }
  for (s in segments) {
    m <- n - length(s)
    left <- pls2(X[-s, , drop = FALSE], Y[-s, , drop = FALSE], ncomp = max(h, 1), scale = scale,
                 validation = "none", threads = 1)
    R[s, ] <- abs(Y[s, , drop = FALSE] - predict(left, X[s, , drop = FALSE], ncomp = h))
    own <- under(left, X[s, , drop = FALSE], m)
    t2_i[s] <- own$t2
    spe_i[s] <- own$spe
    m_i[s] <- m
    at <- predict(left, Xnew, ncomp = h)
    new <- under(left, Xnew, m)
    for (i in s) {
      mu[, , i] <- at
      t2_new[, i] <- new$t2
      spe_new[, i] <- new$spe
    }
  }
  med <- median(spe_i)
  spread_i <- sqrt(1 + 1 / m_i + t2_i / (m_i - 1) + spe_i / med)
  S <- sqrt(1 + 1 / rep(m_i, each = nrow(Xnew)) + t2_new / (rep(m_i, each = nrow(Xnew)) - 1) +
              spe_new / med)
  lo <- floor((1 - level) * (n + 1) + 1e-9)
  hi <- ceiling(level * (n + 1) - 1e-9)
  out <- array(NA_real_, c(nrow(Xnew), 2, q))
  for (r in seq_len(q)) for (j in seq_len(nrow(Xnew))) {
    w <- S[j, ] * R[, r] / spread_i
    out[j, 1, r] <- if (lo < 1) -Inf else sort(mu[j, r, ] - w)[lo]
    out[j, 2, r] <- if (hi > n) Inf else sort(mu[j, r, ] + w)[hi]
  }
  list(limits = out, spread = spread_i, t2 = t2_i, spe = spe_i)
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
    got <- predict(fit, d$Xnew, ncomp = case$h, interval = "prediction", level = case$level,
                   adaptive = FALSE)
    expect_identical(attr(got, "method"), "CV+")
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

test_that("normalized CV+ limits are those of the segments' models refitted on reduced copies", {
  d <- interval_data()
  Xnew <- rbind(d$Xnew, far = 5 * d$X[1, ], off = d$X[2, ] + c(3, -3, 0, 0, 0))
  for (case in list(list(validation = "LOO", scale = FALSE, h = 2, level = 0.9),
                    list(validation = "CV", scale = "X", h = 3, level = 0.8),
                    list(validation = "CV", scale = FALSE, h = 0, level = 0.9))) {
    set.seed(6)
    fit <- pls2(d$X, d$Y, ncomp = 3, scale = case$scale, validation = case$validation,
                segments = 6, threads = 2)
    segs <- if (case$validation == "CV") unclass(fit$segments) else as.list(1:30)
    lit <- literal_normalized(d$X, d$Y, Xnew, case$h, case$scale, segs, case$level)
    # Each training row's spread, from its T2 and SPE under its own
    # left-out model.
    train <- quorvex:::training_spreads(fit, case$h)
    expect_equal(train$spread, lit$spread, tolerance = 1e-10)
    expect_equal(train$T2, lit$t2, tolerance = 1e-10)
    expect_equal(train$SPE, lit$spe, tolerance = 1e-10)
    got <- predict(fit, Xnew, ncomp = case$h, interval = "prediction", level = case$level)
    expect_identical(attr(got, "method"), "normalized CV+")
    expect_identical(got[, "fit", ], predict(fit, Xnew, ncomp = case$h))
    expect_equal(unname(got[, c("lwr", "upr"), ]), lit$limits, tolerance = 1e-9,
                 label = paste(case$validation, case$h))
    # The rows far along the plane and off it get wider intervals than any
    # ordinary row, where the plain form barely widens.
    width <- got[, "upr", ] - got[, "lwr", ]
    if (case$h > 0) expect_true(all(apply(width[5:6, ], 2, min) > apply(width[1:4, ], 2, max)))
  }
})

test_that("normalized limits: the plain form with unit spreads, symmetric when the models agree", {
  set.seed(3)
  n <- 24
  M <- matrix(stats::rnorm(5 * n), 5, n)
  R <- stats::rexp(n)
  s <- stats::runif(n, 0.5, 2)
  S <- matrix(stats::runif(5 * n, 0.5, 3), 5, n)
  for (lv in c(0.8, 0.9)) {
    plain <- quorvex:::cv_plus_limits(M, R, lv)
    expect_identical(quorvex:::cv_plus_limits(M, R, lv, matrix(1, 5, n)), plain)
    # Models that agree (every column the same prediction f) and a spread
    # c the same under each: the interval is f -/+ c times the order
    # statistic of R / s at CV+'s rank.
    f <- c(-1, 0, 2, 5, 0.5)
    c <- c(1, 2, 0.5, 3, 1.5)
    got <- quorvex:::cv_plus_limits(matrix(f, 5, n), R / s, lv, matrix(c, 5, n))
    k <- ceiling(lv * (n + 1) - 1e-9)
    half <- c * sort(R / s)[k]
    expect_equal(got$upr, f + half, tolerance = 1e-14)
    expect_equal(got$lwr, f - half, tolerance = 1e-14)
    # Twice the spread of a row, twice the spread of its interval about f.
    twice <- quorvex:::cv_plus_limits(matrix(f, 5, n), R / s, lv, matrix(2 * c, 5, n))
    expect_equal(twice$upr - twice$lwr, 2 * (got$upr - got$lwr), tolerance = 1e-14)
  }
  # The spread formula, and without a usable SPE its term left out.
  expect_identical(quorvex:::row_spread(4, 3, 21, TRUE, 1.5), sqrt(1 + 1 / 21 + 4 / 20 + 3 / 1.5))
  expect_identical(quorvex:::row_spread(4, 3, 21, FALSE, NA), sqrt(1 + 4 / 20))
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
