# The per-component schemes ("fold", "once") with a progress bar: the
# library's own component loop tells R as the left-out fits end, the R loop
# (fit_in_pieces) is left to clusters, and the fit is the same bits as
# without the bar.

test_that("a progress bar leaves the per-component fits' bits as they are", {
  d <- random_xy(n = 61, p = 5, q = 3, seed = 11)
  cases <- list(
    list(cv_prep = "fold", validation = "LOO"),
    list(cv_prep = "once", validation = "LOO"),
    list(cv_prep = "fold", validation = "CV", segments = 7),
    list(cv_prep = "once", validation = "CV", segments = 7))
  for (case in cases) {
    # One thread, a team component by component (ncomp 1), a team that
    # pipelines the components.
    for (run in list(list(threads = 1L, ncomp = 3), list(threads = 4L, ncomp = 1),
                     list(threads = 4L, ncomp = 3))) {
      fit <- function(progress) {
        set.seed(3)
        suppressMessages(do.call(pls2, c(list(d$X, d$Y, ncomp = run$ncomp, scale = TRUE,
                                              threads = run$threads, progress = progress),
                                         case)))
      }
      plain <- fit(FALSE)
      bar <- fit(TRUE)
      info <- paste(case$cv_prep, case$validation, run$threads, "threads, ncomp", run$ncomp)
      for (m in fit_numbers) expect_identical(bar[[m]], plain[[m]], info = paste(info, m))
      expect_identical(bar$passes, plain$passes, info = info)
      expect_identical(bar$cv_status, plain$cv_status, info = info)
    }
  }
})

test_that("the bar counts every left-out fit once, told by the library and not the R loop", {
  d <- random_xy(n = 61, p = 5, q = 3, seed = 11)
  counted <- 0
  components <- integer(0)
  original <- get("advance_progress", asNamespace("quorvex"))
  utils::assignInNamespace("advance_progress", function(bar, h, ncomp, fits) {
    counted <<- counted + fits
    components <<- c(components, h)
  }, "quorvex")
  withr::defer(utils::assignInNamespace("advance_progress", original, "quorvex"))
  pieces <- get("fit_in_pieces", asNamespace("quorvex"))
  utils::assignInNamespace("fit_in_pieces", function(...) stop("the R loop ran"), "quorvex")
  withr::defer(utils::assignInNamespace("fit_in_pieces", pieces, "quorvex"))
  for (threads in c(1L, 4L)) {
    counted <- 0
    components <- integer(0)
    suppressMessages(pls2(d$X, d$Y, ncomp = 3, cv_prep = "fold", threads = threads,
                          progress = TRUE))
    expect_equal(counted, 3 * 61)
    expect_true(all(components %in% 1:3) && !is.unsorted(components))
    counted <- 0
    set.seed(1)
    suppressMessages(pls2(d$X, d$Y, ncomp = 2, cv_prep = "once", validation = "CV",
                          segments = 7, threads = threads, progress = TRUE))
    expect_equal(counted, 2 * 7)
  }
})

test_that("an error in the progress report stops the per-component fit cleanly", {
  d <- random_xy(n = 40, p = 8, q = 2, seed = 23)
  X <- unname(d$X)
  Y <- unname(d$Y)
  seg <- quorvex:::encode_segments(as.list(1:40))
  rss0 <- colSums(Y * Y)
  pr <- test_problem(X, Y, seg, center = TRUE)
  plain <- quorvex:::native_fit(pr, 3, rss0, 3L)
  seen <- list()
  told <- quorvex:::native_fit(pr, 3, rss0, 3L,
                               report = function(component, fits)
                                 seen[[length(seen) + 1L]] <<- c(component, fits))
  outputs <- c("X", "Y", "RSS", "C", "PRESS", "Q2", "P", "W", "T", "U", "start", "fitpasses",
               "fitstatus", "cvpasses", "cvstatus")
  expect_identical(told[outputs], plain[outputs])
  seen <- do.call(rbind, seen)
  expect_identical(seen[nrow(seen), ], c(3, 3 * 40))
  expect_false(is.unsorted(seen[, 2]))
  # Slow enough to be told while the fits run: then the report fails, on one
  # thread, on a team component by component and on one that pipelines.
  big <- random_xy(n = 1200, p = 80, q = 3, seed = 24)
  bseg <- quorvex:::encode_segments(as.list(1:1200))
  brss0 <- colSums(big$Y^2)
  for (run in list(c(1, 2), c(2, 1), c(4, 3))) {
    expect_error(quorvex:::native_fit(test_problem(unname(big$X), unname(big$Y), bseg, TRUE),
                                      run[2], brss0, as.integer(run[1]),
                                      report = function(component, fits) stop("the bar broke")),
                 "the bar broke")
  }
  expect_identical(quorvex:::native_fit(pr, 3, rss0, 3L), plain)
})
