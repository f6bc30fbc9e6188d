# The library calls R_CheckUserInterrupt after every pass that goes on (the
# threaded routine: between rounds of rows, on R's own thread); R acts there
# on a pending interrupt or an exceeded time limit by jumping out of the
# compiled code.  A first response column of zeros makes every fit run all
# 3001 passes on NaN weights; at this size one fit takes tens of
# milliseconds and the full call (5 x 1001 fits) minutes on any number of
# threads.

for (threads in list(NULL, 2L))
test_that(sprintf("a time limit stops a long fit inside the compiled code and R carries on (%s)",
                  if (is.null(threads)) "one thread" else paste(threads, "threads")), {
  d <- linnerud_xy()
  before <- raw_boucle(d$X, d$Y, 2, threads = threads)

  set.seed(20)
  n <- 1000L; p <- 20L
  X <- matrix(stats::rnorm(n * p), n, p)
  Y <- cbind(0, stats::rnorm(n))
  started <- proc.time()[["elapsed"]]
  err <- tryCatch({
    setTimeLimit(elapsed = 1, transient = TRUE)
    raw_boucle(X, Y, 5, threads = threads)
    NULL
  }, error = function(e) e, finally = setTimeLimit())
  took <- proc.time()[["elapsed"]] - started

  expect_s3_class(err, "error")
  expect_match(conditionMessage(err), "reached elapsed time limit")
  expect_lt(took, 30)

  # The session is still sound: a normal fit gives the same bits as before.
  expect_identical(raw_boucle(d$X, d$Y, 2, threads = threads), before)
})
