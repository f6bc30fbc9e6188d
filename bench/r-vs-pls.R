#!/usr/bin/env Rscript
# quorvex against R's pls package in one R session, on the same generated
# data: fit ncomp PLS2 components with leave-one-out PRESS.
#
#   Rscript bench/r-vs-pls.R [--shapes 200x100x4x5,500x200x4x5,1000x500x3x3]
#                            [--samples 3] [--tools quorvex,C,kernelpls,oscorespls]
#                            [--threads 2,4,8,all]
#
# A shape is n x p x q x ncomp.  Needs the quorvex package installed (in
# .libPaths() or R_LIBS; bench/run-r-vs-pls.sh installs it into a temporary
# library) and pls.  Tools:
#   quorvex     quorvex::pls2_loo(X, Y, ncomp): centring, argument checks, .C
#   C           .C("boucle", ..., PACKAGE = "quorvex") on data centred beforehand
#   kernelpls   pls::plsr(Y ~ X, ncomp, method = "kernelpls", validation = "LOO")
#   oscorespls  the same with method = "oscorespls"
# --threads also times pls2_loo(..., threads = t) for each t ("all" is every
# core R sees) and checks that its PRESS is the same bits as on one thread.
# Each time is the median of --samples runs (elapsed seconds).  The ratios
# are pls time / quorvex time.  The pls fits at 1000 x 500 take a while:
# choose the shapes with --shapes.

suppressPackageStartupMessages({
  library(quorvex)
  library(pls)
})

script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[[1]])) else getwd()
})
source(file.path(script_dir, "script_args.R"))
shapes_arg <- opt("shapes", "200x100x4x5,500x200x4x5,1000x500x3x3")
samples <- as.integer(opt("samples", "3"))
tools <- strsplit(opt("tools", "quorvex,C,kernelpls,oscorespls"), ",")[[1]]
known <- c("quorvex", "C", "kernelpls", "oscorespls")
if (any(!tools %in% known))
  stop("--tools: unknown ", paste(setdiff(tools, known), collapse = ", "),
       "; choose from ", paste(known, collapse = ", "), call. = FALSE)
threads_arg <- opt("threads", "")
thread_counts <- if (nzchar(threads_arg)) {
  v <- strsplit(threads_arg, ",", fixed = TRUE)[[1]]
  v[v == "all"] <- parallel::detectCores()
  v <- suppressWarnings(as.integer(v))
  if (anyNA(v) || any(v < 1)) stop("--threads: give whole numbers of 1 or more, or all", call. = FALSE)
  unique(v)
} else integer(0)
if (is.na(samples) || samples < 1)
  stop("--samples must be a positive integer, got '", opt("samples", ""), "'", call. = FALSE)

parse_shape <- function(s) {
  v <- suppressWarnings(as.integer(strsplit(s, "x", fixed = TRUE)[[1]]))
  if (length(v) != 4 || anyNA(v) || any(v < 1) || v[1] < 2 || v[4] > min(v[1] - 1, v[2]))
    stop("--shapes: '", s, "' is not n x p x q x ncomp with n >= 2, ",
         "1 <= ncomp <= min(n - 1, p)", call. = FALSE)
  stats::setNames(as.list(v), c("n", "p", "q", "ncomp"))
}
shapes <- lapply(strsplit(shapes_arg, ",", fixed = TRUE)[[1]], parse_shape)

# The generated data, shared with bench/permutation.R.
source(file.path(script_dir, "bench-data.R"))

# The bare routine on centred data, as a thin wrapper would call it.
boucle_C <- function(Xc, Yc, ncomp) {
  n <- nrow(Xc); p <- ncol(Xc); q <- ncol(Yc)
  .C("boucle", X = Xc, Y = Yc, n = n, p = p, q = q, ncomp = as.integer(ncomp),
     wold = double(p), unused = double(0), dw = double(p),
     wcv = double(p), woldcv = double(p), dwcv = double(p),
     tcv = double(n - 1L), ucv = double(n - 1L), ccv = double(q), yhcv = double(q),
     E = double(n * q), RSS = c(colSums(Yc * Yc), double(q * ncomp)),
     C = double(q * ncomp), PRESS = double(q * ncomp), Q2 = double(q * ncomp),
     P = double(p * ncomp), W = double(p * ncomp), T = double(n * ncomp),
     U = double(n * ncomp), PACKAGE = "quorvex")$PRESS
}
# Compiled now, as the package's functions are at install, so that the JIT
# does not compile it inside the first timing.
boucle_C <- compiler::cmpfun(boucle_C)

timed <- function(f) {
  t <- numeric(samples)
  for (s in seq_len(samples)) {
    gc(FALSE)
    t[s] <- system.time(f())[["elapsed"]]
  }
  stats::median(t)
}

fmt_time <- function(s) if (is.na(s)) "-" else if (s >= 1) sprintf("%.2f s", s) else sprintf("%.1f ms", 1e3 * s)
fmt_ratio <- function(r) if (is.na(r)) "-" else sprintf("%.1f", r)

cat(sprintf("R %s, pls %s, quorvex %s; %d sample(s) per time\n",
            getRversion(), packageVersion("pls"), packageVersion("quorvex"), samples))
rows <- list()
threaded <- list()
for (sh in shapes) {
  d <- make_data(sh$n, sh$p, sh$q)
  X <- d$X; Y <- d$Y; ncomp <- sh$ncomp
  Xc <- sweep(X, 2, colMeans(X)); Yc <- sweep(Y, 2, colMeans(Y))
  label <- sprintf("%dx%dx%d, ncomp %d", sh$n, sh$p, sh$q, ncomp)
  cat("timing", label, "...\n")
  tm <- c(quorvex = NA, C = NA, kernelpls = NA, oscorespls = NA)
  if ("quorvex" %in% tools) tm["quorvex"] <- timed(function() quorvex::pls2_loo(X, Y, ncomp))
  if ("C" %in% tools) tm["C"] <- timed(function() boucle_C(Xc, Yc, ncomp))
  if (all(c("quorvex", "C") %in% tools) &&
      !identical(as.vector(quorvex::pls2_loo(X, Y, ncomp)$PRESS), boucle_C(Xc, Yc, ncomp)))
    cat("  note: pls2_loo and the bare .C call give different PRESS bits\n")
  for (m in intersect(c("kernelpls", "oscorespls"), tools)) {
    # oscorespls stops its NIPALS loop after 100 passes (tolerance 1.5e-8)
    # and warns; quorvex goes on to 3001 passes (1e-12).  Count the warnings.
    warned <- character(0)
    tm[m] <- timed(function() withCallingHandlers(
      plsr(Y ~ X, ncomp = ncomp, method = m, validation = "LOO"),
      warning = function(w) {
        warned <<- c(warned, trimws(conditionMessage(w)))
        invokeRestart("muffleWarning")
      }))
    if (length(warned))
      for (msg in unique(warned))
        cat(sprintf("  %s warned %d times over %d run(s): %s\n", m, sum(warned == msg),
                    samples, msg))
  }
  base <- if (!is.na(tm["quorvex"])) tm[["quorvex"]] else tm[["C"]]
  rows[[label]] <- tm
  if (length(thread_counts)) {
    one <- quorvex::pls2_loo(X, Y, ncomp)$PRESS
    th <- list()
    for (t in thread_counts) {
      th[[as.character(t)]] <- timed(function() quorvex::pls2_loo(X, Y, ncomp, threads = t))
      if (!identical(quorvex::pls2_loo(X, Y, ncomp, threads = t)$PRESS, one))
        cat(sprintf("  note: %d threads give other PRESS bits than one\n", t))
    }
    threaded[[label]] <- list(times = unlist(th), one = base, pls = tm)
  }
  cat(sprintf("  quorvex %s, .C %s, kernelpls %s (%s x), oscorespls %s (%s x)\n",
              fmt_time(tm["quorvex"]), fmt_time(tm["C"]),
              fmt_time(tm["kernelpls"]), fmt_ratio(tm["kernelpls"] / base),
              fmt_time(tm["oscorespls"]), fmt_ratio(tm["oscorespls"] / base)))
}

cat("\n| shape (n x p x q, ncomp) | pls2_loo | .C boucle | kernelpls LOO | oscorespls LOO | kernelpls / pls2_loo | oscorespls / pls2_loo |\n")
cat("|---|---|---|---|---|---|---|\n")
for (label in names(rows)) {
  tm <- rows[[label]]
  base <- if (!is.na(tm["quorvex"])) tm[["quorvex"]] else tm[["C"]]
  cat(sprintf("| %s | %s | %s | %s | %s | %s | %s |\n", label, fmt_time(tm["quorvex"]),
              fmt_time(tm["C"]), fmt_time(tm["kernelpls"]), fmt_time(tm["oscorespls"]),
              fmt_ratio(tm["kernelpls"] / base), fmt_ratio(tm["oscorespls"] / base)))
}

if (length(threaded)) {
  cat("\n| shape (n x p x q, ncomp) | threads | pls2_loo | speed-up over 1 thread | kernelpls / pls2_loo | oscorespls / pls2_loo |\n")
  cat("|---|---|---|---|---|---|\n")
  for (label in names(threaded)) {
    r <- threaded[[label]]
    for (t in names(r$times)) {
      s <- r$times[[t]]
      cat(sprintf("| %s | %s | %s | %s | %s | %s |\n", label, t, fmt_time(s), fmt_ratio(r$one / s),
                  fmt_ratio(r$pls[["kernelpls"]] / s), fmt_ratio(r$pls[["oscorespls"]] / s)))
    }
  }
}
