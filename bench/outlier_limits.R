#!/usr/bin/env Rscript
# The outlier limits tried for diagnostics(), side by side on the
# simulations of bench/outlier_study.R (the same cells, seeds and data
# sets): how many of the 27 cells meet the goal (5 +/- 1.5 % at 0.95,
# 1 +/- 0.7 % at 0.99) for training rows and new rows, cross-validated and
# with validation = "none".  Prints markdown tables (the "Limits tried"
# section of bench/outlier_study.md is written from them).
#
#   OPENBLAS_NUM_THREADS=1 R_LIBS=/path/to/lib Rscript bench/outlier_limits.R
#       [--scale 1] [--cores 8] [--cells all|small]
#
# Each data set is fitted once (cross-validated) and the fit's T2, its
# cross-validated and fitted residuals' SPE, and the new rows' T2 and SPE
# are kept, with each left-out row's T2 under a refit without its segment;
# every limit is then computed from them.  --cells small runs the n = 20
# cells alone (where the limits differ).  About 14 minutes on 14 cores of
# the shared bench machine (10 for --cells small on 12); the refits and
# the averaged limits take most of it.
#
# SPE limits, r the training rows' reference SPE, h_i = 1/n + T2_i/(n - 1)
# the rows' leverage, m and v the mean and variance of the values a limit
# is fitted to, nu = 2 m^2 / v:
#   chi2:        g chi2(nu), g = v / (2 m), fitted to r (the first limit);
#                without cross-validation r = fitted SPE times n / (n - A - 1)
#   F:           m F(nu, n nu) (the prediction form), fitted to r
#   chi2, lev:   g chi2(nu) fitted to r, without cross-validation
#                r = fitted SPE / (1 - h)^2 (the leverage only in the SPE)
#   mix chi2:    noise values r (1 - h_i); the limit the level quantile of
#                noise (1 + new row's leverage), noise ~ g chi2(nu), the
#                leverage over T2 ~ A (n^2 - 1) / (n (n - A)) F(A, n - A)
#   mix F:       as mix chi2 with noise / m ~ F(nu, n nu) (the limit of
#                2026-12-24)
#   mix chi2, rows: as mix chi2 over the training rows' own leverage
#                factors 1 / (1 - h_i) instead of T2's distribution
#   mix F, nu:   as mix F, averaged over nu's uncertainty: log nu normal,
#                mean log(nu) - 1/(n - 1) - 4/(n nu) (the estimate's bias),
#                variance 2/(n - 1) + 4/(n nu) (the delta method for
#                2 m^2 / v of n values g chi2(nu))
#   mix F, nu bias: as mix F with nu's bias taken off, no spread
#   package:     diagnostics()'s own limit (computed by quorvex itself)
# Without cross-validation the mixtures' noise values are fitted SPE / (1 - h)
# and the training rows' SPE fitted / (1 - h)^2.
#
# T2 limits for new rows (training rows keep (n - 1)^2/n Beta(A/2, (n-A-1)/2)):
#   F:           A (n^2 - 1) / (n (n - A)) F(A, n - A)
#   F x c, refits: F times c, the mean T2 of each left-out row under the
#                model refitted without its segment over that mean's value
#                under the F form for n - 1 rows, A n (n - 2) / ((n - 1)(n - A - 3))
#   F x c, refits, median: as F x c, refits with c the median over the
#                left-out rows of their T2 over the median of their F form
#                (for m-row models, A (m^2 - 1) / (m (m - A)) F(A, m - A))
#   F x c, residuals: F times c = the mean over components of c_a, the
#                X sum of squares component a takes from the left-out rows
#                (cross-validated residuals before and after it, per row)
#                over the one it takes from the training rows,
#                t_a't_a p_a'p_a / (n - 1), times (n - 1) / n
#   F x c, predictions: F times c = the mean over components of c_a, the
#                mean square of the left-out rows' scores over the training
#                rows' t_a't_a / (n - 1), times (n - 1) / n; a left-out row's
#                score of component a is the step its cross-validated
#                predictions take at a, over the full model's Y loadings c_a
#                (least squares over the responses)
#   package:     diagnostics()'s own limit

suppressPackageStartupMessages({ library(quorvex); library(parallel) })
script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f) == 1) dirname(normalizePath(f)) else "bench"
})
source(file.path(script_dir, "script_args.R"))
scale_sets <- as.numeric(opt("scale", "1"))
cores <- as.integer(opt("cores", "8"))
which_cells <- opt("cells", "all")

source(file.path(script_dir, "outlier_draw.R"))
n_new <- 200
one_set <- function(n, p, k, L, B) {
  tr <- draw(n, L, B, k)
  nw <- draw(n_new, L, B, k)
  cv <- if (n >= 200) list(validation = "CV", segments = 10) else list(validation = "LOO")
  fit <- do.call(pls2, c(list(tr$X, tr$Y, ncomp = k, scale = FALSE, threads = 1,
                              progress = FALSE), cv))
  segs <- if (is.null(fit$segments)) as.list(seq_len(n)) else fit$segments
  loo_T2 <- numeric(n)
  loo_m <- numeric(n)
  for (s in segs) {
    loo_m[s] <- n - length(s)
    left <- pls2(tr$X[-s, , drop = FALSE], tr$Y[-s, , drop = FALSE], ncomp = k, scale = FALSE,
                 validation = "none", threads = 1, progress = FALSE)
    loo_T2[s] <- diagnostics(left, limits = "parametric", ncomp = k, newdata = tr$X[s, , drop = FALSE])$T2
  }
  E <- quorvex:::training_residual(fit, k)
  xres <- fit$cv_xres
  # Each left-out row's scores from its cross-validated predictions: the
  # step component a adds to them is t_a times the left-out model's Y
  # loadings, here taken as the full model's.
  Yl <- t(vapply(seq_len(n), function(i) colMeans(tr$Y[-segs[[which(vapply(segs, function(s)
    i %in% s, TRUE))]], , drop = FALSE]), numeric(ncol(tr$Y))))
  steps <- array(c(fit$cvpred), dim(fit$cvpred)) - array(c(Yl, fit$cvpred[, , -k]), dim(fit$cvpred))
  sy <- if (is.null(fit$scale$Y)) rep(1, ncol(tr$Y)) else fit$scale$Y
  t_pred <- vapply(seq_len(k), function(a) {
    b <- fit$C[, a] * sy
    drop(steps[, , a] %*% b) / sum(b^2)
  }, numeric(n))
  c_pred <- mean(colMeans(t_pred^2) / (colSums(fit$T^2) / (n - 1))) * (n - 1) / n
  c_a <- colMeans(xres[, 1:k, drop = FALSE] - xres[, 2:(k + 1), drop = FALSE]) /
    (colSums(fit$T^2) * colSums(fit$P^2) / (n - 1)) * (n - 1) / n
  lv_pkg <- lapply(levels, function(lv) {
    a <- diagnostics(fit, limits = "parametric", ncomp = k, level = lv)
    b <- diagnostics(fit, limits = "parametric", ncomp = k, newdata = nw$X, level = lv)
    c(spe = attr(a, "SPE.limit"), t2 = attr(b, "T2.limit"))
  })
  nd <- diagnostics(fit, limits = "parametric", ncomp = k, newdata = nw$X)
  list(cv = fit$cv_xres[, k + 1], fitted = rowSums(E^2),
       T2 = diagnostics(fit, limits = "parametric", ncomp = k)$T2, new_T2 = nd$T2, new = nd$SPE,
       c_refit = mean(loo_T2) / (k * n * (n - 2) / ((n - 1) * (n - k - 3))),
       c_median = median(loo_T2 / (k * (loo_m^2 - 1) / (loo_m * (loo_m - k)) *
                                   qf(0.5, k, loo_m - k))),
       c_resid = mean(c_a), c_pred = c_pred, pkg = lv_pkg)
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
# Gauss-Hermite nodes and weights for the standard normal (Golub-Welsch).
hermite <- local({
  k <- 9
  J <- matrix(0, k, k)
  J[cbind(1:(k - 1), 2:k)] <- J[cbind(2:k, 1:(k - 1))] <- sqrt(1:(k - 1))
  e <- eigen(J, symmetric = TRUE)
  list(z = e$values, w = e$vectors[1, ]^2)
})
mix_f_nu <- function(r, n, A, lv, spread, bias) {
  z <- moments(r)
  nu <- z[["nu"]]
  lognu <- log(nu) - if (bias) 1 / (n - 1) + 4 / (n * nu) else 0
  s <- if (spread) sqrt(2 / (n - 1) + 4 / (n * nu)) else 0
  nus <- exp(lognu + s * hermite$z)
  lev <- new_leverage(n, A)
  solve_tail(function(c) {
    x <- c / (z[["m"]] * lev)
    sum(hermite$w * vapply(nus, function(v) mean(pf(x, v, n * v, lower.tail = FALSE)), 0))
  }, z[["m"]], lv)
}
limits <- list(
  "chi2" = function(r, n, A, lv, h, pkg) { z <- moments(r); z[["g"]] * qchisq(lv, z[["nu"]]) },
  "F" = function(r, n, A, lv, h, pkg) { z <- moments(r); z[["m"]] * qf(lv, z[["nu"]], n * z[["nu"]]) },
  "chi2, lev" = function(r, n, A, lv, h, pkg) { z <- moments(r); z[["g"]] * qchisq(lv, z[["nu"]]) },
  "mix chi2" = function(r, n, A, lv, h, pkg) {
    z <- moments(r)
    lev <- new_leverage(n, A)
    solve_tail(function(c) mean(pchisq(c / lev / z[["g"]], z[["nu"]], lower.tail = FALSE)),
               z[["m"]], lv)
  },
  "mix F" = function(r, n, A, lv, h, pkg) mix_f_nu(r, n, A, lv, FALSE, FALSE),
  "mix chi2, rows" = function(r, n, A, lv, h, pkg) {
    z <- moments(r)
    solve_tail(function(c) mean(pchisq(c * (1 - h) / z[["g"]], z[["nu"]], lower.tail = FALSE)),
               z[["m"]], lv)
  },
  "mix F, nu" = function(r, n, A, lv, h, pkg) mix_f_nu(r, n, A, lv, TRUE, TRUE),
  "mix F, nu bias" = function(r, n, A, lv, h, pkg) mix_f_nu(r, n, A, lv, FALSE, TRUE),
  "package" = function(r, n, A, lv, h, pkg) pkg)
mixture <- c("chi2" = FALSE, "F" = FALSE, "chi2, lev" = FALSE, "mix chi2" = TRUE,
             "mix F" = TRUE, "mix chi2, rows" = TRUE, "mix F, nu" = TRUE,
             "mix F, nu bias" = TRUE, "package" = NA)
t2_limits <- list(
  "F" = function(d, n, A, lv) quorvex:::t2_limit(A, n, lv),
  "F x c, refits" = function(d, n, A, lv) d$c_refit * quorvex:::t2_limit(A, n, lv),
  "F x c, refits, median" = function(d, n, A, lv) d$c_median * quorvex:::t2_limit(A, n, lv),
  "F x c, residuals" = function(d, n, A, lv) d$c_resid * quorvex:::t2_limit(A, n, lv),
  "F x c, predictions" = function(d, n, A, lv) d$c_pred * quorvex:::t2_limit(A, n, lv),
  "package" = function(d, n, A, lv) d$pkg[[match(lv, levels)]][["t2"]])

cells <- expand.grid(n = c(20, 50, 200), p = c(10, 100, 1000), k = 2:4)
if (which_cells == "small") cells <- cells[cells$n == 20, ]
chunk <- 25
tasks <- do.call(rbind, lapply(seq_len(nrow(cells)), function(i) {
  sets <- max(5L, as.integer(round(scale_sets * c(`20` = 400, `50` = 160, `200` = 80)[[as.character(cells$n[i])]])))
  starts <- seq(1, sets, by = chunk)
  data.frame(cell = i, first = starts, last = pmin(starts + chunk - 1, sets))
}))
t0 <- Sys.time()
pieces <- mclapply(seq_len(nrow(tasks)), function(j) {
  i <- tasks$cell[j]
  n <- cells$n[i]
  p <- cells$p[i]
  A <- cells$k[i]
  set.seed(5000 + 10 * A + log10(p))
  L <- matrix(rnorm(p * A), p, A)
  B <- matrix(rnorm(A * q), A, q)
  per_set <- lapply(tasks$first[j]:tasks$last[j], function(s) {
    set.seed(1e6 * A + 1e5 * log10(p) + 1000 * match(n, c(20, 50, 200)) + s)
    d <- one_set(n, p, A, L, B)
    h <- 1 / n + d$T2 / (n - 1)
    out <- c()
    for (src in c("cv", "none")) for (nm in names(limits)) {
      if (nm == "package" && src == "none") next
      if (src == "cv") {
        train <- d$cv
        ref <- if (isTRUE(mixture[[nm]])) d$cv * (1 - h) else d$cv
      } else if (nm == "chi2" || nm == "F") {
        train <- ref <- d$fitted * n / (n - A - 1)
      } else {
        train <- d$fitted / (1 - h)^2
        ref <- if (mixture[[nm]]) d$fitted / (1 - h) else train
      }
      for (lv in levels) {
        lim <- limits[[nm]](ref, n, A, lv, h, d$pkg[[match(lv, levels)]][["spe"]])
        out[paste("SPE", src, nm, lv, "train", sep = "|")] <- mean(train > lim)
        out[paste("SPE", src, nm, lv, "new", sep = "|")] <- mean(d$new > lim)
      }
    }
    for (nm in names(t2_limits)) for (lv in levels)
      out[paste("T2", "cv", nm, lv, "new", sep = "|")] <- mean(d$new_T2 > t2_limits[[nm]](d, n, A, lv))
    out["c_refit"] <- d$c_refit
    out["c_median"] <- d$c_median
    out["c_resid"] <- d$c_resid
    out["c_pred"] <- d$c_pred
    out["c_true"] <- mean(d$new_T2) / (A * (n^2 - 1) / (n * (n - A - 2)))
    out
  })
  do.call(rbind, per_set)
}, mc.cores = cores, mc.preschedule = FALSE)
rates <- lapply(seq_len(nrow(cells)), function(i) colMeans(do.call(rbind, pieces[tasks$cell == i])))
rates <- do.call(rbind, rates)
secs <- as.numeric(difftime(Sys.time(), t0, units = "secs"))

goal_ok <- function(rate, lv) abs(rate - (1 - lv)) <= if (lv == 0.95) 0.015 else 0.007
key <- function(stat, src, nm, lv, rows) paste(stat, src, nm, lv, rows, sep = "|")
met <- function(stat, src, nm, lv, rows) sum(goal_ok(rates[, key(stat, src, nm, lv, rows)], lv))
# Cells the limit of 2026-12-24 met and this one misses.
lost <- function(stat, src, nm, lv, rows, base) {
  before <- goal_ok(rates[, key(stat, src, base, lv, rows)], lv)
  now <- goal_ok(rates[, key(stat, src, nm, lv, rows)], lv)
  sum(before & !now)
}
cat(sprintf("SPE: cells (of %d) meeting the goal, training / new rows; in brackets the cells the mix F limit (2026-12-24) meets and this one misses (%s data sets a cell at n = 20, %.0f s on %d cores):\n\n",
            nrow(cells), format(max(5, round(400 * scale_sets))), secs, cores))
cat("| limit | cv 0.95 | cv 0.99 | none 0.95 | none 0.99 |\n|---|---|---|---|---|\n")
for (nm in names(limits)) {
  cols <- vapply(c("cv", "none"), function(src) vapply(levels, function(lv)
    if (nm == "package" && src == "none") "" else
    sprintf("%d / %d (%d, %d)", met("SPE", src, nm, lv, "train"), met("SPE", src, nm, lv, "new"),
            lost("SPE", src, nm, lv, "train", "mix F"), lost("SPE", src, nm, lv, "new", "mix F")), ""),
    character(2))
  cat(sprintf("| %s | %s |\n", nm, paste(as.vector(cols), collapse = " | ")))
}
cat("\nT2 of new rows: cells meeting the goal (in brackets those F meets and this one misses):\n\n")
cat("| limit | 0.95 | 0.99 |\n|---|---|---|\n")
for (nm in names(t2_limits))
  cat(sprintf("| %s | %s |\n", nm, paste(vapply(levels, function(lv)
    sprintf("%d (%d)", met("T2", "cv", nm, lv, "new"), lost("T2", "cv", nm, lv, "new", "F")), ""),
    collapse = " | ")))
cat("\nPer cell: new rows' T2 flagged (%) at 0.95 / 0.99 by each limit; c: mean of each estimate and the true ratio (new rows' mean T2 over the F form's mean):\n\n")
cat(sprintf("| k | n | p | %s | c refits | c residuals | c predictions | c true |\n", paste(names(t2_limits), collapse = " | ")))
cat(sprintf("|%s\n", strrep("---|", 7 + length(t2_limits))))
for (i in seq_len(nrow(cells)))
  cat(sprintf("| %d | %d | %d | %s | %.3f | %.3f | %.3f | %.3f |\n", cells$k[i], cells$n[i], cells$p[i],
              paste(vapply(names(t2_limits), function(nm) sprintf("%.2f / %.2f",
                100 * rates[i, key("T2", "cv", nm, 0.95, "new")],
                100 * rates[i, key("T2", "cv", nm, 0.99, "new")]), ""), collapse = " | "),
              rates[i, "c_refit"], rates[i, "c_resid"], rates[i, "c_pred"], rates[i, "c_true"]))
cat("\nPer cell: SPE flagged (%), training / new rows, at 0.95 and 0.99:\n\n")
spe_show <- c("mix F", "mix F, nu", "mix F, nu bias")
cat(sprintf("| k | n | p | src | %s |\n", paste(rep(spe_show, each = 2), c("0.95", "0.99"), collapse = " | ")))
cat(sprintf("|%s\n", strrep("---|", 4 + 2 * length(spe_show))))
for (i in seq_len(nrow(cells))) for (src in c("cv", "none"))
  cat(sprintf("| %d | %d | %d | %s | %s |\n", cells$k[i], cells$n[i], cells$p[i], src,
              paste(vapply(spe_show, function(nm) vapply(levels, function(lv) sprintf("%.2f / %.2f",
                100 * rates[i, key("SPE", src, nm, lv, "train")],
                100 * rates[i, key("SPE", src, nm, lv, "new")]), ""), character(2)),
                collapse = " | ")))
