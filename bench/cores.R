#!/usr/bin/env Rscript
# The whole-model cross-validation (pls2's default) on every core against
# one thread, with the left-out models kept and without, for one or two
# installed libraries of quorvex (before and after a change), beside
# pls::plsr(..., method = "kernelpls", validation = "LOO"), in one run.
# Each library runs in an R process of its own, the libraries and kernelpls
# taking turns shape by shape and round by round.
#
#   bench/run-users.sh --script cores.R --before LIB [--after LIB]
#                      [--shapes reference,tall,wide,slow] [--threads 1,8,15]
#                      [--rounds 2] [--samples 3]
#
# Per library, shape, thread count and keep_models_mb (0: nothing kept; 64,
# the default, which keeps the models of every shape here), the best of
# --samples elapsed times of pls2(X, Y, ncomp, threads) within each round,
# then the best over the rounds.  Each process checks that every thread
# count and both settings give the same cross-validated predictions, bit
# for bit, and prints a digest of them so that two libraries can be
# compared too.

script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[[1]])) else getwd()
})
source(file.path(script_dir, "script_args.R"))
source(file.path(script_dir, "users_data.R"))
`%||%` <- function(a, b) if (is.null(a)) b else a

threads <- as.integer(strsplit(opt("threads", paste0("1,8,", parallel::detectCores())), ",",
                               fixed = TRUE)[[1]])
samples <- as.integer(opt("samples", "3"))
keeps <- c(0, 64)
child <- opt("child", "")

if (nzchar(child)) {
  suppressPackageStartupMessages(library(quorvex))
  d <- users_case(child)
  fit <- function(t, keep) {
    options(quorvex.keep_models_mb = keep)
    quorvex::pls2(d$X, d$Y, ncomp = d$ncomp, threads = t)
  }
  ref <- fit(1L, 0)
  digest <- sprintf("%a", sum(ref$cvpred) + sum(ref$PRESS))
  for (t in threads) for (k in keeps) {
    got <- fit(t, k)
    if (!identical(got$cvpred, ref$cvpred) || !identical(got$PRESS, ref$PRESS))
      cat(sprintf("note\t%s: %d threads, keep %g give other bits than one thread\n", child, t, k))
    if (k > 0 && is.null(got$cv_models))
      cat(sprintf("note\t%s: keep %g kept no models\n", child, k))
  }
  best <- list()
  for (s in seq_len(samples)) for (t in threads) for (k in keeps) {
    key <- paste(t, k)
    gc(FALSE)
    e <- system.time(fit(t, k))[["elapsed"]]
    best[[key]] <- min(best[[key]] %||% Inf, e)
  }
  for (t in threads) for (k in keeps)
    cat(sprintf("time\t%s\t%d\t%g\t%.4f\t%s\n", child, t, k, best[[paste(t, k)]], digest))
  quit(save = "no")
}

suppressPackageStartupMessages(library(pls))
libs <- c(before = opt("before", ""), after = opt("after", ""))
libs <- libs[nzchar(libs)]
if (!length(libs)) stop("give --before LIB (and --after LIB)", call. = FALSE)
rounds <- as.integer(opt("rounds", "2"))
shapes <- strsplit(opt("shapes", "reference,tall,wide,slow"), ",", fixed = TRUE)[[1]]
me <- file.path(script_dir, "cores.R")
many <- max(threads)

cat(sprintf("R %s, pls %s; %d cores seen; load before: %s\n", getRversion(),
            packageVersion("pls"), parallel::detectCores(),
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
cat(sprintf("BLAS: %s; OPENBLAS_NUM_THREADS=%s\n", extSoftVersion()[["BLAS"]],
            Sys.getenv("OPENBLAS_NUM_THREADS", "(unset)")))

run <- function(lib, shape) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(me, "--child", shape, "--threads", paste(threads, collapse = ","),
                   "--samples", samples),
                 stdout = TRUE, env = paste0("R_LIBS=", lib))
  for (l in grep("^note\t", out, value = TRUE)) cat(sub("^note\t", "  note: ", l), "\n")
  f <- do.call(rbind, strsplit(grep("^time\t", out, value = TRUE), "\t", fixed = TRUE))
  data.frame(shape = f[, 2], threads = as.integer(f[, 3]), keep = as.numeric(f[, 4]),
             secs = as.numeric(f[, 5]), digest = f[, 6])
}

rows <- list()
kern <- list()
for (r in seq_len(rounds)) for (s in shapes) {
  for (which in names(libs)) {
    got <- run(libs[[which]], s)
    got$which <- which
    rows[[length(rows) + 1L]] <- got
  }
  d <- users_case(s)
  X <- d$X
  Y <- d$Y
  e <- system.time(plsr(Y ~ X, ncomp = d$ncomp, method = "kernelpls",
                        validation = "LOO"))[["elapsed"]]
  kern[[s]] <- min(kern[[s]] %||% Inf, e)
}
cat(sprintf("load after: %s\n", paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
all <- do.call(rbind, rows)
best <- aggregate(secs ~ which + shape + threads + keep, data = all, FUN = min)
at <- function(w, s, t, k) best$secs[best$which == w & best$shape == s & best$threads == t &
                                     best$keep == k]
ms <- function(x) if (x >= 1) sprintf("%.2f s", x) else sprintf("%.1f ms", 1e3 * x)

for (which in names(libs)) {
  cat(sprintf("\n%s (%s)\n\n", which, libs[[which]]))
  cat(sprintf(paste("| shape | %s | %d / 1 thread | kernelpls LOO | kernelpls / %d threads |",
                    "kept / not kept (%d) |\n"),
              paste(sprintf("%d thr, kept", threads), collapse = " | "), many, many, many))
  cat(sprintf("|%s\n", strrep("---|", length(threads) + 5)))
  for (s in shapes) {
    kept <- vapply(threads, function(t) at(which, s, t, 64), 0)
    none <- at(which, s, many, 0)
    cat(sprintf("| %s | %s | %.2f | %s | %.2f | %.2f (%s) |\n", s,
                paste(vapply(kept, ms, ""), collapse = " | "), kept[1] / kept[length(kept)],
                ms(kern[[s]]), kern[[s]] / kept[length(kept)], kept[length(kept)] / none,
                ms(none)))
  }
}
if (length(libs) == 2) {
  cat("\n| shape | threads | keep MB | before | after | after / before | same bits |\n")
  cat("|---|---|---|---|---|---|---|\n")
  for (s in shapes) for (t in threads) for (k in keeps) {
    b <- at("before", s, t, k)
    a <- at("after", s, t, k)
    same <- length(unique(all$digest[all$shape == s])) == 1
    cat(sprintf("| %s | %d | %g | %s | %s | %.2f | %s |\n", s, t, k, ms(b), ms(a), a / b,
                if (same) "yes" else "NO"))
  }
}
cat(sprintf("\nEvery round (seconds): %s\n", paste(sprintf("%s %s %d/%g: %.3f", all$which,
    all$shape, all$threads, all$keep, all$secs), collapse = "; ")))
