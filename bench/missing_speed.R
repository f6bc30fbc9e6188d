#!/usr/bin/env Rscript
# pls2() with missing cells (missing = "nipals") against the same fit on
# complete data: the whole-model leave-one-out (the default) on gasoline
# (pls, 60 x 401 x 1, 5 components) and the users' shapes of users_data.R
# (tall 4000 x 100 x 3, 3; wide 60 x 5000 x 2, 5; slow 500 x 200 x 4, 5),
# 5 % of the X cells removed at random (seed 1), on one thread and on all.
# Complete and missing alternate, best of --samples elapsed times each; the
# fit on all rows alone (validation = "none") and RMSECV of gasoline beside.
#
#   bench/run-users.sh --script missing_speed.R [--samples 3] [--shapes gasoline,tall]
#                      [--threads 1,15]
# (OpenBLAS on one thread; or R_LIBS=LIB Rscript bench/missing_speed.R).
library(quorvex)
here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f)) else "bench"
})
source(file.path(here, "users_data.R"))
source(file.path(here, "script_args.R"))
samples <- as.integer(opt("samples", "3"))
shapes <- strsplit(opt("shapes", "gasoline,tall,wide,slow"), ",")[[1]]
threads <- as.integer(strsplit(opt("threads", "1,15"), ",")[[1]])

data_of <- function(name) {
  if (name == "gasoline") {
    data(gasoline, package = "pls", envir = environment())
    return(list(X = unclass(gasoline$NIR), Y = gasoline$octane, ncomp = 5L))
  }
  users_case(name)
}
holed <- function(X) {
  set.seed(1)
  X[sample.int(length(X), round(0.05 * length(X)))] <- NA
  X
}
best <- function(f) {
  t <- numeric(0)
  function() {
    e <- system.time(r <- f())[["elapsed"]]
    t <<- c(t, e)
    invisible(r)
  }
}
cat(sprintf("| shape | threads | complete | 5 %% missing | ratio |\n|---|---|---|---|---|\n"))
for (name in shapes) {
  d <- data_of(name)
  Xm <- holed(d$X)
  for (th in threads) {
    tc <- tm <- numeric(0)
    for (k in seq_len(samples)) {
      tc <- c(tc, system.time(pls2(d$X, d$Y, ncomp = d$ncomp, threads = th,
                                   progress = FALSE))[["elapsed"]])
      tm <- c(tm, system.time(pls2(Xm, d$Y, ncomp = d$ncomp, missing = "nipals",
                                   threads = th, progress = FALSE))[["elapsed"]])
    }
    cat(sprintf("| %s %d x %d x %d, %d | %d | %.3f s | %.3f s | %.2f |\n", name, nrow(d$X),
                ncol(d$X), NCOL(d$Y), d$ncomp, th, min(tc), min(tm), min(tm) / min(tc)))
  }
  if (name == "gasoline") {
    a <- min(replicate(samples, system.time(pls2(d$X, d$Y, ncomp = 5, validation = "none"))[["elapsed"]]))
    b <- min(replicate(samples, system.time(pls2(Xm, d$Y, ncomp = 5, missing = "nipals",
                                                 validation = "none"))[["elapsed"]]))
    fit_line <- sprintf("gasoline, the fit on all rows only: complete %.4f s, 5%% missing %.4f s", a, b)
    f0 <- pls2(d$X, d$Y, ncomp = 5, progress = FALSE)
    f1 <- pls2(Xm, d$Y, ncomp = 5, missing = "nipals", progress = FALSE)
    rmsecv <- c(paste("gasoline RMSECV, 0..5 components, complete:  ", paste(format(f0$RMSECV, digits = 3), collapse = " ")),
                paste("gasoline RMSECV, 0..5 components, 5% missing:", paste(format(f1$RMSECV, digits = 3), collapse = " ")))
  }
}
if (exists("fit_line")) cat("\n", fit_line, "\n", rmsecv[1], "\n", rmsecv[2], "\n", sep = "")
