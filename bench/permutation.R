#!/usr/bin/env Rscript
# permutation_test() against as many leave-one-out fits of pls's kernelpls
# in one R session, on the same generated data and the same permutations:
#
#   Rscript bench/permutation.R [--shape 500x200x4x5] [--times 100] [--threads 1,4]
#
# The shape is n x p x q x ncomp.  For each thread count, permutation_test
# refits the model `times` times (leave-one-out over all n rows, ncomp
# components); pls::plsr(Y[perm, ] ~ X, ncomp, method = "kernelpls",
# validation = "LOO") runs once per permutation.  Needs quorvex installed
# (in .libPaths() or R_LIBS; bench/run-r-vs-pls.sh shows how) and pls.
# Prints both times (elapsed seconds, one run each) and the ratio
# kernelpls / permutation_test.  At 500 x 200 x 4 / 5 the kernelpls loop
# alone takes about 5 minutes.

suppressPackageStartupMessages({
  library(quorvex)
  library(pls)
})
script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[[1]])) else getwd()
})
source(file.path(script_dir, "script_args.R"))
source(file.path(script_dir, "bench-data.R"))

shape <- suppressWarnings(as.integer(strsplit(opt("shape", "500x200x4x5"), "x", fixed = TRUE)[[1]]))
if (length(shape) != 4 || anyNA(shape) || any(shape < 1) || shape[4] > min(shape[1] - 1, shape[2]))
  stop("--shape: give n x p x q x ncomp with 1 <= ncomp <= min(n - 1, p)", call. = FALSE)
times <- suppressWarnings(as.integer(opt("times", "100")))
if (is.na(times) || times < 1) stop("--times must be a whole number of 1 or more", call. = FALSE)
threads <- suppressWarnings(as.integer(strsplit(opt("threads", "1"), ",", fixed = TRUE)[[1]]))
if (anyNA(threads) || any(threads < 1)) stop("--threads: give whole numbers of 1 or more", call. = FALSE)

n <- shape[1]; p <- shape[2]; q <- shape[3]; ncomp <- shape[4]
d <- make_data(n, p, q)
X <- d$X; Y <- d$Y
cat(sprintf("R %s, pls %s, quorvex %s, BLAS %s\n", getRversion(), packageVersion("pls"),
            packageVersion("quorvex"), extSoftVersion()[["BLAS"]]))
cat(sprintf("%d x %d x %d, ncomp %d, %d permutations\n", n, p, q, ncomp, times))

fit <- pls2(X, Y, ncomp = ncomp)
quorvex_time <- numeric(0)
for (t in threads) {
  set.seed(1)
  invisible(gc(FALSE))
  el <- system.time(pt <- permutation_test(fit, times = times, ncomp = ncomp, threads = t))[["elapsed"]]
  quorvex_time[as.character(t)] <- el
  cat(sprintf("  permutation_test, %d thread%s: %.2f s (p-values R2Y %.3f, Q2 %.3f)\n", t,
              if (t == 1) "" else "s", el, pt$p.value[["R2Y"]], pt$p.value[["Q2"]]))
}

# The same permutations for kernelpls.
invisible(gc(FALSE))
kernel_time <- system.time(for (k in seq_len(times)) {
  Yk <- Y[pt$permutations[, k], , drop = FALSE]
  plsr(Yk ~ X, ncomp = ncomp, method = "kernelpls", validation = "LOO")
})[["elapsed"]]
cat(sprintf("  %d kernelpls LOO fits: %.2f s\n\n", times, kernel_time))

cat("| shape (n x p x q, ncomp) | permutations | threads | permutation_test | kernelpls LOO x times | kernelpls / permutation_test |\n")
cat("|---|---|---|---|---|---|\n")
for (t in names(quorvex_time))
  cat(sprintf("| %d x %d x %d, %d | %d | %s | %.2f s | %.2f s | %.2f |\n", n, p, q, ncomp, times, t,
              quorvex_time[[t]], kernel_time, kernel_time / quorvex_time[[t]]))
