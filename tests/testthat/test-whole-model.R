# Cross-validation of the whole model: every left-out fit is the complete
# model on its segment's remaining rows.  Against the same computation
# written out in plain R (the same bits), against R's pls (RMSEP and R2 of
# its cross-validation, and its selectNcomp() rules), and its properties:
# one-row segments are leave-one-out, threads and pieces change no bit.

# The whole model of every segment in plain R arithmetic: the remaining rows
# of the prepared data, centred on their own means (sums in row order), fitted
# component after component on explicitly deflated copies; the left-out rows
# predicted along the way.  Predictions in the prepared units,
# n x q x (ncomp + 1).  The library takes the earlier components off its
# products instead of deflating a copy (its own bits are checked against a
# literal form of that in the C++ tests), so the two agree to rounding.
lit_whole_model <- function(X, Y, ncomp, segments) {
  n <- nrow(X)
  q <- ncol(Y)
  pred <- array(NA_real_, c(n, q, ncomp + 1L))
  for (rows in segments) {
    keep <- seq_len(n)[-rows]
    m <- length(keep)
    mx <- vapply(seq_len(ncol(X)), function(j) seq_sum(X[keep, j]) / m, 0)
    my <- vapply(seq_len(q), function(r) seq_sum(Y[keep, r]) / m, 0)
    Xs <- sweep(X[keep, , drop = FALSE], 2, mx)
    Ys <- sweep(Y[keep, , drop = FALSE], 2, my)
    x0 <- sweep(X[rows, , drop = FALSE], 2, mx)
    yhat <- matrix(my, length(rows), q, byrow = TRUE)
    pred[rows, , 1] <- yhat
    for (h in seq_len(ncomp)) {
      fit <- lit_boucler(Xs, Ys)
      p <- lit_transposed(Xs, fit$t, fit$tt)$out
      th <- vapply(seq_along(rows), function(o) seq_sum(x0[o, ] * fit$w), 0)
      yhat <- yhat + outer(th, fit$c)
      x0 <- x0 - outer(th, p)
      Xs <- Xs - outer(fit$t, p)
      Ys <- Ys - outer(fit$t, fit$c)
      pred[rows, , h + 1L] <- yhat
    }
  }
  pred
}

test_that("every left-out model is the plain-R whole model on its remaining rows", {
  d <- random_xy(n = 14, p = 6, q = 3, seed = 21)
  X <- d$X + 2
  Y <- d$Y - 1
  cases <- list(list(validation = "LOO", segments = as.list(1:14)),
                list(validation = "CV", segments = list(c(1, 5, 9), c(2, 3), c(4, 6, 7, 8),
                                                        10:11, 12:14)))
  for (case in cases) {
    fit <- pls2(X, Y, ncomp = 3, validation = case$validation, segments = case$segments,
                threads = 2)
    px <- quorvex:::prepare_columns(X, "X", TRUE, FALSE)$data
    py <- quorvex:::prepare_columns(Y, "Y", TRUE, FALSE)
    want <- lit_whole_model(px, py$data, 3, case$segments)
    want <- sweep(want[, , -1, drop = FALSE], 2, py$center, "+")
    expect_equal(unname(fit$cvpred), want, tolerance = 1e-10, info = case$validation)
    # PRESS and RMSECV follow from those predictions.
    res <- array(Y, dim(want)) - want
    expect_equal(unname(fit$PRESS), unname(apply(res^2, c(2, 3), sum)), tolerance = 1e-12)
    expect_equal(unname(fit$RMSECV[, -1]), sqrt(unname(apply(res^2, c(2, 3), sum)) / 14),
                 tolerance = 1e-12)
  }
})

test_that("one-row segments give leave-one-out's bits, on any threads and in pieces", {
  d <- random_xy(n = 23, p = 5, q = 2, seed = 22)
  loo <- pls2(d$X, d$Y, ncomp = 3, scale = TRUE, threads = 1)
  ones <- pls2(d$X, d$Y, ncomp = 3, scale = TRUE, validation = "CV", segments = as.list(1:23),
               threads = 3)
  pieces <- pls2(d$X, d$Y, ncomp = 3, scale = TRUE, threads = 4, progress = TRUE)
  for (m in fit_numbers) {
    expect_identical(ones[[m]], loo[[m]], info = m)
    expect_identical(pieces[[m]], loo[[m]], info = m)
  }
  expect_identical(ones$cv_status, loo$cv_status)
  expect_identical(ones$passes, loo$passes)
})

# pls's data sets as its examples use them.
pls_case <- function(name) {
  env <- new.env()
  utils::data(list = name, package = "pls", envir = env)
  d <- env[[name]]
  switch(name,
         gasoline = list(X = unclass(d$NIR), Y = cbind(octane = d$octane), ncomp = 6, scale = FALSE),
         yarn = {
           tr <- d[d$train, ]
           list(X = unclass(tr$NIR), Y = cbind(density = tr$density), ncomp = 8, scale = FALSE)
         },
         # pls scales X alone, pls2 X and Y: compared unscaled.
         oliveoil = list(X = unclass(d$chemical), Y = unclass(d$sensory), ncomp = 4, scale = FALSE))
}

test_that("RMSECV and cumulative Q2 are pls's RMSEP(fit, \"CV\") and R2(fit, \"CV\")", {
  skip_if_not_installed("pls")
  # pls's own functions call each other unqualified.
  suppressPackageStartupMessages(library(pls))
  for (name in c("gasoline", "yarn", "oliveoil")) {
    d <- pls_case(name)
    n <- nrow(d$X)
    set.seed(4)
    given <- split(sample.int(n), rep_len(1:5, n))
    for (segs in list(NULL, given)) {
      args <- if (is.null(segs)) list(validation = "LOO") else
        list(validation = "CV", segments = segs)
      fit <- do.call(pls2, c(list(d$X, d$Y, ncomp = d$ncomp, scale = d$scale, threads = 2), args))
      df <- data.frame(row.names = seq_len(n))
      df$X <- d$X
      df$Y <- d$Y
      ref <- do.call(pls::plsr, c(list(Y ~ X, data = df, ncomp = d$ncomp, scale = d$scale,
                                       method = "oscorespls"), args))
      info <- paste(name, args$validation)
      # With 0 components pls takes the leave-one-out mean whatever the
      # segments; pls2 the mean of each segment's remaining rows.
      rmsep <- matrix(pls::RMSEP(ref, "CV")$val, nrow = ncol(d$Y))
      shown <- if (is.null(segs)) seq_len(ncol(rmsep)) else -1L
      expect_equal(unname(fit$RMSECV)[, shown], rmsep[, shown], tolerance = 1e-6, info = info)
      r2 <- matrix(pls::R2(ref, "CV")$val, nrow = ncol(d$Y))[, -1, drop = FALSE]
      expect_equal(unname(fit$Q2cum[seq_len(ncol(d$Y)), , drop = FALSE]), r2, tolerance = 1e-6,
                   info = info)
      expect_equal(unname(fit$cvpred), unname(ref$validation$pred), tolerance = 1e-6, info = info)
    }
  }
})

test_that("the one-sigma and randomization rules pick what pls's selectNcomp() picks", {
  skip_if_not_installed("pls")
  suppressPackageStartupMessages(library(pls))
  for (name in c("gasoline", "yarn")) {
    d <- pls_case(name)
    df <- data.frame(row.names = seq_len(nrow(d$X)))
    df$X <- d$X
    df$y <- drop(d$Y)
    ref <- pls::plsr(y ~ X, data = df, ncomp = d$ncomp, validation = "LOO", method = "oscorespls")
    fit <- pls2(d$X, d$Y, ncomp = d$ncomp, threads = 2, select = "onesigma")
    expect_identical(fit$selected, as.integer(pls::selectNcomp(ref, "onesigma")), info = name)
    set.seed(11)
    want <- pls::selectNcomp(ref, "randomization")
    set.seed(11)
    got <- pls2(d$X, d$Y, ncomp = d$ncomp, threads = 2, select = "randomization")
    expect_identical(got$selected, as.integer(want), info = name)
  }
})

test_that("the rules follow their definitions on crafted residuals", {
  # Pooled RMSE by number of components 0..3: 1, 0.5, 0.45, 0.6.
  set.seed(2)
  base <- matrix(rnorm(40), 20, 2)
  base <- base / sqrt(mean(base^2))
  resid <- array(0, c(20, 2, 4))
  for (a in 1:4) resid[, , a] <- base * c(1, 0.5, 0.45, 0.6)[a]
  expect_identical(quorvex:::select_min(resid), 2L)
  # The one-sigma rule: 0.5 - sd/sqrt(40) is below 0.45, so 1 component.
  se <- apply(resid, 3, function(e) sd(c(e))) / sqrt(40)
  expect_lt(0.5 - se[2], 0.45)
  expect_identical(quorvex:::select_onesigma(resid), 1L)
  # The Q2 rule steps over the weak second component to the third.
  expect_identical(quorvex:::suggested_ncomp(c(0.5, 0.05, 0.3)), 3L)
})

test_that("validation = \"none\" fits all rows only, and the methods use every component", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2, validation = "none")
  cv <- pls2(L[, 1:3], L[, 4:6], ncomp = 2)
  for (m in c("W", "T", "P", "C", "RSS", "Xres", "Yres")) expect_identical(fit[[m]], cv[[m]])
  expect_null(fit$PRESS)
  expect_null(fit$Q2)
  expect_null(fit$rule)
  expect_identical(fit$selected, 2L)
  expect_identical(coef(fit), coef(fit, ncomp = 2))
  out <- capture.output(print(fit))
  expect_true(any(grepl("No cross-validation", out)))
  expect_error(plot(fit, type = "q2"), "needs a cross-validated fit")
  # The default plot falls back to the fitted error.
  grDevices::pdf(NULL)
  drawn <- plot(fit)
  grDevices::dev.off()
  expect_identical(drawn$estimate, "train")
  expect_error(permutation_test(fit, times = 2), "needs a cross-validated fit")
  expect_true(is.matrix(summary(fit)$components))
})

test_that("the selected number is the methods' default, and 0 components is the mean model", {
  d <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  fit <- pls2(d$X + 1, d$Y + 5, ncomp = 4, threads = 2)
  k <- fit$selected
  expect_identical(coef(fit), coef(fit, ncomp = k))
  expect_identical(predict(fit, d$X[1:3, ] + 1), predict(fit, d$X[1:3, ] + 1, ncomp = k))
  expect_identical(vip(fit), vip(fit, ncomp = max(1L, k)))
  mean_model <- predict(fit, d$X[1:3, ] + 1, ncomp = 0)
  expect_equal(unname(mean_model), matrix(colMeans(d$Y + 5), 3, 3, byrow = TRUE),
               tolerance = 1e-12)
  expect_equal(unname(coef(fit, ncomp = 0)[-1, ]), matrix(0, 6, 3))
  expect_equal(unname(fitted(fit, ncomp = 0) + residuals(fit, ncomp = 0)), unname(d$Y + 5),
               tolerance = 1e-12)
  fit$selected <- 0L
  expect_identical(coef(fit), coef(fit, ncomp = 0))
  out <- capture.output(print(fit))
  expect_match(out[3], "^Selected number of components: 0 ")
})

test_that("print and summary lead with the selected number and RMSECV, each Q2 tagged by its scheme", {
  d <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  fit <- pls2(d$X, d$Y, ncomp = 4, validation = "CV", segments = 5, threads = 2)
  out <- capture.output(print(fit))
  expect_match(out[2], "^Validation: 5-fold cross-validation")
  expect_match(out[3], sprintf("^Selected number of components: %d \\(one-sigma rule", fit$selected))
  expect_true(any(grepl("^RMSECV \\[5-fold\\]", out)))
  expect_true(any(grepl("^Q2 \\[5-fold\\] per response", out)))
  old <- options(width = 250)
  on.exit(options(old))
  sout <- capture.output(print(summary(fit)))
  header <- grep("R2X cum", sout, value = TRUE)
  expect_match(header, "Q2 total \\[5-fold\\]")
  expect_match(header, "Q2 cum \\[5-fold\\]")
})

test_that("a progress report sees the segments end, and an error in it stops the fit cleanly", {
  d <- random_xy(n = 40, p = 8, q = 2, seed = 23)
  seg <- quorvex:::encode_segments(as.list(1:40))
  X <- unname(d$X)
  Y <- unname(d$Y)
  pr <- test_problem(X, Y, seg, center = TRUE)
  plain <- quorvex:::native_models(pr, 3, 1L, 40L, 3L)
  seen <- integer(0)
  told <- quorvex:::native_models(pr, 3, 1L, 40L, 3L,
                                  report = function(done) seen <<- c(seen, done))
  expect_identical(told, plain)
  expect_true(all(diff(seen) > 0) && all(seen >= 1 & seen <= 40))
  # Slow enough to be told at least once: then the report fails.
  big <- random_xy(n = 1200, p = 80, q = 3, seed = 24)
  bseg <- quorvex:::encode_segments(as.list(1:1200))
  for (threads in c(1L, 2L)) {
    expect_error(quorvex:::native_models(test_problem(unname(big$X), unname(big$Y), bseg, TRUE),
                                         4, 1L, 1200L, threads,
                                         report = function(done) stop("the bar broke")),
                 "the bar broke")
  }
  expect_identical(quorvex:::native_models(pr, 3, 1L, 40L, 3L), plain)
})

# A segment's model applied to rows of the prepared X by the recipe of
# native_models(): its centring and scaling, then each component's score,
# prediction and deflation.  Scores (rows x ncomp) and predictions (rows x
# q x (ncomp + 1)), prepared units.
apply_segment_model <- function(models, s, x, xfac) {
  ncomp <- dim(models$wseg)[2]
  x0 <- sweep(x, 2, models$xcen[, s])
  if (!is.null(xfac)) x0 <- sweep(x0, 2, xfac[, s], "*")
  yhat <- matrix(models$ycen[, s], nrow(x), nrow(models$ycen), byrow = TRUE)
  scores <- matrix(NA_real_, nrow(x), ncomp)
  pred <- array(NA_real_, c(nrow(x), ncol(yhat), ncomp + 1L))
  pred[, , 1] <- yhat
  for (a in seq_len(ncomp)) {
    t <- drop(x0 %*% models$wseg[, a, s])
    yhat <- yhat + outer(t, models$cseg[, a, s])
    x0 <- x0 - outer(t, models$pseg[, a, s])
    scores[, a] <- t
    pred[, , a + 1L] <- yhat
  }
  list(scores = scores, pred = pred)
}

test_that("the segments' models rebuild the left-out predictions, scores and t't", {
  d <- random_xy(n = 31, p = 6, q = 2, seed = 25)
  X <- d$X + 3
  Y <- d$Y - 2
  ten <- split(seq_len(31), rep_len(1:10, 31))
  cases <- expand.grid(validation = c("LOO", "CV"), prep = c("X scaled", "not centred"),
                       stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    info <- paste(case$validation, case$prep)
    center <- case$prep != "not centred"
    scale_x <- case$prep == "X scaled"
    segs <- if (case$validation == "LOO") as.list(1:31) else unname(ten)
    fit <- pls2(X, Y, ncomp = 3, validation = "CV", segments = segs, center = center,
                scale = if (scale_x) "X" else FALSE, threads = 2)
    px <- quorvex:::prepare_columns(X, "X", center, scale_x)$data
    py <- quorvex:::prepare_columns(Y, "Y", center, FALSE)
    seg <- quorvex:::encode_segments(segs)
    xfac <- if (scale_x) quorvex:::fold_scale_factors(px, segs) else NULL
    pr <- test_problem(px, py$data, seg, center, scale_x, xfac)
    models <- quorvex:::native_models(pr, 3, 1L, seg$nseg, 2L, keep = TRUE)
    expect_identical(models$pred, quorvex:::native_models(pr, 3, 1L, seg$nseg, 2L)$pred)
    if (!center) expect_true(all(models$xcen == 0) && all(models$ycen == 0), info = info)
    pred <- array(NA_real_, c(31, 2, 4))
    for (s in seq_along(segs)) {
      rows <- segs[[s]]
      out <- apply_segment_model(models, s, px[rows, , drop = FALSE], xfac)
      pred[rows, , ] <- out$pred
      expect_equal(models$tcv[rows, , drop = FALSE], out$scores, tolerance = 1e-10, info = info)
      # On its own remaining rows the recipe gives the model's scores, whose
      # squares sum to its t't.
      own <- apply_segment_model(models, s, px[-rows, , drop = FALSE], xfac)$scores
      expect_equal(models$tss[s, ], colSums(own^2), tolerance = 1e-10, info = info)
    }
    want <- sweep(pred[, , -1, drop = FALSE], 2, py$center, "+")
    expect_equal(unname(fit$cvpred), want, tolerance = 1e-10, info = info)
  }
})

test_that("the segments' models come back the same way through every path", {
  d <- random_xy(n = 40, p = 8, q = 2, seed = 26)
  X <- unname(d$X)
  Y <- unname(d$Y)
  segs <- split(seq_len(40), rep_len(1:9, 40))
  seg <- quorvex:::encode_segments(unname(segs))
  xfac <- quorvex:::fold_scale_factors(X, unname(segs))
  pr <- test_problem(X, Y, seg, TRUE, TRUE, xfac)
  kept <- quorvex:::native_models(pr, 3, 1L, 9L, 1L, keep = TRUE)
  expect_named(kept, c("pred", "xres", "passes", "status", "tcv", "tss", "wseg", "pseg", "cseg",
                       "xcen", "ycen"))
  expect_false(anyNA(kept$tcv) || anyNA(kept$wseg) || anyNA(kept$xcen))
  # Without keep: the same scores and t't, no models.
  bare <- quorvex:::native_models(pr, 3, 1L, 9L, 3L)
  expect_identical(bare, kept[1:6])
  # Told its progress, and in pieces merged: the same bits.
  told <- quorvex:::native_models(pr, 3, 1L, 9L, 3L, report = function(done) NULL, keep = TRUE)
  expect_identical(told, kept)
  expect_identical(quorvex:::native_models(pr, 3, 1L, 9L, 3L, report = function(done) NULL),
                   bare)
  merged <- NULL
  for (piece in list(c(1L, 4L), c(5L, 5L), c(6L, 9L))) {
    got <- quorvex:::native_models(pr, 3, piece[1], piece[2], 2L, keep = TRUE)
    merged <- merge_models(merged, got, seg, piece[1], piece[2])
  }
  expect_identical(merged, kept)
  # A segment left out of a call keeps its NA rows and 0 t't.
  part <- quorvex:::native_models(pr, 3, 2L, 9L, 2L, keep = TRUE)
  expect_true(all(is.na(part$tcv[segs[[1]], ])) && all(part$tss[1, ] == 0))
  expect_true(all(is.na(part$wseg[, , 1])) && all(is.na(part$ycen[, 1])))
  expect_identical(part$tcv[-segs[[1]], ], kept$tcv[-segs[[1]], ])
})
