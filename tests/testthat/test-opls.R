# OPLS and OPLS-DA: the fit against a literal version of the algorithm,
# the properties that define it (OPLS 1 + k predicts as PLS with k + 1
# components, its orthogonal scores carry nothing of y, its predictive
# score all of X's covariance with y), the cross-validation against
# left-out fits on reduced copies, and the methods.

spectra_xy <- function(n = 30, p = 40, seed = 11) {
  set.seed(seed)
  x <- seq(0, 1, length.out = p)
  conc <- stats::rnorm(n)
  drift <- stats::rnorm(n, sd = 2)
  bump <- stats::rnorm(n)
  X <- outer(conc, exp(-(x - 0.3)^2 / 0.005)) + outer(drift, 1 + x) +
    outer(bump, exp(-(x - 0.7)^2 / 0.01)) + 0.05 * matrix(stats::rnorm(n * p), n, p)
  colnames(X) <- paste0("nm", 900 + 2 * seq_len(p))
  rownames(X) <- sprintf("s%02d", seq_len(n))
  list(X = X, y = stats::setNames(conc + 0.1 * stats::rnorm(n), rownames(X)))
}

test_that("the fit is the literal algorithm's: weights, scores and loadings", {
  d <- opls_fixture()
  for (scale in c(FALSE, TRUE)) {
    fit <- opls(d$X, d$y, ortho = 2, scale = scale, validation = "none", threads = 1)
    xy <- prepared_xy(fit)
    for (k in 0:2) {
      lit <- literal_opls(xy$X, xy$y, k)
      expect_equal(unname(fit$w), lit$w, tolerance = 1e-12)
      expect_equal(unname(fit$Tp[, k + 1]), lit$t, tolerance = 1e-12)
      expect_equal(unname(fit$Pp[, k + 1]), lit$p, tolerance = 1e-12)
      expect_equal(unname(fit$cp[k + 1]), lit$c, tolerance = 1e-12)
      expect_equal(unname(fit$Wo[, seq_len(k), drop = FALSE]), lit$Wo, tolerance = 1e-12)
      expect_equal(unname(fit$To[, seq_len(k), drop = FALSE]), lit$To, tolerance = 1e-12)
      expect_equal(unname(fit$Po[, seq_len(k), drop = FALSE]), lit$Po, tolerance = 1e-12)
    }
  }
})

test_that("OPLS 1 + k fits, predicts and is cross-validated as PLS with k + 1 components", {
  s <- spectra_xy()
  ir <- iris_frame()[51:150, ]
  ir$Species <- droplevels(ir$Species)
  cases <- list(
    list(X = s$X, y = s$y, args = list(), new = s$X[1:6, ] * 1.05 + 0.1),
    list(X = s$X, y = s$y, args = list(scale = TRUE, validation = "CV", segments = 6),
         new = s$X[7:9, ] - 0.2),
    list(X = as.matrix(ir[, 1:4]), y = ir$Species, args = list(scale = TRUE),
         new = as.matrix(ir[c(3, 60), 1:4]) + 0.3))
  for (case in cases) {
    set.seed(7)
    fit <- do.call(opls, c(list(case$X, case$y, max_ortho = 3, threads = 1), case$args))
    set.seed(7)
    pls <- do.call(pls2, c(list(case$X, case$y, ncomp = 4, threads = 1), case$args))
    # The cross-validation is pls2's, the very same bits.
    expect_identical(unname(fit$PRESS), unname(c(pls$PRESS0[1], pls$PRESS[1, ])))
    expect_identical(unname(fit$RMSECV), unname(pls$RMSECV[1, ]))
    expect_identical(unname(fit$cvpred), unname(pls$cvpred))
    tab <- summary(pls)$components
    for (k in 0:3) {
      label <- sprintf("k = %d, %s", k, paste(names(case$args), collapse = " "))
      scale_y <- max(abs(fitted(pls, ncomp = k + 1)))
      # (pls2 names a plain vector's column "Y", opls "y".)
      expect_equal(fitted(fit, ortho = k), fitted(pls, ncomp = k + 1),
                   tolerance = 1e-10 * scale_y, label = label, ignore_attr = "dimnames")
      expect_equal(predict(fit, case$new, ortho = k), predict(pls, case$new, ncomp = k + 1),
                   tolerance = 1e-10 * scale_y, label = label, ignore_attr = "dimnames")
      expect_equal(coef(fit, ortho = k), coef(pls, ncomp = k + 1), tolerance = 1e-9,
                   label = label, ignore_attr = "dimnames")
      expect_identical(rownames(fitted(fit, ortho = k)), rownames(fitted(pls, ncomp = k + 1)))
      # The scores together explain what PLS's explain, X and y alike.
      expect_equal(sum(fit$R2X[k + 1, ]), tab[k + 1, "R2X cum"], tolerance = 1e-10)
      expect_equal(fit$R2Y[[k + 1]], tab[k + 1, "R2Y cum"], tolerance = 1e-10)
      if (is.factor(case$y)) {
        expect_identical(predict(fit, case$new, ortho = k, type = "class"),
                         predict(pls, case$new, ncomp = k + 1, type = "class"))
        expect_identical(fit$cv_classes[[k + 1]], pls$cv_classes[[k + 1]])
      }
    }
    if (is.factor(case$y)) expect_identical(unname(fit$cv_error), unname(pls$cv_error))
  }
})

test_that("each left-out model is the OPLS fit of a reduced copy", {
  s <- spectra_xy(n = 24, p = 15, seed = 3)
  segs <- list(c(1, 5, 9, 22), c(2, 3, 17), c(4, 6, 8, 10, 12, 14, 16, 18),
               c(7, 11, 13, 15, 19, 20, 21, 23, 24))
  for (scale in c(FALSE, TRUE)) {
    fit <- opls(s$X, s$y, max_ortho = 2, scale = scale, validation = "CV", segments = segs,
                threads = 2)
    for (k in 0:2) for (rows in segs) {
      out <- opls(s$X[-rows, ], s$y[-rows], ortho = k, scale = scale, validation = "none",
                  threads = 1)
      expect_equal(unname(fit$cvpred[rows, 1, k + 1]), unname(predict(out, s$X[rows, ])[, 1]),
                   tolerance = 1e-10)
    }
  }
})

test_that("the orthogonal scores carry nothing of y and the predictive score all of X'y", {
  s <- spectra_xy()
  d <- opls_fixture()
  for (fit in list(opls(s$X, s$y, ortho = 3, validation = "none", threads = 1),
                   opls(d$X, d$y, ortho = 2, scale = TRUE, validation = "none", threads = 1))) {
    xy <- prepared_xy(fit)
    k <- fit$ortho
    To <- fit$To[, seq_len(k), drop = FALSE]
    tp <- fit$Tp[, k + 1]
    size <- sqrt(sum(xy$y^2)) * sqrt(colSums(To^2))
    expect_lt(max(abs(crossprod(To, xy$y)) / size), 1e-12)
    # Orthogonal to the predictive score and to one another.
    expect_lt(max(abs(crossprod(To, tp)) / (sqrt(sum(tp^2)) * sqrt(colSums(To^2)))), 1e-12)
    G <- crossprod(To) / tcrossprod(sqrt(colSums(To^2)))
    expect_lt(max(abs(G - diag(k))), 1e-12)
    # Filtering leaves X'y as it was, and all of it lies along the
    # predictive weight: t'y = |X'y|, the most any unit direction reaches.
    Xf <- xy$X - tcrossprod(To, fit$Po[, seq_len(k), drop = FALSE])
    xty <- drop(crossprod(xy$X, xy$y))
    expect_equal(drop(crossprod(Xf, xy$y)), xty, tolerance = 1e-12, ignore_attr = TRUE)
    expect_equal(sum(tp * xy$y), sqrt(sum(xty^2)), tolerance = 1e-12)
    expect_equal(unname(fit$w) * sum(tp * xy$y), xty, tolerance = 1e-12)
  }
})

test_that("once the structured variation is filtered, the predictive loading lies along X'y", {
  # These spectra hold two sources unrelated to y (a baseline and a band):
  # before they are filtered the predictive loading points elsewhere.
  s <- spectra_xy()
  fit <- opls(s$X, s$y, ortho = 2, max_ortho = 3, validation = "none", threads = 1)
  xy <- prepared_xy(fit)
  xty <- drop(crossprod(xy$X, xy$y))
  cosine <- apply(fit$Pp, 2, function(p) sum(p * xty) / sqrt(sum(p^2) * sum(xty^2)))
  expect_lt(cosine[[1]], 0.5)
  expect_gt(cosine[[3]], 0.9999)
  expect_gt(cosine[[4]], cosine[[3]])
})

test_that("the formula and the matrix forms agree, and newdata is matched by name", {
  s <- spectra_xy(n = 20, p = 8)
  frame <- data.frame(y = s$y, s$X)
  a <- opls(y ~ ., data = frame, threads = 1)
  b <- opls(s$X, s$y, threads = 1)
  threaded <- opls(s$X, s$y, threads = 2)
  for (m in c("w", "Tp", "Pp", "cp", "Wo", "To", "Po", "PRESS", "RMSECV", "selection", "ortho")) {
    expect_identical(unname(a[[m]]), unname(b[[m]]), label = m)
    expect_identical(threaded[[m]], b[[m]], label = m)
  }
  # The recorded call refits.
  expect_identical(update(b, ortho = 0)$ortho, 0L)
  expect_identical(update(a, ortho = 0)$Tp, a$Tp[, 1, drop = FALSE])
  new <- frame[5:3, c(rev(colnames(s$X)), "y")]
  new$id <- letters[1:3]
  expect_identical(predict(a, new), predict(a, frame[5:3, ]))
  expect_equal(unname(predict(a, new)), unname(predict(b, new[colnames(s$X)])))
  # A missing cell: refused, or the row padded by na.exclude.
  new[2, 1] <- NA
  expect_error(predict(a, new), "newdata has 1 missing value, the first in row 2")
  out <- predict(a, new, na.action = stats::na.exclude)
  expect_identical(unname(is.na(out[, 1])), c(FALSE, TRUE, FALSE))
  expect_equal(out[c(1, 3), , drop = FALSE], predict(a, new[c(1, 3), ]))
  # Rows the formula's na.action left out come back as NA in fitted values.
  frame$y[4] <- NA
  e <- opls(y ~ ., data = frame, na.action = stats::na.exclude, threads = 1)
  expect_identical(nrow(fitted(e)), 20L)
  expect_true(is.na(residuals(e)[4, 1]))
  expect_equal(fitted(e)[-4, ] + residuals(e)[-4, ], frame$y[-4], ignore_attr = TRUE)
})

test_that("ortho is chosen by pls2's rules among 1 + k models, or taken as given", {
  s <- spectra_xy()
  fit <- opls(s$X, s$y, max_ortho = 5, threads = 1, select = "randomization")
  expect_identical(fit$ortho, fit$selected)
  # The one-sigma rule by hand on the left-out residuals of k = 0..5.
  r <- s$y - fit$cvpred[, 1, ]
  rmse <- sqrt(colMeans(r^2))
  se <- apply(r, 2, stats::sd) / sqrt(nrow(r))
  best <- which.min(rmse)
  expect_identical(fit$selection[["onesigma"]], unname(which(rmse - se < rmse[best])[1] - 1L))
  expect_identical(fit$selection[["min"]], unname(best - 1L))
  given <- opls(s$X, s$y, ortho = 1, max_ortho = 5, threads = 1)
  expect_identical(given$ortho, 1L)
  expect_identical(given$PRESS, fit$PRESS)
  out <- capture.output(print(given))
  expect_true(any(grepl("Orthogonal components: 1, as given", out)))
  tab <- capture.output(print(summary(given)))
  expect_true(any(grepl("^1\\+1 .*<$", tab)))
  expect_identical(sum(grepl("^1\\+[0-5] ", tab)), 6L)
})

test_that("bad responses and counts are refused by name", {
  s <- spectra_xy(n = 15, p = 6)
  wide <- spectra_xy(n = 15, p = 20)
  three <- factor(rep(c("a", "b", "c"), 5))
  expect_error_cases(list(
    list(quote(opls(s$X, cbind(s$y, s$y))), "y has 2 columns: OPLS takes one response"),
    list(quote(opls(s$X, three)), "y is a factor with 3 levels \\(a, b, c\\): OPLS-DA separates two classes"),
    list(quote(opls(wide$X, wide$y, ortho = 13)),
         "ortho must be between 0 and 12: .* at most 13: each left-out model keeps 14 of the 15 rows, centred again on them; got 13"),
    list(quote(opls(s$X, s$y, ortho = 6, validation = "none")),
         "ortho must be between 0 and 5: .*min\\(n - 1, p\\) = 6 .*; got 6"),
    list(quote(opls(s$X, s$y, ortho = -1)), "ortho must be a single whole number of 0 or more"),
    list(quote(opls(s$X, s$y, ortho = 1.5)), "ortho must be a single whole number of 0 or more"),
    list(quote(opls(s$X, s$y, ortho = 3, max_ortho = 2)), "ortho = 3 is more than max_ortho = 2"),
    list(quote(opls(s$X, factor(s$y > 0), center = FALSE)), "center = FALSE with a factor response"),
    list(quote(opls(s$X, s$y, ncomp = 2)), "opls does not take 'ncomp'")))
  low <- cbind(s$X[, 1:2], sum = s$X[, 1] + s$X[, 2])
  expect_error(opls(low, s$y, ortho = 2, validation = "none"),
               "ortho must be between 0 and 1: X after centring has rank 2, room for 1 predictive and 1 orthogonal component; got 2")
  fit <- opls(s$X, s$y, ortho = 1, max_ortho = 2, threads = 1)
  expect_error_cases(list(
    list(quote(fitted(fit, ortho = 3)), "ortho must be a whole number between 0 and 2"),
    list(quote(predict(fit, s$X, type = "class")), "type = \"class\" needs OPLS-DA"),
    list(quote(vip(fit, ortho = -1)), "ortho must be a whole number between 0 and 2"),
    list(quote(diagnostics(fit, ncomp = 2)), "diagnostics does not take 'ncomp'")))
})

test_that("diagnostics split T2 into the predictive and orthogonal parts of pls2's", {
  s <- spectra_xy(n = 30, p = 12)
  fit <- opls(s$X, s$y, ortho = 2, threads = 1)
  pls <- pls2(s$X, s$y, ncomp = fit$max_ortho + 1, threads = 1)
  new <- s$X[1:4, ] + 0.5
  for (limits in c("conformal", "parametric")) {
    d <- diagnostics(fit, limits = limits)
    expect_identical(unclass(d)[1:4], unclass(diagnostics(pls, ncomp = 3, limits = limits))[1:4])
  }
  d <- diagnostics(fit, limits = "parametric")
  expect_equal(d$T2.pred + d$T2.orth, d$T2, tolerance = 1e-10)
  dn <- diagnostics(fit, newdata = new, limits = "parametric")
  expect_equal(dn$T2.pred + dn$T2.orth, dn$T2, tolerance = 1e-10)
  expect_identical(attr(dn, "ortho"), 2L)
  expect_equal(dn$T2.pred, unname(predict(fit, new, type = "scores")[, "pred"]^2 /
                                    (sum(fit$Tp[, 3]^2) / 29)), tolerance = 1e-12)
})

test_that("vip, the S-plot's values, the tables and the permutation test", {
  s <- spectra_xy(n = 25, p = 35)
  fit <- opls(s$X, s$y, ortho = 2, threads = 1)
  v <- vip(fit)
  expect_equal(colMeans(v^2), c(predictive = 1, orthogonal = 1))
  vars <- as.data.frame(fit, what = "variables")
  expect_identical(vars$vip, unname(v[, "predictive"]))
  # The correlation of each (centred) column with the predictive score, as
  # cor() gives it.
  expect_equal(vars$correlation, unname(cor(s$X, fit$Tp[, 3])[, 1]), tolerance = 1e-12)
  expect_equal(vars$covariance, unname(cov(s$X, fit$Tp[, 3])[, 1]), tolerance = 1e-12)
  rows <- as.data.frame(fit)
  expect_equal(rows$observed - rows$fitted, rows$residual)
  expect_identical(rows$cv_fitted, unname(fit$cvpred[, 1, 3]))
  models <- as.data.frame(fit, what = "models")
  expect_identical(models$selected, 0:fit$max_ortho == 2L)
  expect_identical(dim(as.data.frame(fit, what = "scores")), c(25L, 4L))
  set.seed(2)
  perm <- permutation_test(fit, times = 5, threads = 1)
  expect_equal(perm$observed[["R2Y"]], fit$R2Y[[3]], tolerance = 1e-10)
  expect_equal(perm$observed[["Q2"]], fit$Q2cum[[3]], tolerance = 1e-12)
  set.seed(2)
  expect_identical(perm$permuted, permutation_test(fit$pls, times = 5, ncomp = 3,
                                                    threads = 1)$permuted)
})

test_that("every view draws, the scores by class for OPLS-DA", {
  pdf(NULL)
  on.exit(grDevices::dev.off())
  s <- spectra_xy(n = 24, p = 40)
  cls <- factor(ifelse(s$y > 0, "high", "low"))
  da <- opls(s$X, cls, ortho = 1, threads = 1)
  fit <- opls(s$X, s$y, ortho = 1, validation = "none", threads = 1)
  for (type in c("validation", "scores", "splot", "loadings", "outliers"))
    expect_identical(plot(da, type = type)$type, type)
  out <- capture.output(print(da))
  expect_true(any(grepl("OPLS-DA of high (y = 1) against low: 24 observations, 40 predictors, 1 predictive + 1 orthogonal component",
                        out, fixed = TRUE)))
  expect_true(any(grepl("Classifies into 2 classes (high, low)", out, fixed = TRUE)))
  sc <- plot(da, type = "scores")
  expect_identical(sc$groups, c("high", "low"))
  expect_identical(unname(sub(" \\(.*", "", sc$comps)), c("t pred", "t orth 1"))
  expect_identical(plot(fit)$type, "scores")
  expect_identical(plot(fit, type = "loadings")$style, "lines")
  expect_error(plot(fit, type = "validation"), "needs a cross-validated fit")
  expect_error(plot(da, type = "scores", comp = 2), "comp must be a whole number between 1 and 1")
  expect_error(plot(da, type = "splot", bogus = 1), "does not take 'bogus'")
})
