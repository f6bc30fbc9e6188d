# Cross-validation on the workers of a local PSOCK cluster: the bits of the
# fit on one thread, and failures of workers reported, not waited for.

# A cluster of k workers using this session's library paths, stopped when
# the calling test ends (workers already dead are skipped).
local_cluster <- function(k, env = parent.frame(), libs = .libPaths()) {
  skip_on_cran()
  cl <- parallel::makePSOCKcluster(k)
  withr::defer(for (i in seq_along(cl)) try(parallel::stopCluster(cl[i]), silent = TRUE),
               envir = env)
  on_workers(cl, function(p) invisible(.libPaths(p)), libs)
  cl
}

# Run fun on the workers of cl, sent without this file's environment (which
# would bring the package's namespace along).
on_workers <- function(cl, fun, ...) {
  environment(fun) <- globalenv()
  parallel::clusterCall(cl, fun, ...)
}

cluster_data <- function(n = 101, p = 7, q = 3, seed = 7) {
  set.seed(seed)
  X <- matrix(rnorm(n * p), n)
  Y <- X[, 1:3] %*% matrix(rnorm(3 * q), 3) + matrix(rnorm(n * q), n)
  list(X = X, Y = Y)
}

# Three clear components in X and Y with cells missing at random in both
# (none leaving a row or a column empty).  Around noise components the
# iteration with missing cells can need thousands of passes; these fixtures
# converge within a few dozen.
cluster_holes <- function(n = 101, p = 7, q = 3, seed = 5) {
  set.seed(seed)
  T <- sweep(matrix(rnorm(n * 3), n), 2, c(3, 2, 1), "*")
  X <- T %*% matrix(rnorm(3 * p), 3) + matrix(rnorm(n * p, sd = 0.2), n)
  Y <- T %*% matrix(rnorm(3 * q), 3) + matrix(rnorm(n * q, sd = 0.2), n)
  list(X = with_holes(X, 0.08, seed = seed), Y = with_holes(Y, 0.05, seed = seed + 1))
}

expect_same_fit <- function(got, want, info = NULL) {
  for (m in fit_numbers) expect_identical(got[[m]], want[[m]], info = paste(info, m))
  expect_identical(got$passes, want$passes, info = info)
  expect_identical(got$cv_status, want$cv_status, info = info)
  expect_identical(got$segments, want$segments, info = info)
  expect_identical(got$missing_cells, want$missing_cells, info = info)
  expect_identical(got$cv_counts, want$cv_counts, info = info)
}

# Fails rather than waiting for ever when a failure is not noticed.
within_a_minute <- function(expr) {
  setTimeLimit(elapsed = 60, transient = TRUE)
  on.exit(setTimeLimit(elapsed = Inf))
  expr
}

stored_on_workers <- function(cl) {
  unlist(on_workers(cl, function() ls(get("cluster_store", asNamespace("quorvex")), all.names = TRUE)))
}

test_that("a cluster gives the one-thread bits for leave-one-out and for 7 segments", {
  cl <- local_cluster(3)
  d <- cluster_data(n = 101)
  cases <- list(
    list(what = "leave-one-out, whole model, scaled", args = list(scale = TRUE)),
    list(what = "leave-one-out, whole model, X scaled", args = list(scale = "X")),
    list(what = "7 random segments, whole model", args = list(validation = "CV")),
    list(what = "7 random segments, fold, X scaled", args = list(scale = "X", validation = "CV",
                                                                  cv_prep = "fold")),
    list(what = "leave-one-out, fold, scaled", args = list(scale = TRUE, cv_prep = "fold")),
    list(what = "leave-one-out, once", args = list(cv_prep = "once")),
    list(what = "7 random segments, scaled", args = list(scale = TRUE, validation = "CV",
                                                          cv_prep = "fold")),
    list(what = "7 consecutive segments", args = list(validation = "CV", segments = 7,
                                                       segment.type = "consecutive",
                                                       cv_prep = "fold")),
    list(what = "2 segments on 3 workers", args = list(validation = "CV", segments = 2)))
  for (case in cases) {
    fit <- function(...) {
      set.seed(9)
      do.call(pls2, c(list(d$X, d$Y, ncomp = 3), case$args, list(...)))
    }
    want <- fit(threads = 1)
    expect_same_fit(fit(cluster = cl, threads = 2), want, case$what)
    expect_same_fit(fit(cluster = cl[1:2], threads = 1), want, paste(case$what, "on 2"))
    expect_length(stored_on_workers(cl), 0)
  }
  bar <- suppressMessages(pls2(d$X, d$Y, ncomp = 2, cluster = cl, progress = TRUE))
  expect_same_fit(bar, pls2(d$X, d$Y, ncomp = 2, threads = 1), "progress")
})

test_that("missing cells on a cluster give the one-thread bits on any number of workers", {
  cl <- local_cluster(3)
  d <- cluster_holes(n = 61)
  cases <- list(
    list(what = "leave-one-out", args = list()),
    list(what = "leave-one-out, scaled", args = list(scale = TRUE)),
    list(what = "leave-one-out, X scaled", args = list(scale = "X")),
    list(what = "6 random segments, scaled", args = list(validation = "CV", segments = 6,
                                                         scale = TRUE)),
    list(what = "7 interleaved segments", args = list(validation = "CV", segments = 7,
                                                      segment.type = "interleaved")),
    list(what = "2 segments on 3 workers", args = list(validation = "CV", segments = 2)))
  for (case in cases) {
    fit <- function(...) {
      set.seed(9)
      do.call(pls2, c(list(d$X, d$Y, ncomp = 3, missing = "nipals", progress = FALSE),
                      case$args, list(...)))
    }
    want <- fit(threads = 1)
    # The fit went round the missing cells, in X and in Y, and predicted
    # every left-out row.
    expect_identical(want$missing_cells, sum(is.na(d$X)) + sum(is.na(d$Y)), info = case$what)
    expect_true(all(want$cv_counts < nrow(d$Y)), info = case$what)
    expect_false(anyNA(want$cvpred), info = case$what)
    # One worker, two and three, with one thread each (several pieces to a
    # share) and with two.
    for (k in 1:3) for (threads in 1:2)
      expect_same_fit(fit(cluster = cl[seq_len(k)], threads = threads), want,
                      sprintf("%s on %d worker(s), %d thread(s)", case$what, k, threads))
    expect_length(stored_on_workers(cl), 0)
  }
  # The per-component schemes validate each component on the cluster too.
  for (prep in c("fold", "once")) {
    fit <- function(...) withr::with_seed(9, pls2(d$X, d$Y, ncomp = 3, missing = "nipals",
                                                  cv_prep = prep, validation = "CV",
                                                  segments = 6, progress = FALSE, ...))
    want <- fit(threads = 1)
    for (k in 2:3)
      expect_same_fit(fit(cluster = cl[seq_len(k)]), want,
                      sprintf("cv_prep = \"%s\" on %d workers", prep, k))
  }
  bar <- suppressMessages(withr::with_seed(9, pls2(d$X, d$Y, ncomp = 2, missing = "nipals",
                                                   cluster = cl, progress = TRUE)))
  expect_same_fit(bar, withr::with_seed(9, pls2(d$X, d$Y, ncomp = 2, missing = "nipals",
                                                threads = 1, progress = FALSE)),
                  "missing cells, progress")
})

test_that("the segments' models from a cluster are the local bits, kept or not", {
  cl <- local_cluster(3)
  full <- cluster_data(n = 53)
  holed <- cluster_holes(n = 47)
  cases <- list(
    list(what = "complete, X scaled", d = full, holes = FALSE, segments = 7),
    list(what = "complete, leave-one-out", d = full, holes = FALSE, segments = 53),
    list(what = "missing cells", d = holed, holes = TRUE, segments = 6))
  for (case in cases) {
    X <- unname(case$d$X)
    Y <- unname(case$d$Y)
    segs <- unname(split(seq_len(nrow(X)), rep_len(seq_len(case$segments), nrow(X))))
    seg <- quorvex:::encode_segments(segs)
    scaled <- !case$holes && case$segments < nrow(X)
    xfac <- if (scaled) quorvex:::fold_scale_factors(X, segs) else NULL
    pr <- test_problem(X, Y, seg, TRUE, scaled, xfac, holes = case$holes)
    local <- if (case$holes) quorvex:::models_missing else quorvex:::models_here
    for (keep in c(TRUE, FALSE)) {
      want <- local(pr, 3, 1L, FALSE, keep = keep)
      expect_identical(names(want)[5:6], c("tcv", "tss"))
      expect_identical(!is.null(want$wseg), keep)
      for (k in 2:3) {
        got <- quorvex:::executor(cl[seq_len(k)])$models(pr, 3, 1L, FALSE, keep = keep)
        expect_identical(got, want, info = sprintf("%s, keep %s, %d workers", case$what, keep, k))
      }
    }
    expect_length(stored_on_workers(cl), 0)
  }
})

test_that("the progress bar counts every left-out fit once", {
  cl <- local_cluster(2)
  d <- cluster_data(n = 37)
  counted <- 0
  original <- get("advance_progress", asNamespace("quorvex"))
  utils::assignInNamespace("advance_progress",
                           function(bar, h, ncomp, fits) counted <<- counted + fits, "quorvex")
  withr::defer(utils::assignInNamespace("advance_progress", original, "quorvex"))
  suppressMessages(pls2(d$X, d$Y, ncomp = 3, cluster = cl, progress = TRUE, cv_prep = "fold"))
  expect_equal(counted, 3 * 37)
  counted <- 0
  set.seed(1)
  suppressMessages(pls2(d$X, d$Y, ncomp = 2, cluster = cl, progress = TRUE, validation = "CV",
                        cv_prep = "fold"))
  expect_equal(counted, 2 * 7)
  # The whole models: one step per segment, on the cluster or here.
  models <- 0
  original_models <- get("advance_model_progress", asNamespace("quorvex"))
  utils::assignInNamespace("advance_model_progress",
                           function(bar, fits) models <<- models + fits, "quorvex")
  withr::defer(utils::assignInNamespace("advance_model_progress", original_models, "quorvex"))
  suppressMessages(pls2(d$X, d$Y, ncomp = 3, cluster = cl, progress = TRUE))
  expect_equal(models, 37)
  models <- 0
  suppressMessages(pls2(d$X, d$Y, ncomp = 3, progress = TRUE, threads = 1))
  expect_equal(models, 37)
  # With missing cells, on the cluster: leave-one-out and 7 segments.
  h <- cluster_holes(n = 37)
  models <- 0
  suppressMessages(pls2(h$X, h$Y, ncomp = 3, cluster = cl, progress = TRUE, missing = "nipals",
                        threads = 1))
  expect_equal(models, 37)
  models <- 0
  suppressMessages(pls2(h$X, h$Y, ncomp = 3, cluster = cl, progress = TRUE, missing = "nipals",
                        validation = "CV", threads = 1))
  expect_equal(models, 7)
})

test_that("a worker without the package is named before any fitting", {
  cl <- local_cluster(2)
  empty <- withr::local_tempdir()
  on_workers(cl[2], function(p) invisible(.libPaths(p)), empty)
  d <- cluster_data(n = 20)
  expect_error(pls2(d$X, d$Y, ncomp = 1, cluster = cl),
               "worker 2 \\(localhost, pid [0-9]+\\) has no quorvex package installed")
  on_workers(cl[2], function(p) invisible(.libPaths(p)), .libPaths())
  expect_same_fit(pls2(d$X, d$Y, ncomp = 1, cluster = cl), pls2(d$X, d$Y, ncomp = 1))
})

test_that("a worker that fails in a fit stops it, naming the worker and the error", {
  cl <- local_cluster(3)
  d <- cluster_data(n = 101)
  holes <- cluster_holes(n = 101)
  # On worker 2, the left-out fits fail from its second piece on.
  for (scheme in c("fold", "model", "missing cells")) {
    routine <- switch(scheme, fold = "native_cv", model = "native_models",
                      "missing cells" = "native_models_missing")
    data <- if (scheme == "missing cells") holes else d
    on_workers(cl[2], function(routine) {
      ns <- asNamespace("quorvex")
      original <- get(routine, ns)
      calls <- 0
      assign("original_routine", original, globalenv())
      utils::assignInNamespace(routine, function(...) {
        calls <<- calls + 1
        if (calls > 1) stop("out of scratch space")
        original(...)
      }, "quorvex")
      invisible()
    }, routine)
    doing <- if (scheme == "fold") "the cross-validation of component [12]" else "the left-out models"
    expect_error(within_a_minute(pls2(data$X, data$Y, ncomp = 3, cluster = cl, threads = 1,
                                      cv_prep = if (scheme == "fold") "fold" else "model",
                                      missing = if (scheme == "missing cells") "nipals" else "rows")),
                 sprintf("worker 2 \\(localhost, pid [0-9]+\\) failed %s: out of scratch space", doing),
                 info = scheme)
    expect_length(stored_on_workers(cl), 0)
    on_workers(cl[2], function(routine)
      utils::assignInNamespace(routine, get("original_routine", globalenv()), "quorvex"), routine)
  }
  # Every answer still due was read: the cluster is in step again.
  expect_same_fit(pls2(d$X, d$Y, ncomp = 3, cluster = cl), pls2(d$X, d$Y, ncomp = 3))
  expect_same_fit(pls2(holes$X, holes$Y, ncomp = 3, cluster = cl, missing = "nipals"),
                  pls2(holes$X, holes$Y, ncomp = 3, missing = "nipals"), "missing cells")
})

test_that("a worker killed before or during a fit gives an error, not a wait", {
  skip_on_os("windows")
  d <- cluster_data(n = 101)
  want <- pls2(d$X, d$Y, ncomp = 3, threads = 1)

  cl <- local_cluster(3)
  pids <- unlist(on_workers(cl, function() Sys.getpid()))
  tools::pskill(pids[2], tools::SIGKILL)
  Sys.sleep(0.2)
  expect_error(within_a_minute(pls2(d$X, d$Y, ncomp = 3, cluster = cl)),
               "worker 2 \\(localhost\\) .*(stopped answering|cannot be reached)")
  expect_same_fit(pls2(d$X, d$Y, ncomp = 3, cluster = cl[-2]), want, "after a kill")

  # Worker 3 kills itself in its second piece of work, while the others
  # are busy with theirs: complete data, then missing cells.
  holes <- cluster_holes(n = 101)
  cases <- list(list(what = "after a death mid-fit", data = d, missing = "rows", want = want),
                list(what = "after a death mid-fit, missing cells", data = holes,
                     missing = "nipals",
                     want = pls2(holes$X, holes$Y, ncomp = 3, threads = 1, missing = "nipals")))
  for (case in cases) {
    cl <- local_cluster(3)
    on_workers(cl[3], function() {
      for (routine in c("native_cv", "native_models", "native_models_missing")) local({
        original <- get(routine, asNamespace("quorvex"))
        calls <- 0
        utils::assignInNamespace(routine, function(...) {
          calls <<- calls + 1
          if (calls == 2) tools::pskill(Sys.getpid(), tools::SIGKILL)
          original(...)
        }, "quorvex")
      })
      invisible()
    })
    # One thread per worker: shares in several pieces, so that there is a second.
    expect_error(within_a_minute(pls2(case$data$X, case$data$Y, ncomp = 3, cluster = cl,
                                      threads = 1, missing = case$missing)),
                 "worker 3 \\(localhost, pid [0-9]+\\) stopped answering .*restart the cluster",
                 info = case$what)
    expect_length(stored_on_workers(cl[1:2]), 0)
    expect_same_fit(pls2(case$data$X, case$data$Y, ncomp = 3, cluster = cl[1:2],
                         missing = case$missing), case$want, case$what)
  }
})

# After a stop, one of two states, said truthfully: the cluster in step
# (the next fit gives the bits, the user's own call its own answer and
# nothing is left on the workers), or a worker cut off, which every later
# fit names, saying to restart the cluster, while the user's own call fails
# rather than reading an answer meant for the stopped fit.  TRUE when cut off.
expect_in_step_or_cut <- function(cl, small, want, info) {
  again <- function() tryCatch(pls2(small$X, small$Y, ncomp = 2, cluster = cl, progress = FALSE),
                               error = function(e) e)
  got <- again()
  own <- tryCatch(parallel::clusterEvalQ(cl, 1 + 1), error = function(e) e)
  if (!inherits(got, "error")) {
    expect_same_fit(got, want, info)
    expect_identical(own, rep(list(2), length(cl)), info = info)
    expect_length(stored_on_workers(cl), 0)
    return(FALSE)
  }
  said <- "^cluster: worker [0-9]+ \\(localhost[^)]*\\) (was cut off|stopped answering).*restart the cluster"
  expect_match(conditionMessage(got), said, info = info)
  expect_s3_class(own, "error")
  expect_match(conditionMessage(again()), said, info = paste(info, "(later)"))
  TRUE
}

# A stop R raises inside the reading of an answer (its time limit is
# checked there too) leaves that answer cut in two, and its worker is cut
# off: the one state a stop may leave besides the workers in step.  The
# fit checks for a stop just before each read, so this is rare.
cut_while_reading <- "could not be brought back in step \\(when a fit was stopped while its answer was being read\\)"

test_that("a stop between rounds leaves the cluster in step", {
  # The interrupt is raised on R's thread by the progress bar's first step
  # (a signal from outside does not always reach R run without a terminal),
  # between two rounds of pieces: no worker owes anything.
  cl <- local_cluster(2)
  original <- get("advance_model_progress", asNamespace("quorvex"))
  steps <- 0
  utils::assignInNamespace("advance_model_progress", function(bar, fits) {
    steps <<- steps + 1
    signalCondition(structure(class = c("interrupt", "condition"), list(message = "", call = NULL)))
  }, "quorvex")
  withr::defer(utils::assignInNamespace("advance_model_progress", original, "quorvex"))
  cases <- list(list(what = "complete data", big = cluster_data(n = 2000, p = 30),
                     small = cluster_data(n = 30), missing = "rows"),
                list(what = "missing cells", big = cluster_holes(n = 600, p = 30),
                     small = cluster_holes(n = 30), missing = "nipals"))
  for (case in cases) {
    want <- pls2(case$small$X, case$small$Y, ncomp = 2, missing = case$missing, threads = 1,
                 progress = FALSE)
    steps <- 0
    expect_silent(
      got <- tryCatch(within_a_minute(pls2(case$big$X, case$big$Y, ncomp = 3, threads = 1,
                                           cluster = cl, missing = case$missing,
                                           progress = TRUE)),
                      interrupt = function(e) "interrupted"))
    expect_identical(got, "interrupted", info = case$what)
    expect_identical(steps, 1, info = case$what)
    expect_same_fit(pls2(case$small$X, case$small$Y, ncomp = 2, missing = case$missing,
                         cluster = cl, progress = FALSE), want, case$what)
    expect_identical(parallel::clusterEvalQ(cl, 1 + 1), list(2, 2), info = case$what)
    expect_length(stored_on_workers(cl), 0)
  }
})

# Stops at chosen moments of a fit's conversation with its workers: a
# stand-in for the wire's moments (wire_event()) raises the stop at the
# k-th of them, so that the moments are the same on any machine.
stop_at_moment <- function(k, how) {
  seen <- 0
  function(what) {
    seen <<- seen + 1
    if (seen != k) return(invisible())
    if (how == "interrupt")
      signalCondition(structure(class = c("interrupt", "condition"), list(message = "", call = NULL)))
    stop(simpleError("reached elapsed time limit"))
  }
}

test_that("a stop at any moment of sending, computing or reading leaves the workers in step", {
  cl <- local_cluster(2)
  small <- cluster_data(n = 30)
  # X large enough to go in many pieces to each worker.
  big <- cluster_data(n = 400, p = 60)
  holes <- cluster_holes(n = 200, p = 30)
  ns <- asNamespace("quorvex")
  original <- get("wire_event", ns)
  withr::defer(utils::assignInNamespace("wire_event", original, "quorvex"))
  for (scheme in c("model", "fold", "missing cells")) {
    data <- if (scheme == "missing cells") holes else big
    missing <- if (scheme == "missing cells") "nipals" else "rows"
    fit <- function(d, ...) pls2(d$X, d$Y, ncomp = 3, threads = 1, progress = FALSE,
                                 cv_prep = if (scheme == "fold") "fold" else "model",
                                 missing = missing, ...)
    want_small <- pls2(small$X, small$Y, ncomp = 2, threads = 1, progress = FALSE)
    # The moments of a whole fit, counted by a stand-in that only counts.
    moments <- list()
    utils::assignInNamespace("wire_event", function(what) moments[[length(moments) + 1L]] <<- what,
                             "quorvex")
    expect_same_fit(fit(data, cluster = cl), fit(data), scheme)
    kinds <- unlist(moments)
    expect_true(all(c("sending", "waiting", "reading") %in% kinds), info = scheme)
    # 20 moments spread over the fit, the first pieces sent among them.  How
    # many waits a fit makes depends on the clock: the last moments may not
    # come in another run, which then ends as a fit.
    at <- unique(round(seq(2, 0.9 * length(kinds), length.out = 20)))
    stopped <- 0
    for (i in seq_along(at)) {
      how <- if (i %% 2 == 0) "interrupt" else "time limit"
      info <- sprintf("%s, %s at moment %d of %d (%s)", scheme, how, at[i], length(kinds),
                      kinds[at[i]])
      utils::assignInNamespace("wire_event", stop_at_moment(at[i], how), "quorvex")
      said <- character(0)
      got <- withCallingHandlers(
        tryCatch(within_a_minute(fit(data, cluster = cl)), interrupt = function(e) "interrupted",
                 error = function(e) conditionMessage(e)),
        message = function(m) {
          said <<- c(said, conditionMessage(m))
          invokeRestart("muffleMessage")
        })
      utils::assignInNamespace("wire_event", original, "quorvex")
      if (!inherits(got, "quorvex")) {
        stopped <- stopped + 1
        expect_identical(got, if (how == "interrupt") "interrupted" else "reached elapsed time limit",
                         info = info)
      }
      # Nothing said: nobody was cut off.
      expect_identical(said, character(0), info = info)
      expect_false(expect_in_step_or_cut(cl, small, want_small, info))
    }
    expect_gte(stopped, 15)
  }
})

test_that("a worker still at work a second after a stop is cut off and named, the others kept", {
  skip_on_os("windows")
  small <- cluster_data(n = 30)
  want <- pls2(small$X, small$Y, ncomp = 2, threads = 1, progress = FALSE)
  d <- cluster_data(n = 40)
  # Worker 2 takes three seconds over its first piece, and with `interrupt`
  # sends this session a SIGINT first: the stop lands while the fit waits
  # for the answers, and worker 2 is still at work when the way out has
  # waited its second.
  slow_worker <- function(cl, interrupt) {
    on_workers(cl[2], function(master, interrupt) {
      original <- get("native_models", asNamespace("quorvex"))
      utils::assignInNamespace("native_models", function(...) {
        if (interrupt) tools::pskill(master, tools::SIGINT)
        Sys.sleep(3)
        original(...)
      }, "quorvex")
      invisible()
    }, Sys.getpid(), interrupt)
  }
  for (interrupt in c(FALSE, TRUE)) {
    cl <- local_cluster(2)
    slow_worker(cl, interrupt)
    said <- character(0)
    started <- proc.time()[["elapsed"]]
    got <- withCallingHandlers(tryCatch({
      # (within_a_minute() would set a limit of its own in place of this one.)
      if (!interrupt) setTimeLimit(elapsed = 1.5, transient = TRUE)
      else setTimeLimit(elapsed = 60, transient = TRUE)
      pls2(d$X, d$Y, ncomp = 2, threads = 1, cluster = cl, progress = FALSE)
    }, error = function(e) conditionMessage(e), interrupt = function(e) "interrupted",
    finally = setTimeLimit()), message = function(m) {
      said <<- c(said, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
    if (interrupt && !identical(got, "interrupted"))
      skip("the SIGINT sent to this R process did not reach R")
    info <- if (interrupt) "interrupt" else "time limit"
    # The stop is said as itself.
    expect_identical(got, if (interrupt) "interrupted" else "reached elapsed time limit", info = info)
    expect_match(paste(said, collapse = ""),
                 "stopped, and worker 2 \\(localhost, pid [0-9]+\\) could not be brought back in step \\(when it was still at work .*restart the cluster",
                 info = info)
    expect_true(expect_in_step_or_cut(cl, small, want, info))
    # Worker 1 came back in step.
    expect_same_fit(pls2(small$X, small$Y, ncomp = 2, cluster = cl[1], progress = FALSE), want, info)
    expect_identical(parallel::clusterEvalQ(cl[1], 1 + 1), list(2), info = info)
  }
})

test_that("an answer to a call of the user's stopped before it came is thrown away", {
  skip_on_os("windows")
  d <- cluster_data(n = 20)
  want <- pls2(d$X, d$Y, ncomp = 1, threads = 1, progress = FALSE)
  cl <- local_cluster(2)
  # The worker interrupts this session, then answers a second later: the
  # answer arrives after the next fit has begun.
  got <- tryCatch(parallel::clusterCall(cl[1], function(master) {
    tools::pskill(master, tools::SIGINT)
    Sys.sleep(1)
    "the user's answer"
  }, Sys.getpid()), interrupt = function(e) "interrupted")
  if (!identical(got, "interrupted")) skip("the SIGINT sent to this R process did not reach R")
  expect_message(fit <- pls2(d$X, d$Y, ncomp = 1, cluster = cl, progress = FALSE),
                 "worker 1 \\(localhost\\) sent an answer no call of this fit asked for .*thrown away")
  expect_same_fit(fit, want)
  expect_identical(parallel::clusterEvalQ(cl, 1 + 1), list(2, 2))
  # Once already there when the fit begins.
  got <- tryCatch(parallel::clusterCall(cl[2], function(master) {
    tools::pskill(master, tools::SIGINT)
    Sys.sleep(0.2)
    "soon"
  }, Sys.getpid()), interrupt = function(e) "interrupted")
  # (A signal that comes late still lands here, not between two tests.)
  tryCatch(Sys.sleep(1), interrupt = function(e) got <<- "interrupted")
  if (identical(got, "interrupted"))
    expect_message(fit <- pls2(d$X, d$Y, ncomp = 1, cluster = cl, progress = FALSE),
                   "worker 2 \\(localhost\\) sent an answer no call of this fit asked for")
  expect_same_fit(fit, want)
  expect_identical(parallel::clusterEvalQ(cl, 1 + 1), list(2, 2))
})

test_that("a time limit at any point, the sending of a large X included, leaves the workers in step", {
  small <- cluster_data(n = 30)
  want <- pls2(small$X, small$Y, ncomp = 2, threads = 1, progress = FALSE)
  # Megabytes of X: sending it to the workers takes a while.
  big <- cluster_data(n = 1500, p = 400)
  big_holes <- cluster_holes(n = 600, p = 60)
  cl <- local_cluster(2)
  for (scheme in c("model", "fold", "missing cells")) {
    data <- if (scheme == "missing cells") big_holes else big
    for (limit in c(0.02, 0.1, 0.3, 0.8)) {
      info <- sprintf("%s, limit %g s", scheme, limit)
      said <- character(0)
      err <- withCallingHandlers(tryCatch({
        setTimeLimit(elapsed = limit, transient = TRUE)
        pls2(data$X, data$Y, ncomp = 3, threads = 1, cluster = cl, progress = FALSE,
             cv_prep = if (scheme == "fold") "fold" else "model",
             missing = if (scheme == "missing cells") "nipals" else "rows")
        NULL
      }, error = function(e) e, finally = setTimeLimit()), message = function(m) {
        said <<- c(said, conditionMessage(m))
        invokeRestart("muffleMessage")
      })
      if (is.null(err)) next
      expect_match(conditionMessage(err), "time limit", info = info)
      if (length(said) > 0) expect_match(paste(said, collapse = ""), cut_while_reading, info = info)
      if (expect_in_step_or_cut(cl, small, want, info)) {
        expect_true(length(said) > 0, info = info)
        cl <- local_cluster(2)
      }
    }
  }
})

test_that("a SIGINT from outside at any moment leaves the workers in step", {
  skip_on_os("windows")
  small <- cluster_data(n = 30)
  want <- pls2(small$X, small$Y, ncomp = 2, threads = 1, progress = FALSE)
  big <- cluster_data(n = 1500, p = 400)
  reached <- 0
  # The body runs in a function of its own, its clusters stopped as it
  # ends, inside a handler: a signal from the shell that R takes late
  # (after the fit it was sent to, or as the clusters stop) is taken here
  # rather than between two tests, where it would end the run.
  stops <- function() {
    cl <- local_cluster(2)
    for (wait in c(0.1, 0.4, 0.9)) {
      for (scheme in c("model", "fold")) {
        system(sprintf("sleep %g; kill -INT %d", wait, Sys.getpid()), wait = FALSE)
        said <- character(0)
        got <- withCallingHandlers(tryCatch({
          within_a_minute(pls2(big$X, big$Y, ncomp = 3, threads = 1, cluster = cl,
                               cv_prep = scheme, progress = FALSE))
          # One long sleep, which the signal cuts short.
          Sys.sleep(6)
          "finished"
        }, interrupt = function(e) "interrupted"), message = function(m) {
          said <<- c(said, conditionMessage(m))
          invokeRestart("muffleMessage")
        })
        reached <<- reached + (got == "interrupted")
        info <- sprintf("%s, %g s", scheme, wait)
        if (length(said) > 0) expect_match(paste(said, collapse = ""), cut_while_reading, info = info)
        if (expect_in_step_or_cut(cl, small, want, info)) {
          expect_true(length(said) > 0, info = info)
          cl <- local_cluster(2)
        }
      }
    }
  }
  tryCatch(stops(), interrupt = function(e) invisible())
  tryCatch({
    Sys.sleep(1)
    for (i in 1:32) quorvex:::host_check()
  }, interrupt = function(e) invisible())
  if (reached == 0) skip("no SIGINT sent to this R process reached R")
})

test_that("the jackknife and the permutation test refit on a cluster with the same results", {
  cl <- local_cluster(2)
  d <- cluster_data(n = 30)
  for (args in list(list(validation = "CV", segments = 7, scale = TRUE),
                    list(validation = "LOO", cv_prep = "fold"))) {
    fit <- withr::with_seed(3, do.call(pls2, c(list(d$X, d$Y, ncomp = 2, threads = 1,
                                                   progress = FALSE), args)))
    info <- paste(args, collapse = " ")
    expect_identical(jackknife(fit, ncomp = 2, threads = 1, cluster = cl),
                     jackknife(fit, ncomp = 2, threads = 1), info = info)
    perm <- function(...) withr::with_seed(5, permutation_test(fit, times = 2, ncomp = 2,
                                                               threads = 1, ...))
    got <- perm(cluster = cl)
    want <- perm()
    for (m in c("observed", "permuted", "p.value", "intercept", "slope"))
      expect_identical(got[[m]], want[[m]], info = paste(info, m))
  }
  expect_length(stored_on_workers(cl), 0)
  expect_identical(parallel::clusterEvalQ(cl, 1 + 1), list(2, 2))
})

test_that("cluster must be a cluster", {
  d <- cluster_data(n = 20)
  expect_error(pls2(d$X, d$Y, ncomp = 1, cluster = 3),
               "cluster must be a cluster from the parallel package")
  expect_error(pls2(d$X, d$Y, ncomp = 1, cluster = structure(list(), class = "cluster")),
               "cluster has no workers")
})

test_that("a connection check lets a time limit through rather than taking it for a dead worker", {
  or_else <- quorvex:::or_else
  expect_true(tryCatch(stop("cannot open the connection"), error = or_else(TRUE)))
  expect_false(tryCatch(stop("invalid connection"), error = or_else(FALSE)))
  # R's own time limit, as it strikes inside a check.
  err <- tryCatch(tryCatch({
    setTimeLimit(elapsed = 0.05, transient = TRUE)
    repeat sum(runif(10))
  }, error = or_else(TRUE)), error = function(e) e, finally = setTimeLimit())
  expect_s3_class(err, "error")
  expect_match(conditionMessage(err), "time limit")
})
