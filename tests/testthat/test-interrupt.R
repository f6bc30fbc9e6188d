# The library calls R_CheckUserInterrupt after every pass that goes on (the
# threaded routine: between rounds of rows, on R's own thread); R acts there
# on a pending interrupt or an exceeded time limit by jumping out of the
# compiled code.  A first response column of zeros makes every fit run all
# 3001 passes on NaN weights; at this size one fit takes tens of
# milliseconds and the full call (5 x 1001 fits) minutes on any number of
# threads.

# Runs expr under a one-second elapsed limit; checks that the limit stopped
# it with R's error, within 30 s however slow the machine.
expect_stopped_by_time_limit <- function(expr) {
  started <- proc.time()[["elapsed"]]
  err <- tryCatch({
    setTimeLimit(elapsed = 1, transient = TRUE)
    expr
    NULL
  }, error = function(e) e, finally = setTimeLimit())
  took <- proc.time()[["elapsed"]] - started
  expect_s3_class(err, "error")
  expect_match(conditionMessage(err), "reached elapsed time limit")
  expect_lt(took, 30)
}

for (threads in list(NULL, 2L))
test_that(sprintf("a time limit stops a long fit inside the compiled code and R carries on (%s)",
                  if (is.null(threads)) "one thread" else paste(threads, "threads")), {
  d <- linnerud_xy()
  before <- raw_boucle(d$X, d$Y, 2, threads = threads)

  set.seed(20)
  n <- 1000L; p <- 20L
  X <- matrix(stats::rnorm(n * p), n, p)
  Y <- cbind(0, stats::rnorm(n))
  expect_stopped_by_time_limit(raw_boucle(X, Y, 5, threads = threads))

  # The session is still sound: a normal fit gives the same bits as before.
  expect_identical(raw_boucle(d$X, d$Y, 2, threads = threads), before)
})

# Data whose every fit crawls towards the pass limit.
crawling_data <- function() {
  set.seed(21)
  n <- 2000L
  Q <- qr.Q(qr(matrix(stats::rnorm(n * 2), n)))
  X <- cbind(Q %*% diag(c(1, 0.9997)) * sqrt(n), matrix(stats::rnorm(n * 150, sd = 0.01), n))
  Y <- X[, 1:2] %*% matrix(c(1, 1, -1, 1) / sqrt(2), 2)
  list(X = X, Y = Y)
}

# pls2's fit (work space from the heap, workers polled by R's thread every
# few milliseconds) on them.
for (threads in c(1L, 4L))
test_that(sprintf("a time limit stops pls2 inside its fits and R carries on (%d thread%s)",
                  threads, if (threads > 1) "s" else ""), {
  L <- linnerud_frame()
  before <- pls2(L[, 1:3], L[, 4:6], ncomp = 2, threads = threads)
  d <- crawling_data()
  expect_stopped_by_time_limit(
    pls2(d$X, d$Y, ncomp = 2, center = FALSE, threads = threads, progress = FALSE))
  again <- pls2(L[, 1:3], L[, 4:6], ncomp = 2, threads = threads)
  again$call <- before$call
  expect_identical(again, before)
})

# The same with a progress bar on the per-component scheme: the library's
# component loop tells the bar between its checks, and the limit still
# stops it there.
for (threads in c(1L, 4L))
test_that(sprintf("a time limit stops a per-component fit with a progress bar (%d thread%s)",
                  threads, if (threads > 1) "s" else ""), {
  L <- linnerud_frame()
  before <- pls2(L[, 1:3], L[, 4:6], ncomp = 2, threads = threads, cv_prep = "fold")
  d <- crawling_data()
  expect_stopped_by_time_limit(suppressMessages(
    pls2(d$X, d$Y, ncomp = 2, center = FALSE, threads = threads, cv_prep = "fold",
         progress = TRUE)))
  again <- pls2(L[, 1:3], L[, 4:6], ncomp = 2, threads = threads, cv_prep = "fold")
  again$call <- before$call
  expect_identical(again, before)
})

# The whole models with missing cells told their progress: a time limit
# stops them inside the library (at its check or in the report), and R
# carries on.
for (threads in c(1L, 4L))
test_that(sprintf("a time limit stops the models with missing cells told their progress (%d thread%s)",
                  threads, if (threads > 1) "s" else ""), {
  # Ten components of 1200 left-out models take seconds on any machine.
  big <- random_xy(n = 1200, p = 80, q = 3, seed = 24)
  X <- with_holes(unname(big$X), 0.05)
  seg <- quorvex:::encode_segments(as.list(1:1200))
  d <- list(Y = unname(big$Y))
  small <- quorvex:::encode_segments(as.list(1:20))
  Xs <- X[1:20, 1:6]
  Xs[3, 2] <- NA
  small_pr <- test_problem(Xs, d$Y[1:20, ], small, center = TRUE, holes = TRUE)
  before <- quorvex:::native_models_missing(small_pr, 2, 1L, 20L, threads)
  expect_stopped_by_time_limit(
    quorvex:::native_models_missing(test_problem(X, d$Y, seg, center = TRUE, holes = TRUE), 10,
                                    1L, 1200L, threads, report = function(done) NULL))
  expect_identical(quorvex:::native_models_missing(small_pr, 2, 1L, 20L, threads,
                                                   report = function(done) NULL),
                   before)
})
