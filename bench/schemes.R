#!/usr/bin/env Rscript
# The cross-validation schemes of pls2() against one another and against
# pls::plsr(..., method = "kernelpls", validation = "LOO"), the same
# quantity as pls2's default (each left-out fit the whole model), on the
# users' shapes (bench/users_data.R), in one R session.  "smooth" is the
# 1000 x 500 x 3 set of bench/r-vs-pls.R (bench-data.R), whose fits converge
# in a few passes; "random" the same size with random loadings, whose fits
# need ten times as many.
#
#   bench/run-users.sh --script schemes.R [--shapes reference,tall,wide,slow,random,smooth]
#                      [--samples 3] [--threads all]
#
# Per shape, the best of --samples elapsed times (the jobs in turn) of
#   model (1), model (N)    cv_prep = "model" on one thread and on --threads
#   fold (1), fold (N)      cv_prep = "fold", the per-component scheme
#   bar (N)                 cv_prep = "model" with progress = TRUE
#   fold bar (N)            cv_prep = "fold" with progress = TRUE
#   kernelpls               plsr(Y ~ X, ncomp, method = "kernelpls", validation = "LOO")
# and the ratios model / fold, kernelpls / model, bar / model, fold bar / fold.  The
# predictions of N threads are checked against one thread's, bit for bit.

suppressPackageStartupMessages({
  library(quorvex)
  library(pls)
})
script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[[1]])) else getwd()
})
source(file.path(script_dir, "script_args.R"))
source(file.path(script_dir, "users_data.R"))
source(file.path(script_dir, "bench-data.R"))
shape_case <- function(name)
  if (identical(name, "smooth")) c(make_data(1000, 500, 3), ncomp = 3L) else users_case(name)

shape_names <- strsplit(opt("shapes", "reference,tall,wide,slow"), ",", fixed = TRUE)[[1]]
samples <- as.integer(opt("samples", "3"))
threads_arg <- opt("threads", "all")
many <- if (identical(threads_arg, "all")) parallel::detectCores() else as.integer(threads_arg)
options(cli.progress_show_after = 0)

cat(sprintf("R %s, pls %s, quorvex %s; %d sample(s) per time; %d cores seen\n",
            getRversion(), packageVersion("pls"), packageVersion("quorvex"), samples,
            parallel::detectCores()))
cat(sprintf("BLAS: %s; OPENBLAS_NUM_THREADS=%s\n", extSoftVersion()[["BLAS"]],
            Sys.getenv("OPENBLAS_NUM_THREADS", "(unset)")))

# The best of --samples elapsed times of each job, the jobs taking turns in
# every round so that their ratios are measured under the same load.
timed_in_turn <- function(jobs) {
  best <- stats::setNames(rep(Inf, length(jobs)), names(jobs))
  for (s in seq_len(samples))
    for (k in names(jobs)) {
      gc(FALSE)
      best[[k]] <- min(best[[k]], system.time(suppressWarnings(jobs[[k]]()))[["elapsed"]])
    }
  best
}
fit <- function(d, threads, prep, progress = FALSE)
  quorvex::pls2(d$X, d$Y, ncomp = d$ncomp, threads = threads, cv_prep = prep,
                progress = progress)

fmt <- function(s) if (s >= 1) sprintf("%.2f s", s) else sprintf("%.1f ms", 1e3 * s)
cat(sprintf("\n| shape | model (1) | model (%d) | fold (1) | fold (%d) | bar (%d) | fold bar (%d) | kernelpls | model / fold (1) | model / fold (%d) | kernelpls / model (1) | kernelpls / model (%d) | bar / model (%d) | fold bar / fold (%d) |\n",
            many, many, many, many, many, many, many, many))
cat("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n")
for (name in shape_names) {
  d <- shape_case(name)
  first <- suppressWarnings(fit(d, 1L, "model"))
  one <- first$cvpred
  if (!identical(suppressWarnings(fit(d, many, "model"))$cvpred, one))
    cat(sprintf("  note: %d threads give other bits than one (%s)\n", many, name))
  t <- timed_in_turn(list(
    model_1 = function() fit(d, 1L, "model"),
    fold_1 = function() fit(d, 1L, "fold"),
    model_N = function() fit(d, many, "model"),
    fold_N = function() fit(d, many, "fold"),
    bar_N = function() fit(d, many, "model", progress = TRUE),
    fold_bar_N = function() fit(d, many, "fold", progress = TRUE),
    kernelpls = function()
      plsr(d$Y ~ d$X, ncomp = d$ncomp, method = "kernelpls", validation = "LOO")))
  cat(sprintf("| %s %d x %d x %d, %d | %s | %s | %s | %s | %s | %s | %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n",
              name, nrow(d$X), ncol(d$X), ncol(d$Y), d$ncomp, fmt(t[["model_1"]]),
              fmt(t[["model_N"]]), fmt(t[["fold_1"]]), fmt(t[["fold_N"]]), fmt(t[["bar_N"]]),
              fmt(t[["fold_bar_N"]]), fmt(t[["kernelpls"]]), t[["model_1"]] / t[["fold_1"]],
              t[["model_N"]] / t[["fold_N"]], t[["kernelpls"]] / t[["model_1"]],
              t[["kernelpls"]] / t[["model_N"]], t[["bar_N"]] / t[["model_N"]],
              t[["fold_bar_N"]] / t[["fold_N"]]))
  # How fast the data converge: the passes of the left-out models, per component.
  cat(sprintf("  %s: NIPALS passes of the left-out models by component, median (max): %s\n", name,
              paste(sprintf("%g (%d)", apply(first$passes$cv, 2, stats::median),
                            apply(first$passes$cv, 2, max)), collapse = ", ")))
}
