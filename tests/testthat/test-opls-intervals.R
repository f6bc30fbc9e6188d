# An OPLS fit's prediction intervals and test-set errors: against OPLS
# refitted on reduced copies, and against pls2 at one component more.

opls_interval_data <- function(n = 26, p = 12, seed = 19) {
  set.seed(seed)
  x <- seq(0, 1, length.out = p)
  conc <- stats::rnorm(n)
  drift <- stats::rnorm(n, sd = 2)
  X <- outer(conc, exp(-(x - 0.3)^2 / 0.02)) + outer(drift, 1 + x) +
    0.05 * matrix(stats::rnorm(n * p), n, p)
  colnames(X) <- paste0("v", seq_len(p))
  y <- conc + 0.1 * stats::rt(n, 3)
  Xnew <- rbind(X[1:3, ] + 0.05, far = 4 * X[4, ], off = X[5, ] + c(1, -1))
  list(X = X, y = y, Xnew = Xnew)
}

# Normalized CV+ around OPLS, written out: every segment's OPLS model with
# k orthogonal components refitted by opls() on the reduced copy; under
# each, a row's orthogonal scores taken off in turn, then its predictive
# score, its T2 against the refit's score variances (predictive and
# orthogonal), its SPE what is left, its spread sqrt(1 + 1/m + T2 / (m - 1)
# + SPE / median SPE); the limits as CV+'s order statistics.
literal_opls_interval <- function(X, y, Xnew, k, segments, level, adaptive) {
  n <- nrow(X)
  under <- function(left, Z, m) {
    e <- sweep(sweep(Z, 2, left$center$X), 2, left$scale$X, "/")
    S <- NULL
    for (j in seq_len(k)) {
      to <- drop(e %*% left$Wo[, j])
      e <- e - tcrossprod(to, left$Po[, j])
      S <- cbind(S, to)
    }
    tp <- drop(e %*% left$w)
    e <- e - tcrossprod(tp, left$Pp[, k + 1])
    S <- cbind(tp, S)
    train <- cbind(left$Tp[, k + 1], left$To[, seq_len(k)])
    v <- colSums(train^2) / (m - 1)
    list(t2 = rowSums(sweep(S^2, 2, v, "/")), spe = rowSums(e^2))
  }
  R <- t2 <- spe <- m_i <- numeric(n)
  mu <- t2_new <- spe_new <- matrix(NA_real_, nrow(Xnew), n)
  for (s in segments) {
    m <- n - length(s)
    left <- opls(X[-s, , drop = FALSE], y[-s], ortho = k, max_ortho = k, validation = "none",
                 threads = 1)
    R[s] <- abs(y[s] - predict(left, X[s, , drop = FALSE])[, 1])
    own <- under(left, X[s, , drop = FALSE], m)
    new <- under(left, Xnew, m)
    at <- predict(left, Xnew)[, 1]
    for (i in seq_along(s)) {
      t2[s[i]] <- own$t2[i]
      spe[s[i]] <- own$spe[i]
      m_i[s[i]] <- m
      mu[, s[i]] <- at
      t2_new[, s[i]] <- new$t2
      spe_new[, s[i]] <- new$spe
    }
  }
  med <- median(spe)
  if (adaptive) {
    score <- R / sqrt(1 + 1 / m_i + t2 / (m_i - 1) + spe / med)
    mm <- rep(m_i, each = nrow(Xnew))
    S <- sqrt(1 + 1 / mm + t2_new / (mm - 1) + spe_new / med)
  } else {
    score <- R
    S <- matrix(1, nrow(Xnew), n)
  }
  lo <- floor((1 - level) * (n + 1) + 1e-9)
  hi <- ceiling(level * (n + 1) - 1e-9)
  t(vapply(seq_len(nrow(Xnew)), function(j)
    c(sort(mu[j, ] - S[j, ] * score)[lo], sort(mu[j, ] + S[j, ] * score)[hi]), numeric(2)))
}

test_that("OPLS intervals are those of OPLS refitted on reduced copies, and pls2's at k + 1", {
  d <- opls_interval_data()
  for (case in list(list(validation = "LOO", k = 1, level = 0.9, adaptive = TRUE),
                    list(validation = "CV", k = 2, level = 0.8, adaptive = TRUE),
                    list(validation = "LOO", k = 0, level = 0.9, adaptive = FALSE))) {
    set.seed(4)
    fit <- opls(d$X, d$y, max_ortho = 2, validation = case$validation, segments = 5, threads = 2)
    segs <- if (case$validation == "CV") unclass(fit$segments) else as.list(seq_len(nrow(d$X)))
    got <- predict(fit, d$Xnew, ortho = case$k, interval = "prediction", level = case$level,
                   adaptive = case$adaptive)
    expect_identical(dimnames(got), list(rownames(d$Xnew), c("fit", "lwr", "upr")))
    expect_identical(got[, "fit"], predict(fit, d$Xnew, ortho = case$k)[, 1])
    expect_identical(attr(got, "ortho"), as.integer(case$k))
    expect_identical(attr(got, "method"), if (case$adaptive) "normalized CV+" else "CV+")
    lit <- literal_opls_interval(d$X, d$y, d$Xnew, case$k, segs, case$level, case$adaptive)
    expect_equal(unname(got[, c("lwr", "upr")]), lit, tolerance = 1e-8,
                 label = paste(case$validation, case$k))
    # The limits are pls2's at k + 1 components on the same segments.
    set.seed(4)
    pls <- pls2(d$X, d$y, ncomp = 3, validation = case$validation, segments = 5, threads = 2)
    same <- predict(pls, d$Xnew, ncomp = case$k + 1, interval = "prediction",
                    level = case$level, adaptive = case$adaptive)
    expect_equal(unname(got[, c("lwr", "upr")]), unname(same[, c("lwr", "upr")]), tolerance = 1e-12)
  }
  # The training rows, padded back under na.exclude as their predictions are.
  frame <- data.frame(y = d$y, d$X)
  frame$y[3] <- NA
  ex <- opls(y ~ ., data = frame, na.action = stats::na.exclude, max_ortho = 2, threads = 2)
  train <- predict(ex, interval = "prediction")
  expect_identical(nrow(train), nrow(frame))
  expect_true(all(is.na(train[3, ])))
  expect_identical(unname(train[, "fit"]), unname(fitted(ex)[, 1]))
  # New rows with a missing cell, left out by na.action and padded back.
  nd <- data.frame(d$Xnew)
  nd$v2[2] <- NA
  pad <- predict(ex, nd, interval = "prediction", na.action = stats::na.exclude)
  expect_identical(nrow(pad), nrow(nd))
  expect_true(all(is.na(pad[2, ])))
})

test_that("OPLS intervals are refused where pls2's are, and OPLS-DA has none", {
  d <- opls_interval_data()
  ir <- iris[51:150, ]
  ir$Species <- droplevels(ir$Species)
  cases <- list(
    list(quote(predict(opls(d$X, d$y, max_ortho = 1, validation = "none"), d$Xnew,
                       interval = "prediction")), "needs the left-out models .*validation = \"none\""),
    list(quote(predict(opls(Species ~ ., data = ir, max_ortho = 1), ir[1:2, ], interval = "prediction")),
         "needs numeric responses"),
    list(quote(predict(opls(d$X, d$y, max_ortho = 1), d$Xnew, interval = "prediction",
                       type = "scores")), "goes with type = \"response\""),
    list(quote(predict(opls(d$X, d$y, max_ortho = 1), d$Xnew, interval = "prediction", level = 1)),
         "level must be"),
    list(quote(predict(opls(d$X, d$y, max_ortho = 1), d$Xnew, interval = "prediction",
                       adaptive = NA)), "adaptive must be TRUE or FALSE"))
  expect_error_cases(cases)
})

test_that("rmsep() of an OPLS fit rates its own predictions of the models 1 + k", {
  d <- opls_interval_data()
  fit <- opls(d$X[1:20, ], d$y[1:20], max_ortho = 2, threads = 2)
  test <- d$X[21:26, ]
  r <- rmsep(fit, test, response = d$y[21:26])
  expect_identical(colnames(r$RMSEP), c("1+0", "1+1", "1+2"))
  expect_identical(r$ortho, 0:2)
  for (k in 0:2) {
    e <- predict(fit, test, ortho = k)[, 1] - d$y[21:26]
    expect_equal(r$RMSEP[1, k + 1], sqrt(mean(e^2)), tolerance = 1e-12)
    expect_equal(r$bias[1, k + 1], mean(e), tolerance = 1e-12)
    expect_equal(r$R2[1, k + 1], 1 - sum(e^2) / sum((d$y[21:26] - mean(d$y[21:26]))^2),
                 tolerance = 1e-12)
  }
  # As pls2's at one component more, to rounding.
  pls <- pls2(d$X[1:20, ], d$y[1:20], ncomp = 3, threads = 2)
  expect_equal(unname(r$RMSEP), unname(rmsep(pls, test, response = d$y[21:26], ncomp = 1:3)$RMSEP),
               tolerance = 1e-10)
  tab <- as.data.frame(rmsep(fit, test, response = d$y[21:26], ortho = c(0, 2)))
  expect_identical(tab$ortho, c(0L, 2L))
  expect_identical(tab$ncomp, c(1L, 3L))
  expect_match(capture.output(print(r))[1], "1 predictive \\+ 0 to 2 orthogonal components")
  # The formula form reads the test responses from newdata; OPLS-DA its classes.
  frame <- data.frame(y = d$y, d$X)
  ff <- opls(y ~ ., data = frame[1:20, ], max_ortho = 1, threads = 2)
  expect_equal(rmsep(ff, frame[21:26, ])$RMSEP[1, ],
               c("1+0" = sqrt(mean((predict(ff, frame[21:26, ], ortho = 0)[, 1] - d$y[21:26])^2)),
                 "1+1" = sqrt(mean((predict(ff, frame[21:26, ], ortho = 1)[, 1] - d$y[21:26])^2))),
               tolerance = 1e-12)
  ir <- iris[51:150, ]
  ir$Species <- droplevels(ir$Species)
  da <- opls(Species ~ ., data = ir[-(1:10), ], max_ortho = 1, threads = 2)
  err <- rmsep(da, ir[1:10, ])
  wrong <- predict(da, ir[1:10, ], ortho = 1, type = "class") != ir$Species[1:10]
  expect_equal(unname(err$error["error rate", "1+1"]), mean(wrong))
  expect_error(rmsep(fit, test, response = d$y[21:26], ortho = 3),
               "ortho must be distinct whole numbers between 0 and 2.*got 3")
})
