# The left-out fits as futures (cluster = "future"): the bits of one thread
# under every plan, progress through progressr, failures naming the future
# and the worker, and stops.

future_data <- function(n = 41, p = 6, q = 2, seed = 7) {
  set.seed(seed)
  X <- matrix(rnorm(n * p), n)
  Y <- X[, 1:2] %*% matrix(rnorm(2 * q), 2) + matrix(rnorm(n * q), n)
  list(X = X, Y = Y)
}

future_holes <- function(n = 41, p = 6, q = 2, seed = 5) {
  set.seed(seed)
  T <- sweep(matrix(rnorm(n * 2), n), 2, c(3, 2), "*")
  X <- T %*% matrix(rnorm(2 * p), 2) + matrix(rnorm(n * p, sd = 0.2), n)
  Y <- T %*% matrix(rnorm(2 * q), 2) + matrix(rnorm(n * q, sd = 0.2), n)
  list(X = with_holes(X, 0.08, seed = seed), Y = with_holes(Y, 0.05, seed = seed + 1))
}

# Every number of the two fits, the left-out models' scores, t't and the
# models kept among them, bit for bit.
expect_same_bits <- function(got, want, info) {
  for (m in c(fit_numbers, "cv_scores", "cv_tss", "cv_models", "cv_counts", "passes",
              "cv_status"))
    expect_identical(got[[m]], want[[m]], info = paste(info, m))
}

# The plan `how` for the rest of the calling test, the previous one back after.
local_plan <- function(how, env = parent.frame()) {
  old <- future::plan()
  withr::defer(future::plan(old), envir = env)
  switch(how,
         sequential = future::plan(future::sequential),
         multisession = future::plan(future::multisession, workers = 2),
         cluster = {
           cl <- parallel::makePSOCKcluster(2)
           withr::defer(parallel::stopCluster(cl), envir = env)
           parallel::clusterCall(cl, function(p) invisible(.libPaths(p)), .libPaths())
           future::plan(future::cluster, workers = cl)
         },
         batchtools = {
           # Its registries go under the working directory.
           withr::local_dir(withr::local_tempdir(.local_envir = env), .local_envir = env)
           future::plan(future.batchtools::batchtools_local)
         })
  invisible()
}

test_that("futures give the one-thread bits under every plan", {
  skip_on_cran()
  skip_if_not_installed("future")
  d <- future_data()
  h <- future_holes()
  cases <- list(
    list(what = "leave-one-out, whole model, scaled, models kept", d = d,
         args = list(scale = TRUE)),
    list(what = "5 random segments, fold, X scaled", d = d,
         args = list(validation = "CV", segments = 5, cv_prep = "fold", scale = "X")),
    list(what = "6 segments, missing cells", d = h,
         args = list(validation = "CV", segments = 6, missing = "nipals")),
    list(what = "4 segments, once, missing cells", d = h,
         args = list(validation = "CV", segments = 4, missing = "nipals", cv_prep = "once")))
  fit <- function(case, ...) withr::with_seed(9, do.call(pls2, c(list(case$d$X, case$d$Y,
                                                                       ncomp = 2, progress = FALSE),
                                                                  case$args, list(...))))
  wants <- lapply(cases, fit, threads = 1)
  expect_false(is.null(wants[[1]]$cv_models))
  plans <- c("sequential", "multisession", "cluster",
             if (requireNamespace("future.batchtools", quietly = TRUE)) "batchtools")
  for (how in plans) local({
    local_plan(how)
    # A scheduler's jobs cost seconds each: two cases there.
    for (k in if (how == "batchtools") c(1L, 3L) else seq_along(cases))
      expect_same_bits(fit(cases[[k]], cluster = "future", threads = 1), wants[[k]],
                       paste(how, cases[[k]]$what))
  })
  if (!requireNamespace("future.batchtools", quietly = TRUE))
    skip("future.batchtools is not installed: its plan was not tried")
})

test_that("the futures' left-out models are the local arrays, kept or not, in any chunks", {
  skip_if_not_installed("future")
  local_plan("sequential")
  d <- future_data(n = 23)
  segs <- unname(split(seq_len(23), rep_len(1:7, 23)))
  seg <- quorvex:::encode_segments(segs)
  xfac <- quorvex:::fold_scale_factors(d$X, segs)
  for (keep in c(TRUE, FALSE)) {
    pr <- test_problem(d$X, d$Y, seg, TRUE, TRUE, xfac)
    want <- quorvex:::models_here(pr, 3, 1L, FALSE, keep = keep)
    # One chunk, a chunk per segment, and the plan's own.
    for (most in c(1L, 7L, quorvex:::future_chunks_max)) {
      ns <- asNamespace("quorvex")
      original <- get("future_chunks_max", ns)
      utils::assignInNamespace("future_chunks_max", most, "quorvex")
      got <- quorvex:::executor("future")$models(pr, 3, 1L, FALSE, keep = keep)
      utils::assignInNamespace("future_chunks_max", original, "quorvex")
      expect_identical(got, want, info = sprintf("keep %s, at most %d chunks", keep, most))
    }
  }
})

test_that("progressr is told every segment once, and the result does not change", {
  skip_if_not_installed("future")
  skip_if_not_installed("progressr")
  local_plan("sequential")
  # progressr is quiet outside an interactive session unless enabled.
  withr::local_options(progressr.enable = TRUE)
  d <- future_data(n = 30)
  told <- function(expr) {
    steps <- 0
    withCallingHandlers(expr, progression = function(p) {
      if (identical(p$type, "update")) steps <<- steps + p$amount
    })
    steps
  }
  expect_identical(told(pls2(d$X, d$Y, ncomp = 2, cluster = "future", progress = FALSE)), 30)
  expect_identical(told(pls2(d$X, d$Y, ncomp = 3, cluster = "future", progress = FALSE,
                             cv_prep = "fold")), 90)
  expect_identical(told(withr::with_seed(1, pls2(d$X, d$Y, ncomp = 2, cluster = "future",
                                                 validation = "CV", segments = 5,
                                                 progress = FALSE))), 5)
  # The package's own bar as well, with progress = TRUE.
  bar <- 0
  original <- get("advance_model_progress", asNamespace("quorvex"))
  utils::assignInNamespace("advance_model_progress", function(bar_id, fits) bar <<- bar + fits,
                           "quorvex")
  withr::defer(utils::assignInNamespace("advance_model_progress", original, "quorvex"))
  expect_identical(told(suppressMessages(pls2(d$X, d$Y, ncomp = 2, cluster = "future",
                                              progress = TRUE))), 30)
  expect_identical(bar, 30)
  expect_same_bits(progressr::with_progress(
                     pls2(d$X, d$Y, ncomp = 2, cluster = "future", progress = FALSE),
                     handlers = progressr::handler_void()),
                   pls2(d$X, d$Y, ncomp = 2, threads = 1, progress = FALSE), "with progress")
})

test_that("a failed future stops the fit, naming its segments and what happened", {
  skip_if_not_installed("future")
  d <- future_data(n = 30)
  # An error in the models of segments 16 on, in this session.
  local_plan("sequential")
  original <- get("native_models", asNamespace("quorvex"))
  utils::assignInNamespace("native_models", function(pr, ncomp, first, ...) {
    if (first >= 16) stop("out of scratch space")
    original(pr, ncomp, first, ...)
  }, "quorvex")
  withr::defer(utils::assignInNamespace("native_models", original, "quorvex"))
  expect_error(pls2(d$X, d$Y, ncomp = 2, cluster = "future", progress = FALSE),
               "^future: the left-out models of segments 16 to 30 failed: out of scratch space")
  utils::assignInNamespace("native_models", original, "quorvex")
  expect_same_bits(pls2(d$X, d$Y, ncomp = 2, cluster = "future", progress = FALSE),
                   pls2(d$X, d$Y, ncomp = 2, threads = 1, progress = FALSE), "after a failure")
})

test_that("a worker that dies in a future is named with its future", {
  skip_on_cran()
  skip_on_os("windows")
  skip_if_not_installed("future")
  d <- future_data(n = 30)
  old <- future::plan()
  withr::defer(future::plan(old))
  for (scheme in c("model", "fold")) {
    cl <- parallel::makePSOCKcluster(2)
    withr::defer(for (i in seq_along(cl)) try(parallel::stopCluster(cl[i]), silent = TRUE))
    parallel::clusterCall(cl, function(p) invisible(.libPaths(p)), .libPaths())
    # The second worker kills itself in its first left-out fits.
    parallel::clusterCall(cl[2], function() {
      for (routine in c("native_cv", "native_models")) local({
        original <- get(routine, asNamespace("quorvex"))
        utils::assignInNamespace(routine, function(...) {
          tools::pskill(Sys.getpid(), tools::SIGKILL)
          original(...)
        }, "quorvex")
      })
      invisible()
    })
    future::plan(future::cluster, workers = cl)
    expect_error(pls2(d$X, d$Y, ncomp = 2, cluster = "future", progress = FALSE, threads = 1,
                      cv_prep = scheme),
                 "^future: the (left-out models|cross-validation of component 1) of segments [0-9]+ to [0-9]+ failed: .*SOCKnode #2 .*localhost",
                 info = scheme)
  }
})

# A stop under a plan: said as the time limit it is.  The way out collects
# the futures under way, and the next fit under the same plan settles those
# still running first, so that it gives the bits; should the future package
# itself have been stopped in the middle of its own messages, the next fit
# says in one line to set the plan again, and then gives the bits.
test_that("a stop is the user's, and the next fit under the same plan gives the bits", {
  skip_on_cran()
  skip_if_not_installed("future")
  small <- future_data(n = 20)
  want <- pls2(small$X, small$Y, ncomp = 2, threads = 1, progress = FALSE)
  big <- future_data(n = 1200, p = 60)
  for (how in c("sequential", "multisession")) local({
    local_plan(how)
    for (limit in c(0.05, 0.3, 0.5, 1)) {
      info <- sprintf("%s, limit %g", how, limit)
      err <- tryCatch({
        setTimeLimit(elapsed = limit, transient = TRUE)
        pls2(big$X, big$Y, ncomp = 3, threads = 1, cluster = "future", progress = FALSE)
        NULL
      }, error = function(e) e, finally = setTimeLimit())
      if (!is.null(err)) {
        expect_match(conditionMessage(err), "time limit", info = info)
        expect_false(grepl("^future: ", conditionMessage(err)), info = info)
      }
      got <- tryCatch(pls2(small$X, small$Y, ncomp = 2, cluster = "future", threads = 1,
                           progress = FALSE), error = function(e) e)
      if (inherits(got, "error")) {
        expect_match(conditionMessage(got), "^future: .*set the plan again", info = info)
        expect_false(grepl("\n", conditionMessage(got)), info = info)
        local_plan(how)
        got <- pls2(small$X, small$Y, ncomp = 2, cluster = "future", threads = 1, progress = FALSE)
      }
      expect_same_bits(got, want, info)
    }
  })
})

test_that("an error of the future package is put on the chunk its future names", {
  chunks <- cbind(c(1L, 56L, 111L), c(55L, 110L, 165L))
  failed_chunk <- quorvex:::failed_chunk
  named <- function(message, label = NULL)
    structure(class = c("FutureError", "error", "condition"),
              list(message = message, call = NULL, future = list(label = label)))
  expect_identical(failed_chunk(named("Unexpected result (of class 'NULL' != 'FutureResult') retrieved for MultisessionFuture future (label = 'quorvex segments 1-55')"), chunks), 1L)
  expect_identical(failed_chunk(named("worker died", "quorvex segments 111-165"), chunks), 3L)
  expect_identical(failed_chunk(simpleError("out of scratch space"), chunks), NA_integer_)
  expect_identical(failed_chunk(named("quorvex segments 2-9"), chunks), NA_integer_)
})

test_that("cluster = \"future\" is the only word cluster takes", {
  d <- future_data(n = 20)
  expect_error(pls2(d$X, d$Y, ncomp = 1, cluster = "futures"),
               "cluster must be a cluster from the parallel package .* or \"future\"; got \"futures\"")
})

test_that("the jackknife and the permutation test refit as futures with the same results", {
  skip_if_not_installed("future")
  local_plan("multisession")
  d <- future_data(n = 24)
  fit <- withr::with_seed(3, pls2(d$X, d$Y, ncomp = 2, validation = "CV", segments = 6,
                                  scale = TRUE, threads = 1, progress = FALSE))
  expect_identical(jackknife(fit, ncomp = 2, threads = 1, cluster = "future"),
                   jackknife(fit, ncomp = 2, threads = 1))
  perm <- function(...) withr::with_seed(5, permutation_test(fit, times = 3, ncomp = 2,
                                                             threads = 1, ...))
  got <- perm(cluster = "future")
  want <- perm()
  for (m in c("observed", "permuted", "p.value", "intercept", "slope", "permutations"))
    expect_identical(got[[m]], want[[m]], info = m)
})
