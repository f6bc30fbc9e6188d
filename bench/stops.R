#!/usr/bin/env Rscript
# What a stop costs: how late control comes back after a time limit or a
# SIGINT, and the state it leaves, on this machine's threads, on a local
# PSOCK cluster of 2 workers and under future::plan(multisession, workers = 2).
#
#   R_LIBS=LIB Rscript bench/stops.R [--n 3000] [--p 150]
#
# On the cluster and under the plan, after every stop: the next fit on the
# same cluster (or plan) against the fit on one thread, bit for bit, and
# clusterEvalQ(cl, 1 + 1); a cut-off worker or an error is counted as such.
# Stops: 5 time limits at 0.2 to 1.5 s into a several-second fit and 20
# spread over a 2 s fit, on a cluster of parallel::makePSOCKcluster() (its
# workers' sockets with Nagle's rule) and on one whose workers' sockets
# send at once (options(socketOptions = "no-delay") on the workers, as
# parallelly::makeClusterPSOCK() makes them).  (SIGINTs are left to the
# tests: one sent from outside does not always reach an R without a
# terminal.)
suppressPackageStartupMessages(library(quorvex))
here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f)) else "bench"
})
source(file.path(here, "script_args.R"))
n <- as.integer(opt("n", "3000"))
p <- as.integer(opt("p", "150"))
now <- function() proc.time()[["elapsed"]]

set.seed(20)
X <- matrix(rnorm(n * p), n)
Y <- X[, 1:5] %*% matrix(rnorm(15), 5) + matrix(rnorm(n * 3), n)
small <- list(X = X[1:40, 1:8], Y = Y[1:40, ])
want <- pls2(small$X, small$Y, ncomp = 2, threads = 1, progress = FALSE)
same <- function(a, b) identical(a$PRESS, b$PRESS) && identical(a$W, b$W) &&
  identical(a$cvpred, b$cvpred)

nodelay <- FALSE
make_cluster <- function() {
  cl <- if (nodelay)
    parallel::makePSOCKcluster(2, rscript_args = c("-e", shQuote("options(socketOptions = 'no-delay')")))
  else parallel::makePSOCKcluster(2)
  invisible(parallel::clusterCall(cl, function(p) .libPaths(p), .libPaths()))
  invisible(parallel::clusterEvalQ(cl, loadNamespace("quorvex")))
  cl
}
cl <- make_cluster()

# One fit stopped by `how` ("limit" or "sigint") at `at` seconds: how late
# control came back, and what the stop said.
stopped_fit <- function(at, how, fit) {
  said <- character(0)
  if (how == "sigint") system(sprintf("sleep %g; kill -INT %d", at, Sys.getpid()), wait = FALSE)
  started <- now()
  got <- withCallingHandlers(tryCatch({
    if (how == "limit") setTimeLimit(elapsed = at, transient = TRUE)
    fit()
    if (how == "sigint") Sys.sleep(at + 1)
    "finished"
  }, error = function(e) conditionMessage(e), interrupt = function(e) "interrupt",
  finally = setTimeLimit()), message = function(m) {
    said <<- c(said, conditionMessage(m))
    invokeRestart("muffleMessage")
  })
  list(late = now() - started - at, got = got, said = paste(said, collapse = " "))
}

# The state after a stop: "in step" (the next fit gives the bits and the
# user's own call its answer), "cut off", or what failed.
state_cluster <- function() {
  got <- tryCatch(pls2(small$X, small$Y, ncomp = 2, cluster = cl, progress = FALSE),
                  error = function(e) e)
  own <- tryCatch(parallel::clusterEvalQ(cl, 1 + 1), error = function(e) e)
  if (inherits(got, "error"))
    return(if (grepl("cut off|restart the cluster", conditionMessage(got))) "cut off"
           else paste("error:", conditionMessage(got)))
  if (!same(got, want)) return("different bits")
  if (!identical(own, list(2, 2))) return("own call wrong")
  "in step"
}
state_plan <- function() {
  got <- tryCatch(pls2(small$X, small$Y, ncomp = 2, cluster = "future", progress = FALSE),
                  error = function(e) e)
  if (inherits(got, "error")) return(paste("error:", conditionMessage(got)))
  if (!same(got, want)) "different bits" else "in step"
}

rows <- list()
run <- function(where, how, times, fit, state, renew = function() NULL) {
  for (at in times) {
    s <- stopped_fit(at, how, fit)
    st <- if (s$got == "finished") "finished" else state()
    if (st == "cut off") renew()
    rows[[length(rows) + 1L]] <<- data.frame(where = where, how = how, at = at,
                                             late = round(s$late, 3), stop = s$got, state = st,
                                             said = s$said)
  }
}
renew_cluster <- function() {
  for (i in seq_along(cl)) try(parallel::stopCluster(cl[i]), silent = TRUE)
  cl <<- make_cluster()
}

fit_threads <- function() pls2(X, Y, ncomp = 4, threads = 2, progress = FALSE)
fit_cluster <- function() pls2(X, Y, ncomp = 4, threads = 1, cluster = cl, progress = FALSE)
fit_future <- function() pls2(X, Y, ncomp = 4, threads = 1, cluster = "future", progress = FALSE)
took <- c(threads = system.time(fit_threads())[["elapsed"]],
          cluster = system.time(fit_cluster())[["elapsed"]])
cat(sprintf("data %d x %d x 3, ncomp 4, leave-one-out models: %.2f s on 2 threads, %.2f s on the cluster\n",
            n, p, took[["threads"]], took[["cluster"]]))

five <- c(0.2, 0.5, 0.8, 1.1, 1.5)
twenty <- round(seq(0.1, 1.9, length.out = 20), 2)
run("threads", "limit", five, fit_threads, function() "in step")
run("cluster", "limit", five, fit_cluster, state_cluster, renew_cluster)
run("cluster", "limit", twenty, fit_cluster, state_cluster, renew_cluster)
for (i in seq_along(cl)) try(parallel::stopCluster(cl[i]), silent = TRUE)
nodelay <- TRUE
cl <- make_cluster()
run("cluster no-delay", "limit", five, fit_cluster, state_cluster, renew_cluster)
run("cluster no-delay", "limit", twenty, fit_cluster, state_cluster, renew_cluster)
if (requireNamespace("future", quietly = TRUE)) {
  old <- future::plan(future::multisession, workers = 2)
  took[["future"]] <- system.time(fit_future())[["elapsed"]]
  cat(sprintf("under multisession: %.2f s\n", took[["future"]]))
  run("multisession", "limit", twenty, fit_future, state_plan)
  future::plan(old)
}
for (i in seq_along(cl)) try(parallel::stopCluster(cl[i]), silent = TRUE)

out <- do.call(rbind, rows)
print(out[, c("where", "how", "at", "late", "stop", "state")], row.names = FALSE)
cut <- out[out$state == "cut off", ]
if (nrow(cut) > 0) {
  cat("\nWhy the workers cut off were:\n")
  print(table(sub(".*could not be brought back in step \\(([^)]*)\\).*", "\\1", cut$said)))
}
cat("\nSummary (late: seconds from the limit, or from the signal's sending, to control back)\n")
for (key in unique(paste(out$where, out$how))) {
  r <- out[paste(out$where, out$how) == key & out$stop != "finished", ]
  cat(sprintf("%-20s stops %2d  in step %2d  cut off %2d  other %2d  late median %.3f max %.3f\n",
              key, nrow(r), sum(r$state == "in step"), sum(r$state == "cut off"),
              sum(!(r$state %in% c("in step", "cut off"))), stats::median(r$late), max(r$late)))
}
