# k-fold cross-validation: the segments made or given, their checks, and
# the left-out fits they drive.

segment_data <- function(n = 23, p = 5, q = 3, seed = 11) {
  set.seed(seed)
  X <- matrix(rnorm(n * p), n)
  Y <- X[, 1:2] %*% matrix(rnorm(2 * q), 2) + matrix(rnorm(n * q), n)
  list(X = X, Y = Y)
}

test_that("bad segments are errors that say which and why", {
  d <- segment_data(n = 10)
  cases <- list(
    list(1, "between 2 and 10, the number of rows; got 1"),
    list(11, "between 2 and 10, the number of rows; got 11"),
    list(2.5, "whole number of segments .* got 2.5"),
    list(NA_real_, "whole number of segments .* got NA"),
    list("7", "whole number of segments"),
    list(c(2, 3), "whole number of segments .* length 2"),
    list(list(1:10), "at least 2 segments is needed; got 1"),
    list(list(1:5, 6:11), "segments\\[\\[2\\]\\] holds row 11, outside 1..10"),
    list(list(0:5, 6:10), "segments\\[\\[1\\]\\] holds row 0, outside 1..10"),
    list(list(1:5, c(6:10, 1e10)), "segments\\[\\[2\\]\\] holds row 1e\\+10, outside 1..10"),
    list(list(1:6, 6:10), "row 6 is in segments\\[\\[1\\]\\] and segments\\[\\[2\\]\\]"),
    list(list(c(1, 1:5), 6:10), "segments\\[\\[1\\]\\] holds row 1 twice"),
    list(list(1:4, 6:9), "rows 5, 10 are in no segment"),
    list(list(1:2, 10), "rows 3, 4, 5, 6, 7, ... are in no segment"),
    list(list(1:10, integer(0)), "segments\\[\\[2\\]\\] must be a non-empty vector"),
    list(list(c(1.5, 2:5), 6:10), "segments\\[\\[1\\]\\] must hold whole row numbers; element 1 is 1.5"),
    list(list(1:5, c(6:9, NA)), "segments\\[\\[2\\]\\] must hold whole row numbers; element 5 is NA"),
    list(list(as.character(1:5), 6:10), "segments\\[\\[1\\]\\] must be a non-empty vector .*character"),
    list(list(1:9, 10), "segments\\[\\[1\\]\\] holds 9 of the 10 rows and leaves fewer than 2 rows")
  )
  for (case in cases) {
    expect_error(pls2(d$X, d$Y, ncomp = 1, validation = "CV", segments = case[[1]]),
                 case[[2]], info = paste(deparse(case[[1]]), collapse = ""))
  }
  three <- segment_data(n = 3)
  expect_error(pls2(three$X, three$Y, ncomp = 1, validation = "CV", segments = 2),
               "segments = 2 on 3 rows leaves out 2 rows at a time, fewer than 2 rows to fit on; use at least 3")
  expect_error(pls2(d$X, d$Y, ncomp = 1, validation = "CV", segment.type = "blocks"),
               "segment.type")
})

test_that("k segments of each type cover every row once, as even as the count allows", {
  d <- segment_data(n = 23)
  for (type in c("random", "consecutive", "interleaved")) {
    segs <- pls2(d$X, d$Y, ncomp = 1, validation = "CV", segments = 7,
                 segment.type = type)$segments
    expect_length(segs, 7)
    expect_equal(sort(unlist(segs)), 1:23, info = type)
    expect_true(all(lengths(segs) %in% 3:4), info = type)
    expect_true(all(vapply(segs, function(s) !is.unsorted(s, strictly = TRUE), NA)), info = type)
  }
  consecutive <- pls2(d$X, d$Y, ncomp = 1, validation = "CV", segments = 7,
                      segment.type = "consecutive")$segments
  expect_equal(unlist(consecutive), 1:23)
  interleaved <- pls2(d$X, d$Y, ncomp = 1, validation = "CV", segments = 7,
                      segment.type = "interleaved")$segments
  expect_equal(interleaved[[3]], c(3L, 10L, 17L))
  random <- function(seed) {
    set.seed(seed)
    pls2(d$X, d$Y, ncomp = 1, validation = "CV", segments = 7)$segments
  }
  expect_identical(random(4), random(4))
  expect_false(identical(random(4), random(5)))
  expect_null(pls2(d$X, d$Y, ncomp = 1)$segments)
})

test_that("the segments are cut as pls's cvsegments() cuts them", {
  seg <- function(n, k, type) quorvex:::k_segments(n, k, type)
  # 16 rows in 5: the first segment takes the extra row.
  expect_identical(seg(16, 5, "consecutive"), list(1:4, 5:7, 8:10, 11:13, 14:16))
  expect_identical(seg(10, 4, "consecutive"), list(1:3, 4:6, 7:8, 9:10))
  expect_identical(seg(10, 4, "interleaved"), list(c(1L, 5L, 9L), c(2L, 6L, 10L), c(3L, 7L), c(4L, 8L)))
  skip_if_not_installed("pls")
  sorted <- function(x) unname(lapply(x, function(s) sort(as.integer(s[!is.na(s)]))))
  for (n in c(3:12, 16, 23, 37, 100, 101)) for (k in 2:min(n, 12)) {
    if (n - ceiling(n / k) < 2) next
    for (type in c("consecutive", "interleaved", "random")) {
      info <- sprintf("n = %d, k = %d, %s", n, k, type)
      ours <- withr::with_seed(n * 100 + k, seg(n, k, type))
      theirs <- withr::with_seed(n * 100 + k, pls::cvsegments(n, k, type = type))
      expect_identical(ours, sorted(theirs), info = info)
    }
  }
  # Through pls2(): the recorded segments of a fit are pls's with the same seed.
  d <- segment_data(n = 23)
  fit <- withr::with_seed(3, pls2(d$X, d$Y, ncomp = 1, validation = "CV", segments = 6))
  expect_identical(unclass(fit$segments)[1:6],
                   sorted(withr::with_seed(3, pls::cvsegments(23, 6))))
})

test_that("one-row segments give leave-one-out's bits", {
  d <- segment_data(n = 19)
  for (prep in c("fold", "once")) {
    loo <- pls2(d$X, d$Y, ncomp = 3, scale = TRUE, cv_prep = prep, threads = 1)
    rows <- pls2(d$X, d$Y, ncomp = 3, scale = TRUE, cv_prep = prep, threads = 2,
                 validation = "CV", segments = as.list(1:19))
    for (m in fit_numbers) expect_identical(rows[[m]], loo[[m]], info = paste(prep, m))
    expect_identical(rows$passes, loo$passes)
    expect_identical(rows$cv_status, loo$cv_status)
  }
})

test_that("a segment's left-out fit is the fit on the data without its rows", {
  d <- segment_data(n = 23)
  segs <- list(c(2, 9, 16), 1:4 * 5, setdiff(1:23, c(2, 9, 16, 1:4 * 5)))
  for (prep in c("fold", "once")) {
    fit <- pls2(d$X, d$Y, ncomp = 1, cv_prep = prep, validation = "CV", segments = segs)
    X <- sweep(d$X, 2, colMeans(d$X))
    Y <- sweep(d$Y, 2, colMeans(d$Y))
    press <- 0
    for (rows in segs) {
      # cv_prep = "fold" centres each left-out fit on its remaining rows;
      # "once" fits the data centred on all rows as they are.
      kept <- pls2(X[-rows, ], Y[-rows, ], ncomp = 1, center = prep == "fold")
      xin <- sweep(X[rows, , drop = FALSE], 2, kept$center$X)
      yhat <- sweep(xin %*% kept$W %*% t(kept$C), 2, kept$center$Y, "+")
      press <- press + colSums((Y[rows, , drop = FALSE] - yhat)^2)
    }
    expect_equal(as.vector(fit$PRESS), unname(press), tolerance = 1e-10, info = prep)
  }
})

test_that("7 segments give the same bits on 1 and 3 threads and with a progress bar", {
  d <- segment_data(n = 61)
  fits <- lapply(list(list(1L, FALSE), list(3L, FALSE), list(3L, TRUE)), function(a) {
    set.seed(3)
    suppressMessages(pls2(d$X, d$Y, ncomp = 3, scale = TRUE, validation = "CV", segments = 7,
                          threads = a[[1]], progress = a[[2]]))
  })
  for (f in fits[-1]) {
    for (m in fit_numbers) expect_identical(f[[m]], fits[[1]][[m]], info = m)
    expect_identical(f$segments, fits[[1]]$segments)
    expect_identical(f$passes, fits[[1]]$passes)
  }
})

test_that("print and summary name the validation", {
  d <- segment_data(n = 23)
  shown <- function(...) {
    fit <- pls2(d$X, d$Y, ncomp = 2, ...)
    c(paste(capture.output(print(fit)), collapse = "\n"),
      paste(capture.output(print(summary(fit))), collapse = "\n"))
  }
  cases <- list(
    list(list(), "Validation: leave-one-out"),
    list(list(validation = "CV"), "Validation: 7-fold cross-validation \\(random segments\\)"),
    list(list(validation = "CV", segments = 5, segment.type = "interleaved"),
         "Validation: 5-fold cross-validation \\(interleaved segments\\)"),
    list(list(validation = "CV", segments = list(1:11, 12:23)),
         "Validation: 2-fold cross-validation \\(given segments\\)"))
  for (case in cases) {
    out <- do.call(shown, case[[1]])
    expect_match(out[1], case[[2]])
    expect_match(out[2], case[[2]])
  }
})

test_that("ncomp past what every left-out fit holds comes down to it, with a message", {
  # 8 rows and 10 predictors: a left-out fit of m rows centred again on
  # them holds m - 1 components, uncentred m; the data centred once on all
  # 8 rows hold 7.
  set.seed(1)
  X <- matrix(rnorm(80), 8)
  Y <- matrix(rnorm(16), 8)
  loo <- "each leave-one-out fit has 7 of the 8 rows"
  cases <- list(
    list(args = list(ncomp = 7), top = 6, says = paste0(loo, ", centred again on them, room for 6 components")),
    list(args = list(ncomp = 7, cv_prep = "fold"), top = 6, says = loo),
    list(args = list(ncomp = 7, cv_prep = "once"), top = 7),
    list(args = list(ncomp = 7, center = FALSE), top = 7),
    list(args = list(ncomp = 7, validation = "none"), top = 7),
    list(args = list(ncomp = 6, validation = "CV", segments = 4, segment.type = "consecutive"),
         top = 5, says = paste("the largest segment of the cross-validation \\(2 rows\\) leaves",
                               "its fit 6 of the 8 rows, centred again on them, room for 5")),
    list(args = list(ncomp = 6, validation = "CV", segments = 4, center = FALSE), top = 6),
    list(args = list(ncomp = 5, validation = "CV", segments = list(1:3, 4:5, 6:8)), top = 4,
         says = "ncomp reduced from 5 to 4: the largest segment .*\\(3 rows\\) leaves its fit 5 of"))
  for (case in cases) {
    info <- paste(deparse(case$args), collapse = "")
    run <- function(ncomp) withr::with_seed(4, do.call(pls2, c(list(X, Y, ncomp = ncomp), case$args[-1],
                                                             threads = 1, progress = FALSE)))
    if (is.null(case$says)) {
      expect_no_message(fit <- run(case$args$ncomp), message = "ncomp reduced")
    } else {
      expect_message(fit <- run(case$args$ncomp), case$says, info = info)
    }
    expect_identical(fit$ncomp, as.integer(case$top), info = info)
    # The reduced fit is the fit asked for with that ncomp, bit for bit,
    # and no left-out fit runs to the pass limit.
    direct <- run(case$top)
    for (m in fit_numbers) expect_identical(fit[[m]], direct[[m]], info = paste(info, m))
    if (!is.null(fit$passes$cv)) expect_lt(max(fit$passes$cv), quorvex:::pass_limit)
  }
})
