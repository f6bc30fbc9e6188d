#!/usr/bin/env Rscript
# The SPE limits tried for diagnostics(), side by side on the simulations of
# bench/outlier_study.R (the same cells, seeds and data sets): how many of
# the 27 cells meet the goal (5 +/- 1.5 % at 0.95, 1 +/- 0.7 % at 0.99) for
# training rows and new rows, cross-validated and with validation = "none".
# Prints a markdown table (the "Limits tried" section of
# bench/outlier_study.md is its output).
#
#   OPENBLAS_NUM_THREADS=1 R_LIBS=/path/to/lib Rscript bench/outlier_limits.R
#       [--scale 1] [--cores 8]
#
# Each data set is fitted once (cross-validated) and the fit's T2, its
# cross-validated and fitted residuals' SPE, and the new rows' SPE are kept;
# every limit is then computed from them.  About 1 minute on 8 cores.
#
# The limits, r the training rows' reference SPE, h_i = 1/n + T2_i/(n - 1)
# the rows' leverage, m and v the mean and variance of the values a limit
# is fitted to, nu = 2 m^2 / v:
#   chi2:        g chi2(nu), g = v / (2 m), fitted to r (the limit before
#                this change); without cross-validation r = fitted SPE
#                times n / (n - A - 1)
#   F:           m F(nu, n nu) (the prediction form), fitted to r
#   chi2, lev:   g chi2(nu) fitted to r, without cross-validation
#                r = fitted SPE / (1 - h)^2 (the leverage only in the SPE)
#   mix chi2:    noise values r (1 - h_i); the limit the level quantile of
#                noise (1 + new row's leverage), noise ~ g chi2(nu), the
#                leverage over T2 ~ A (n^2 - 1) / (n (n - A)) F(A, n - A)
#   mix F:       as mix chi2 with noise / m ~ F(nu, n nu): diagnostics()'s
#                limit (computed by quorvex itself)
#   mix chi2, rows: as mix chi2 over the training rows' own leverage
#                factors 1 / (1 - h_i) instead of T2's distribution
# Without cross-validation the mixtures' noise values are fitted SPE / (1 - h)
# and the training rows' SPE fitted / (1 - h)^2.

suppressPackageStartupMessages({ library(quorvex); library(parallel) })
script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f) == 1) dirname(normalizePath(f)) else "bench"
})
source(file.path(script_dir, "script_args.R"))
scale_sets <- as.numeric(opt("scale", "1"))
cores <- as.integer(opt("cores", "8"))

source(file.path(script_dir, "outlier_draw.R"))
n_new <- 200
one_set <- function(n, p, k, L, B) {
  tr <- draw(n, L, B, k)
  nw <- draw(n_new, L, B, k)
  cv <- if (n >= 200) list(validation = "CV", segments = 10) else list(validation = "LOO")
  fit <- do.call(pls2, c(list(tr$X, tr$Y, ncomp = k, scale = FALSE, threads = 1,
                              progress = FALSE), cv))
  E <- quorvex:::training_residual(fit, k)
  list(cv = fit$cv_xres[, k + 1], fitted = rowSums(E^2),
       T2 = diagnostics(fit, ncomp = k)$T2,
       new = diagnostics(fit, ncomp = k, newdata = nw$X)$SPE)
}

U <- (seq_len(2000) - 0.5) / 2000
moments <- function(r) {
  m <- mean(r)
  v <- var(r)
  c(m = m, g = v / (2 * m), nu = 2 * m^2 / v)
}
solve_tail <- function(tail, m, lv) uniroot(function(c) tail(c) - (1 - lv), c(m / 10, 1e3 * m),
                                            tol = 1e-10 * m)$root
new_leverage <- function(n, A) 1 + 1 / n + A * (n^2 - 1) / (n * (n - A)) * qf(U, A, n - A) / (n - 1)
limits <- list(
  "chi2" = function(r, n, A, lv, h) { z <- moments(r); z[["g"]] * qchisq(lv, z[["nu"]]) },
  "F" = function(r, n, A, lv, h) { z <- moments(r); z[["m"]] * qf(lv, z[["nu"]], n * z[["nu"]]) },
  "chi2, lev" = function(r, n, A, lv, h) { z <- moments(r); z[["g"]] * qchisq(lv, z[["nu"]]) },
  "mix chi2" = function(r, n, A, lv, h) {
    z <- moments(r)
    lev <- new_leverage(n, A)
    solve_tail(function(c) mean(pchisq(c / lev / z[["g"]], z[["nu"]], lower.tail = FALSE)),
               z[["m"]], lv)
  },
  "mix F" = function(r, n, A, lv, h) quorvex:::spe_limit_of(r, A, n, TRUE, lv),
  "mix chi2, rows" = function(r, n, A, lv, h) {
    z <- moments(r)
    solve_tail(function(c) mean(pchisq(c * (1 - h) / z[["g"]], z[["nu"]], lower.tail = FALSE)),
               z[["m"]], lv)
  })
mixture <- c("chi2" = FALSE, "F" = FALSE, "chi2, lev" = FALSE, "mix chi2" = TRUE,
             "mix F" = TRUE, "mix chi2, rows" = TRUE)

cells <- expand.grid(n = c(20, 50, 200), p = c(10, 100, 1000), k = 2:4)
t0 <- Sys.time()
rates <- mclapply(seq_len(nrow(cells)), function(i) {
  n <- cells$n[i]
  p <- cells$p[i]
  A <- cells$k[i]
  set.seed(5000 + 10 * A + log10(p))
  L <- matrix(rnorm(p * A), p, A)
  B <- matrix(rnorm(A * q), A, q)
  sets <- max(5L, as.integer(round(scale_sets * c(`20` = 400, `50` = 160, `200` = 80)[[as.character(n)]])))
  per_set <- lapply(seq_len(sets), function(s) {
    set.seed(1e6 * A + 1e5 * log10(p) + 1000 * match(n, c(20, 50, 200)) + s)
    d <- one_set(n, p, A, L, B)
    h <- 1 / n + d$T2 / (n - 1)
    out <- c()
    for (src in c("cv", "none")) for (nm in names(limits)) {
      if (src == "cv") {
        train <- d$cv
        ref <- if (mixture[[nm]]) d$cv * (1 - h) else d$cv
      } else if (nm == "chi2" || nm == "F") {
        train <- ref <- d$fitted * n / (n - A - 1)
      } else {
        train <- d$fitted / (1 - h)^2
        ref <- if (mixture[[nm]]) d$fitted / (1 - h) else train
      }
      for (lv in levels) {
        lim <- limits[[nm]](ref, n, A, lv, h)
        out[paste(src, nm, lv, "train", sep = "|")] <- mean(train > lim)
        out[paste(src, nm, lv, "new", sep = "|")] <- mean(d$new > lim)
      }
    }
    out
  })
  colMeans(do.call(rbind, per_set))
}, mc.cores = cores, mc.preschedule = FALSE)
rates <- do.call(rbind, rates)
secs <- as.numeric(difftime(Sys.time(), t0, units = "secs"))

goal_ok <- function(rate, lv) abs(rate - (1 - lv)) <= if (lv == 0.95) 0.015 else 0.007
met <- function(src, nm, lv, rows) sum(goal_ok(rates[, paste(src, nm, lv, rows, sep = "|")], lv))
# Cells the limit before this change met and this one misses.
lost <- function(src, nm, lv, rows) {
  before <- goal_ok(rates[, paste(src, "chi2", lv, rows, sep = "|")], lv)
  now <- goal_ok(rates[, paste(src, nm, lv, rows, sep = "|")], lv)
  sum(before & !now)
}
cat(sprintf("Cells (of 27) meeting the goal, training / new rows; in brackets the cells the chi2 limit meets and this one misses (%s data sets a cell at n = 20, %.0f s on %d cores):\n\n",
            format(max(5, round(400 * scale_sets))), secs, cores))
cat("| limit | cv 0.95 | cv 0.99 | none 0.95 | none 0.99 |\n|---|---|---|---|---|\n")
for (nm in names(limits)) {
  cols <- vapply(c("cv", "none"), function(src) vapply(levels, function(lv)
    sprintf("%d / %d (%d, %d)", met(src, nm, lv, "train"), met(src, nm, lv, "new"),
            lost(src, nm, lv, "train"), lost(src, nm, lv, "new")), ""), character(2))
  cat(sprintf("| %s | %s |\n", nm, paste(as.vector(cols), collapse = " | ")))
}
