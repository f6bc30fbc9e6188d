#!/usr/bin/env Rscript
# quorvex's pls2() against pls::plsr(..., method = "kernelpls",
# validation = "LOO") on data shaped like the users' (bench/users_data.R),
# in one R session.
#
#   Rscript bench/users.R [--shapes reference,tall,wide,slow] [--samples 3]
#                         [--threads all] [--csv FILE] [--any-blas-threads]
#
# Needs the quorvex package (in .libPaths() or R_LIBS) and pls; the wrapper
# bench/run-users.sh installs the package from the checkout, picks the BLAS
# and holds it to one thread.  Per shape, each time the median of --samples
# elapsed times:
#   pls2 (1)       pls2(X, Y, ncomp) on one thread
#   pls2 (N)       the same on --threads threads ("all": every core R sees)
#   kernelpls      plsr(Y ~ X, ncomp, method = "kernelpls", validation = "LOO")
# When pls2 has a cv_prep argument, both pls2 times are taken with
# cv_prep = "once" and with cv_prep = "fold" (each left-out fit centred on its
# remaining rows), and fold / once is reported.  The PRESS of N threads is
# checked against one thread's, bit for bit.
#
# Under OpenBLAS the script stops unless OPENBLAS_NUM_THREADS is 1 (OpenBLAS
# reads it when it loads, so it must be set before R starts), since the
# comparison is against pls on one BLAS thread; --any-blas-threads runs
# anyway and says so in the header.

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

shape_names <- strsplit(opt("shapes", "reference,tall,wide,slow"), ",", fixed = TRUE)[[1]]
known <- c("reference", "tall", "wide", "slow")
if (!length(shape_names) || any(!shape_names %in% known))
  stop("--shapes: unknown ", paste(setdiff(shape_names, known), collapse = ", "),
       "; choose from ", paste(known, collapse = ", "), call. = FALSE)
samples <- suppressWarnings(as.integer(opt("samples", "3")))
if (is.na(samples) || samples < 1)
  stop("--samples must be a positive integer, got '", opt("samples", ""), "'", call. = FALSE)
threads_arg <- opt("threads", "all")
many <- if (identical(threads_arg, "all")) parallel::detectCores() else
  suppressWarnings(as.integer(threads_arg))
if (length(many) != 1 || is.na(many) || many < 1)
  stop("--threads: give a whole number of 1 or more, or all; got '", threads_arg, "'",
       call. = FALSE)
csv_out <- opt("csv", "")

# ---- the BLAS --------------------------------------------------------------

blas_path <- extSoftVersion()[["BLAS"]]
blas_info <- sessionInfo()$BLAS
openblas <- grepl("openblas", paste(blas_path, blas_info), ignore.case = TRUE)
blas_threads <- Sys.getenv("OPENBLAS_NUM_THREADS", "(unset)")
if (openblas && blas_threads != "1" && !"--any-blas-threads" %in% args)
  stop("R runs with OpenBLAS (", blas_path, ") and OPENBLAS_NUM_THREADS is ", blas_threads,
       ": start R with OPENBLAS_NUM_THREADS=1 (bench/run-users.sh does), or give ",
       "--any-blas-threads", call. = FALSE)

has_cv_prep <- "cv_prep" %in% names(formals(quorvex:::pls2.default))
preps <- if (has_cv_prep) c("once", "fold") else "once"

cat(sprintf("R %s, pls %s, quorvex %s; %d sample(s) per time; %d cores seen\n",
            getRversion(), packageVersion("pls"), packageVersion("quorvex"), samples,
            parallel::detectCores()))
cat(sprintf("BLAS: %s (sessionInfo: %s); LAPACK: %s; OPENBLAS_NUM_THREADS=%s%s\n",
            blas_path, blas_info, La_library(), blas_threads,
            if (openblas && blas_threads != "1") "  ** pls may use several BLAS threads **" else ""))
cat(if (has_cv_prep) "pls2 has cv_prep: timing \"once\" and \"fold\"\n"
    else "pls2 has no cv_prep argument: one preparation only (the fold columns stay empty)\n")

# ---- timing ----------------------------------------------------------------

timed <- function(f) {
  t <- numeric(samples)
  for (s in seq_len(samples)) {
    gc(FALSE)
    t[s] <- system.time(f())[["elapsed"]]
  }
  stats::median(t)
}

fit_pls2 <- function(d, threads, prep) {
  if (has_cv_prep) quorvex::pls2(d$X, d$Y, ncomp = d$ncomp, threads = threads, cv_prep = prep)
  else quorvex::pls2(d$X, d$Y, ncomp = d$ncomp, threads = threads)
}
fit_pls2 <- compiler::cmpfun(fit_pls2)

fmt_time <- function(s) if (is.na(s)) "-" else if (s >= 1) sprintf("%.2f s", s) else sprintf("%.1f ms", 1e3 * s)
fmt_ratio <- function(r) if (is.na(r)) "-" else if (r >= 100) sprintf("%.0f", r) else sprintf("%.2f", r)

rows <- list()
for (name in shape_names) {
  d <- users_case(name)
  X <- d$X; Y <- d$Y
  label <- sprintf("%s %dx%dx%d, ncomp %d", name, nrow(X), ncol(X), ncol(Y), d$ncomp)
  cat("timing", label, "...\n")
  tm <- list()
  for (prep in preps) {
    one <- fit_pls2(d, 1L, prep)$PRESS
    if (!identical(fit_pls2(d, many, prep)$PRESS, one))
      cat(sprintf("  note: %d threads give other PRESS bits than one (%s)\n", many, prep))
    tm[[paste0(prep, "_1")]] <- timed(function() fit_pls2(d, 1L, prep))
    tm[[paste0(prep, "_N")]] <- timed(function() fit_pls2(d, many, prep))
  }
  tm$kernelpls <- timed(function()
    plsr(Y ~ X, ncomp = d$ncomp, method = "kernelpls", validation = "LOO"))
  get <- function(k) if (is.null(tm[[k]])) NA_real_ else tm[[k]]
  r <- data.frame(shape = name, n = nrow(X), p = ncol(X), q = ncol(Y), ncomp = d$ncomp,
                  pls2_1 = get("once_1"), pls2_N = get("once_N"), threads = many,
                  kernelpls = get("kernelpls"),
                  fold_1 = get("fold_1"), fold_N = get("fold_N"))
  r$speedup <- r$pls2_1 / r$pls2_N
  r$kernel_over_1 <- r$kernelpls / r$pls2_1
  r$kernel_over_N <- r$kernelpls / r$pls2_N
  r$fold_over_once_1 <- r$fold_1 / r$pls2_1
  r$fold_over_once_N <- r$fold_N / r$pls2_N
  rows[[name]] <- r
  cat(sprintf("  pls2 %s (1 thread), %s (%d), kernelpls LOO %s: kernelpls / pls2 %s and %s\n",
              fmt_time(r$pls2_1), fmt_time(r$pls2_N), many, fmt_time(r$kernelpls),
              fmt_ratio(r$kernel_over_1), fmt_ratio(r$kernel_over_N)))
}
res <- do.call(rbind, rows)

cat(sprintf(paste0("\n| shape | pls2, 1 thread | pls2, %d threads | %d threads / 1 | kernelpls LOO |",
                   " kernelpls / pls2 (1) | kernelpls / pls2 (%d) | fold / once (1) | fold / once (%d) |\n"),
            many, many, many, many))
cat("|---|---|---|---|---|---|---|---|---|\n")
for (k in seq_len(nrow(res))) with(res[k, ], cat(sprintf(
  "| %s %d x %d x %d, %d | %s | %s | %s | %s | %s | %s | %s | %s |\n",
  shape, n, p, q, ncomp, fmt_time(pls2_1), fmt_time(pls2_N), fmt_ratio(speedup),
  fmt_time(kernelpls), fmt_ratio(kernel_over_1), fmt_ratio(kernel_over_N),
  fmt_ratio(fold_over_once_1), fmt_ratio(fold_over_once_N))))

if (nzchar(csv_out)) {
  utils::write.csv(res, csv_out, row.names = FALSE)
  cat(sprintf("\nresults written to %s\n", csv_out))
}
