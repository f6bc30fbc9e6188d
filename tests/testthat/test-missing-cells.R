# missing = "nipals": the fit and its whole-model cross-validation with NA
# cells, against the loops of helper-missing.R, across threads, and the
# complete-data bits of missing = "rows".

holes_xy <- function() {
  d <- random_xy(n = 30, p = 7, q = 3)
  list(X = with_holes(d$X, 0.1), Y = with_holes(d$Y, 0.05, seed = 4))
}

# The prepared data as the fit prepared them (its own centres and scales).
prepared_of <- function(fit, X, Y) {
  px <- sweep(sweep(X, 2, fit$center$X), 2, fit$scale$X, "/")
  py <- sweep(sweep(Y, 2, fit$center$Y), 2, fit$scale$Y, "/")
  dimnames(px) <- dimnames(py) <- NULL
  list(X = px, Y = py)
}

test_that("the fit on all rows is the literal NIPALS with missing cells", {
  d <- holes_xy()
  for (scale in c(FALSE, TRUE)) {
    fit <- pls2(d$X, d$Y, ncomp = 3, scale = scale, missing = "nipals", validation = "none",
                threads = 1, progress = FALSE)
    p <- prepared_of(fit, d$X, d$Y)
    lit <- lit_fit_na(p$X, p$Y, 3)
    for (m in c("W", "T", "P", "C", "U"))
      expect_equal(unname(fit[[m]]), lit[[m]], tolerance = 1e-10, label = m)
    expect_equal(unname(fit$RSS[, -1]), lit$RSS, tolerance = 1e-10)
    # The residuals keep their missing cells missing.
    expect_identical(unname(is.na(fit$Xres)), unname(is.na(d$X)))
    expect_equal(unname(fit$Xres), lit$X, tolerance = 1e-10)
    expect_identical(unname(fit$passes$fit), lit$passes)
  }
})

test_that("the whole-model cross-validation is the literal left-out models", {
  d <- holes_xy()
  cases <- list(list(validation = "LOO", scale = FALSE),
                list(validation = "CV", scale = TRUE, segment.type = "interleaved"))
  for (case in cases) {
    fit <- do.call(pls2, c(list(d$X, d$Y, ncomp = 3, missing = "nipals", segments = 5,
                                threads = 2, progress = FALSE), case))
    p <- prepared_of(fit, d$X, d$Y)
    segs <- fit$segments %||% as.list(seq_len(nrow(d$X)))
    xfac <- if (case$scale) quorvex:::fold_scale_factors(p$X, segs, !is.na(p$X)) else NULL
    pred <- lit_models_na(p$X, p$Y, 3, segs, center = TRUE, xfac = xfac)
    expect_equal(unname(fit$cvpred), unname(sweep(sweep(pred[, , -1], 2, fit$scale$Y, "*"), 2,
                                                   fit$center$Y, "+")),
                 tolerance = 1e-10, label = case$validation)
    # PRESS over the present response cells only, and their counts.
    resid <- array(p$Y, dim(pred)) - pred
    press <- apply(resid^2, c(2, 3), sum, na.rm = TRUE)
    expect_equal(unname(fit$PRESS), press[, -1], tolerance = 1e-10)
    expect_equal(unname(fit$cv_counts), unname(colSums(!is.na(d$Y))))
    expect_equal(unname(fit$RMSECV),
                 sqrt(sweep(press, 1, fit$scale$Y^2, "*") / colSums(!is.na(d$Y))),
                 tolerance = 1e-10)
  }
})

test_that("the segments' models rebuild the left-out rows from their cells present", {
  d <- holes_xy()
  for (scaled in c(FALSE, TRUE)) {
    fit <- pls2(d$X, d$Y, ncomp = 3, missing = "nipals", validation = "CV", segments = 5,
                segment.type = "interleaved", scale = scaled, threads = 2, progress = FALSE)
    p <- prepared_of(fit, d$X, d$Y)
    segs <- fit$segments
    seg <- quorvex:::encode_segments(segs)
    xfac <- if (scaled) quorvex:::fold_scale_factors(p$X, segs, !is.na(p$X)) else NULL
    pr <- test_problem(p$X, p$Y, seg, TRUE, scaled, xfac, holes = TRUE)
    m <- quorvex:::native_models_missing(pr, 3, 1L, seg$nseg, 2L, keep = TRUE)
    pred <- array(NA_real_, dim(m$pred))
    for (s in seq_along(segs)) {
      rows <- segs[[s]]
      x0 <- sweep(p$X[rows, , drop = FALSE], 2, m$xcen[, s])
      if (scaled) x0 <- sweep(x0, 2, xfac[, s], "*")
      yhat <- matrix(m$ycen[, s], length(rows), ncol(p$Y), byrow = TRUE)
      pred[rows, , 1] <- yhat
      for (a in 1:3) {
        t <- lit_rows_na(x0, m$wseg[, a, s], divided = FALSE)
        expect_equal(m$tcv[rows, a], t, tolerance = 1e-10)
        yhat <- yhat + outer(t, m$cseg[, a, s])
        x0 <- x0 - outer(t, m$pseg[, a, s])  # a missing cell stays missing
        pred[rows, , a + 1L] <- yhat
      }
    }
    expect_true(anyNA(p$X[unlist(segs), ]))
    expect_equal(pred, m$pred, tolerance = 1e-10)
    expect_equal(unname(fit$cvpred),
                 unname(sweep(sweep(pred[, , -1], 2, fit$scale$Y, "*"), 2, fit$center$Y, "+")),
                 tolerance = 1e-10)
    # With a progress bar the library tells: the same bits.
    expect_identical(quorvex:::models_missing(pr, 3, 2L, TRUE, keep = TRUE), m)
  }
})

test_that("missing cells give the same bits on any thread count, with and without progress", {
  d <- holes_xy()
  # (set.seed: the randomization rule of the selection draws its own.)
  fits <- lapply(list(list(1, FALSE), list(3, FALSE), list(8, TRUE)), function(a)
    suppressWarnings(withr::with_seed(1, pls2(d$X, d$Y, ncomp = 3, missing = "nipals", validation = "CV",
                          segments = 6, scale = TRUE, threads = a[[1]], progress = a[[2]]))))
  keep <- intersect(c(fit_numbers, "cv_counts"), names(fits[[1]]))
  for (f in fits[-1]) expect_identical(f[keep], fits[[1]][keep])
})

test_that("complete data give the bits of missing = \"rows\"", {
  d <- random_xy(n = 25, p = 6, q = 2)
  cases <- list(list(validation = "LOO"), list(validation = "CV", scale = TRUE),
                list(validation = "none"), list(cv_prep = "fold"))
  for (case in cases) {
    set.seed(2)
    a <- do.call(pls2, c(list(d$X, d$Y, ncomp = 2, progress = FALSE), case))
    set.seed(2)
    b <- do.call(pls2, c(list(d$X, d$Y, ncomp = 2, progress = FALSE, missing = "nipals"), case))
    expect_identical(b[fit_numbers], a[fit_numbers])
  }
})

test_that("the formula method keeps every row with missing = \"nipals\"", {
  d <- holes_xy()
  frame <- data.frame(d$X, y1 = d$Y[, 1], y2 = d$Y[, 2])
  fit <- pls2(cbind(y1, y2) ~ ., data = frame, ncomp = 2, missing = "nipals", progress = FALSE,
              threads = 1)
  direct <- pls2(d$X, d$Y[, 1:2], ncomp = 2, missing = "nipals", progress = FALSE, threads = 1)
  expect_identical(nrow(fit$T), 30L)
  expect_identical(unname(fit$T), unname(direct$T))
  expect_identical(unname(fit$cvpred), unname(direct$cvpred))
  dropped <- pls2(cbind(y1, y2) ~ ., data = frame, ncomp = 2, progress = FALSE)
  expect_lt(nrow(dropped$T), 30L)
})

test_that("new rows are scored from their cells present", {
  d <- holes_xy()
  fit <- pls2(d$X, d$Y, ncomp = 2, missing = "nipals", validation = "none", threads = 1)
  # The training rows scored again give the fit's own scores.
  s <- predict(fit, d$X, ncomp = 2, type = "scores")
  expect_equal(unname(s), unname(fit$T[, 1:2]), tolerance = 1e-12)
  y <- predict(fit, d$X, ncomp = 2)
  expect_equal(unname(y), unname(fitted(fit, ncomp = 2)), tolerance = 1e-10)
  dg <- diagnostics(fit, ncomp = 2, newdata = d$X)
  expect_false(anyNA(dg$SPE))
  expect_equal(dg$SPE, unname(rowSums(fit$Xres^2, na.rm = TRUE)), tolerance = 1e-10)
  expect_false(anyNA(diagnostics(fit, ncomp = 2)$SPE))
  # A fit without missing cells still refuses NA in new rows, as before.
  rows_fit <- pls2(random_xy()$X, random_xy()$Y, ncomp = 2, validation = "none")
  nd <- random_xy()$X[1:2, ]
  nd[1, 2] <- NA
  expect_error(predict(rows_fit, nd), "newdata has 1 missing or non-finite value")
})

test_that("rows are scored by the compiled rule the fits score their own rows with", {
  d <- holes_xy()
  # The rule itself against the literal row products and deflation: a row
  # with every cell present, rows with gaps, a row with none present (0).
  E <- prepared_of(pls2(d$X, d$Y, ncomp = 1, missing = "nipals", validation = "none",
                        threads = 1), d$X, d$Y)$X
  E[5, ] <- NA
  set.seed(8)
  W <- matrix(rnorm(2 * ncol(E)), ncol(E))
  P <- matrix(rnorm(2 * ncol(E)), ncol(E))
  got <- quorvex:::native_scores_missing(E, W, P, 2L)
  want <- E
  for (h in 1:2) {
    t <- lit_rows_na(want, W[, h], FALSE)
    t[5] <- 0
    expect_identical(got$T[, h], t, info = paste("component", h))
    for (j in seq_len(ncol(E))) want[, j] <- want[, j] - t * P[j, h]
  }
  expect_identical(got$E, want)
  # A fit's own rows scored again, and every segment's left-out rows scored
  # by the model kept for it, give the scores the fit wrote.
  for (case in list(list(validation = "none", scale = TRUE),
                    list(validation = "CV", scale = "X"),
                    list(validation = "LOO", scale = FALSE))) {
    fit <- withr::with_seed(1, pls2(d$X, d$Y, ncomp = 3, missing = "nipals", segments = 5,
                                    validation = case$validation, scale = case$scale,
                                    threads = 1, progress = FALSE))
    info <- paste(case$validation, case$scale)
    expect_identical(unname(predict(fit, d$X, ncomp = 3, type = "scores")), unname(fit$T),
                     info = info)
    if (case$validation == "none") next
    kept <- fit$cv_models
    segs <- quorvex:::row_segments(fit)
    Xp <- prepared_of(fit, d$X, d$Y)$X
    for (k in seq_len(dim(kept$W)[3])) {
      rows <- which(segs == k)
      x0 <- sweep(Xp[rows, , drop = FALSE], 2, kept$xcen[, k], "-")
      if (!is.null(kept$xfac)) x0 <- sweep(x0, 2, kept$xfac[, k], "*")
      scores <- quorvex:::project_prepared_missing(x0, kept$W[, , k], kept$P[, , k], 3)$T
      expect_identical(scores, unname(fit$cv_scores[rows, , drop = FALSE]),
                       info = paste(info, "segment", k))
    }
  }
})

test_that("missing cells that leave nothing to fit stop with the row, column or segment", {
  d <- holes_xy()
  X <- d$X; Y <- d$Y
  empty_col <- X; empty_col[, 4] <- NA
  empty_row <- X; empty_row[7, ] <- NA
  empty_y <- Y; empty_y[9, ] <- NA
  infinite <- X; infinite[2, 3] <- Inf
  # Column 5 present on rows 1-3 only: consecutive segments of 6 rows leave
  # segment 1 without it.
  lonely <- X; lonely[-(1:3), 5] <- NA
  # Response 3 present on row 4 alone.
  lone_y <- Y; lone_y[-4, 3] <- NA
  expect_error_cases(list(
    list(quote(pls2(X, lone_y, missing = "nipals")),
         paste0("Y column 3 \\('Y3'\\) has a single cell present \\(row 4; the other 29 of its 30 ",
                "rows are missing\\): one value leaves nothing to fit or validate \\(centring takes it to 0\\)")),
    list(quote(pls2(X, lone_y, missing = "nipals", center = FALSE, validation = "CV")),
         "Y column 3 .* single cell present .*\\(the left-out fit of its row has no cell of the column"),
    list(quote(pls2(X, lone_y, missing = "nipals", scale = TRUE, validation = "none")),
         "Y column 3 .* single cell present \\(row 4;"),
    list(quote(pls2(empty_col, Y, missing = "nipals")), "X column 4 \\('X4'\\) has every cell missing"),
    list(quote(pls2(empty_row, Y, missing = "nipals")), "X row 7 has every cell missing"),
    list(quote(pls2(X, empty_y, missing = "nipals")), "Y row 9 has every cell missing"),
    list(quote(pls2(infinite, Y, missing = "nipals")), "X has 1 infinite value .*row 2, column 3"),
    list(quote(pls2(lonely, Y, missing = "nipals", validation = "CV", segments = 5,
                    segment.type = "consecutive")),
         "segment 1 of the cross-validation leaves X column 5 \\('X5'\\) with no cell present"),
    list(quote(pls2(X, Y, missing = "nipals", cluster = list())),
         "cluster must be a cluster from the parallel package"),
    list(quote(pls2(X, Y, missing = "cells")), "missing must be one of \"rows\", \"nipals\""),
    list(quote(pls2(X, Y)), "X has .* missing or non-finite values")))
  # Uncentred and not validated, the one cell is fitted like any other.
  expect_true(all(is.finite(pls2(X, lone_y, ncomp = 2, missing = "nipals", center = FALSE,
                                 validation = "none")$RSS)))
  fit <- pls2(X, Y, ncomp = 2, missing = "nipals", progress = FALSE)
  expect_error(jackknife(fit), "jackknife of a fit with missing cells")
  expect_error(permutation_test(fit, times = 2), "permutation_test of a fit with missing cells")
})

test_that("a segment missing a response in every left-out row warns and counts without it", {
  d <- holes_xy()
  Y <- d$Y
  Y[1:6, 2] <- NA
  expect_warning(fit <- pls2(d$X, Y, ncomp = 2, missing = "nipals", validation = "CV",
                             segments = 5, segment.type = "consecutive", progress = FALSE),
                 "segment .*1.* response missing in every left-out row \\(Y column 2 \\('Y2'\\)\\)")
  expect_identical(unname(fit$cv_counts[2]), sum(!is.na(Y[, 2])))
  expect_true(all(is.finite(fit$PRESS)))
})

test_that("the per-component schemes take missing cells: component 1 is the whole model's, the fit on all rows the same", {
  set.seed(31)
  n <- 24
  S <- matrix(rnorm(n * 2), n)
  X <- S %*% matrix(rnorm(2 * 9), 2) + matrix(rnorm(n * 9, sd = 0.3), n)
  Y <- S %*% matrix(rnorm(2 * 2), 2) + matrix(rnorm(n * 2, sd = 0.3), n)
  X[cbind(c(2, 5, 9, 13, 20), c(1, 4, 4, 7, 9))] <- NA
  Y[cbind(c(3, 17), c(2, 1))] <- NA
  for (scale in c(FALSE, TRUE)) {
    model <- pls2(X, Y, ncomp = 3, missing = "nipals", scale = scale, progress = FALSE)
    fold <- pls2(X, Y, ncomp = 3, missing = "nipals", scale = scale, cv_prep = "fold",
                 progress = FALSE)
    info <- sprintf("scale = %s", scale)
    # The fit on all rows, one component at a time, is the fit at once.
    for (m in c("W", "T", "P", "C", "U", "RSS", "Xres", "Yres"))
      expect_identical(fold[[m]], model[[m]], info = paste(info, m))
    # Component 1 of every left-out model is the per-component fit of
    # component 1: both centre (and scale) on the remaining rows.
    expect_identical(fold$PRESS[, 1], model$PRESS[, 1], info = info)
    expect_true(all(is.finite(fold$Q2)), info = info)
    once <- pls2(X, Y, ncomp = 3, missing = "nipals", scale = scale, cv_prep = "once",
                 progress = FALSE)
    expect_identical(once$W, model$W, info = info)
    expect_true(all(is.finite(once$Q2)), info = info)
    for (prep in c("fold", "once")) {
      set.seed(1)
      one <- pls2(X, Y, ncomp = 3, missing = "nipals", scale = scale, cv_prep = prep,
                  threads = 1, validation = "CV", segments = 5, progress = FALSE)
      set.seed(1)
      more <- pls2(X, Y, ncomp = 3, missing = "nipals", scale = scale, cv_prep = prep,
                   threads = 3, validation = "CV", segments = 5, progress = FALSE)
      more$call <- one$call
      expect_identical(more, one, info = paste(info, prep, "on 3 threads"))
    }
  }
})

test_that("the models with missing cells tell their progress, and an error in it stops the fit cleanly", {
  d <- holes_xy()
  X <- unname(d$X)
  Y <- unname(d$Y)
  seg <- quorvex:::encode_segments(as.list(1:30))
  xfac <- matrix(seq(0.5, 1.5, length.out = 7 * 30), 7, 30)
  for (run in list(list(threads = 1L, first = 1L, last = 30L, scaled = FALSE),
                   list(threads = 3L, first = 1L, last = 30L, scaled = TRUE),
                   list(threads = 2L, first = 6L, last = 21L, scaled = FALSE))) {
    info <- paste(run$threads, "threads, segments", run$first, "to", run$last)
    pr <- test_problem(X, Y, seg, center = TRUE, scaled = run$scaled, xfac = xfac, holes = TRUE)
    models <- function(report = NULL)
      quorvex:::native_models_missing(pr, 3, run$first, run$last, run$threads, keep = TRUE,
                                      report = report)
    plain <- models()
    seen <- integer(0)
    told <- models(function(done) seen <<- c(seen, done))
    expect_identical(told, plain, info = info)
    # Every segment fitted, told last; never the same count twice.
    expect_identical(seen[length(seen)], run$last - run$first + 1L, info = info)
    expect_true(all(diff(seen) > 0) && all(seen >= 1), info = info)
  }
  # Slow enough to be told while the models run: then the report fails.
  big <- random_xy(n = 1200, p = 80, q = 3, seed = 24)
  bX <- with_holes(unname(big$X), 0.05)
  bseg <- quorvex:::encode_segments(as.list(1:1200))
  for (threads in c(1L, 2L)) {
    expect_error(quorvex:::native_models_missing(test_problem(bX, unname(big$Y), bseg,
                                                              center = TRUE, holes = TRUE),
                                                 4, 1L, 1200L, threads,
                                                 report = function(done) stop("the bar broke")),
                 "the bar broke")
  }
  pr <- test_problem(X, Y, seg, center = TRUE, holes = TRUE)
  expect_identical(quorvex:::native_models_missing(pr, 3, 1L, 30L, 3L, keep = TRUE),
                   quorvex:::native_models_missing(pr, 3, 1L, 30L, 1L, keep = TRUE))
})

test_that("pls2's bar over the models with missing cells counts every segment once, told by the library", {
  d <- holes_xy()
  counted <- 0
  calls <- 0
  original <- get("advance_model_progress", asNamespace("quorvex"))
  utils::assignInNamespace("advance_model_progress", function(bar, fits) {
    counted <<- counted + fits
  }, "quorvex")
  withr::defer(utils::assignInNamespace("advance_model_progress", original, "quorvex"))
  native <- get("native_models_missing", asNamespace("quorvex"))
  utils::assignInNamespace("native_models_missing", function(..., report = NULL) {
    calls <<- calls + 1
    expect_true(is.function(report))
    native(..., report = report)
  }, "quorvex")
  withr::defer(utils::assignInNamespace("native_models_missing", native, "quorvex"))
  for (threads in c(1L, 4L)) {
    counted <- 0
    calls <- 0
    withr::with_seed(1, suppressWarnings(suppressMessages(
      pls2(d$X, d$Y, ncomp = 2, missing = "nipals", validation = "CV", segments = 6,
           threads = threads, progress = TRUE))))
    expect_equal(calls, 1, info = paste(threads, "threads"))
    expect_equal(counted, 6, info = paste(threads, "threads"))
  }
})
