#!/usr/bin/env Rscript
# Calibration of the parametric outlier limits of diagnostics(limits =
# "parametric"), on Gaussian populations (bench/limits_study.R compares them
# with the default, distribution-free limits on heavy-tailed, skewed and
# unevenly noisy populations and on real data): how often the T2 and
# SPE limits flag rows that are not outliers (rows drawn from the very
# population the model was fitted to), for training rows and for new rows,
# at levels 0.95 and 0.99.  A calibrated limit flags 5 % and 1 % of them.
# Writes the tables to bench/outlier_study.md (or --out FILE) and prints them.
#
#   OPENBLAS_NUM_THREADS=1 R_LIBS=/path/to/lib Rscript bench/outlier_study.R
#       [--scale 1] [--cores 4] [--threads 1] [--new 200] [--out FILE]
#
# Needs quorvex and pls (for the gasoline data) installed.  The cells run
# in --cores processes (forked; each fit on --threads threads).  About 2
# minutes on 12 cores of the 15-core bench machine, about 5 on 4 (see
# bench/LOG.md; the SPE limit is a numerical integral, a few milliseconds a
# diagnostics() call, and the T2 limit of new rows refits the fit's
# segments, up to 50 small fits a call).  With an
# R linked to a threaded OpenBLAS, set OPENBLAS_NUM_THREADS=1 (it must be
# set before R starts): the script's own small matrix products otherwise
# wake every core, and the run spends most of its time in the kernel (the
# tables are the same either way, as they are for any --cores or
# --threads);
# --scale 0.25 runs a quarter of the data sets (the tables then carry wider
# Monte Carlo errors).  Every table is written anew; a section "## Reading"
# already in the output file (the hand-written reading of the tables) is
# kept, after them.  Fixed seeds: reruns give the same tables.
#
# (a) Simulations.  k = 2, 3, 4 latent factors, n = 20, 50, 200 training
#     rows, p = 10, 100, 1000 predictors, q = 2 responses, ncomp A = k.
#     Per cell (k, p), loadings and regression coefficients fixed by seed
#     5000 + 10 k + log10(p):
#       L: p x k, entries N(0, 1);  B: k x 2, entries N(0, 1)
#     and per data set (seed 1e6 k + 1e5 log10(p) + 1000 j + set, j = 1, 2, 3
#     for n = 20, 50, 200) the training rows, then --new (200) new rows:
#       t ~ N(0, diag(s^2)), s = (1, 0.8, 0.65, 0.5)[1:k]
#       x = L t + 0.4 e,  e ~ N(0, I_p)
#       y = B' t + 0.5 f, f ~ N(0, I_2)
#     (distinct factor variances, so that no fewer components span the
#     factors; the noise sd 0.4 is 0.4 to 0.8 of the factors' sd).
#     Data sets per cell: 400 at n = 20, 160 at n = 50, 80 at n = 200 (8000
#     to 16000 training rows a cell; times --scale).
#     Each data set is fitted twice, pls2(X, Y, ncomp = k, scale = FALSE):
#       cross-validated: cv_prep = "model" (the default), validation = "LOO"
#         at n = 20 and 50, validation = "CV" with 10 random segments at
#         n = 200 (the segments drawn after the data, from the same stream);
#       none: validation = "none".
#     The two fits are the same full-data model (same scores, so the same
#     training T2 and its limit); they differ in the SPE reference values
#     and in new rows' T2 limit (the cross-validated fit scales the F form
#     by its left-out rows' T2).
#     diagnostics(fit, ncomp = k, level) for the training rows and
#     diagnostics(fit, ncomp = k, newdata = new X, level) for the new rows,
#     at levels 0.95 and 0.99; a row is flagged by T2 when T2 > T2.limit and
#     by SPE when SPE > SPE.limit.
#     Also the correlation of T2 and SPE over the new rows (cross-validated
#     fit), averaged over the data sets.
#     Reported: the share of rows flagged (per cent), pooled over the data
#     sets of a cell, and its Monte Carlo standard error, the standard
#     deviation of the per-data-set shares over sqrt(data sets) (the rows of
#     one data set share its limits, so they are not independent).
#     Goal: within 1.5 points of 5 % at 0.95, within 0.7 points of 1 % at
#     0.99, for training rows and new rows, by T2 and by SPE.
# (b) Gasoline (pls::gasoline, 60 NIR spectra x 401 wavelengths, octane).
#     Five random splits (split s: set.seed(7700 + s), the 10 held-out rows
#     sort(sample(60, 10)), then the training rows sampled from the other
#     50): 40/10 (40 training rows, 10 held out, 10 unused) and 50/10 (all
#     other 50 rows training, same held-out rows); fit with ncomp = 10,
#     validation = "LOO" (and once with validation = "none"); diagnostics
#     of the training rows and of the 10 held-out rows (newdata), at the
#     fit's selected number of components (fit$selected, the default rule
#     "onesigma") and at a fixed 3.  Goal: at most 10 % of the held-out
#     spectra flagged by SPE at 0.95.  Then the first 50 rows as training
#     and the last 10 as newdata, row by row; and, as a control, rows 1-40
#     as training and rows 41-50 as newdata.

suppressPackageStartupMessages({ library(quorvex); library(parallel) })

script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f) == 1) dirname(normalizePath(f)) else "bench"
})
source(file.path(script_dir, "script_args.R"))
scale_sets <- as.numeric(opt("scale", "1"))
cores <- as.integer(opt("cores", "4"))
threads <- as.integer(opt("threads", "1"))
n_new <- as.integer(opt("new", "200"))
out_file <- opt("out", file.path(script_dir, "outlier_study.md"))

source(file.path(script_dir, "outlier_draw.R"))

# ---- (a) simulations ---------------------------------------------------------

# Shares flagged by T2 and by SPE (0..1) of one diagnostics() result.
shares <- function(d) {
  t2 <- d$T2 > attr(d, "T2.limit")
  spe <- d$SPE > attr(d, "SPE.limit")
  stopifnot(identical(d$outlier, t2 | spe))
  c(T2 = mean(t2), SPE = mean(spe))
}

# One data set: a named vector of shares, by scheme x level x rows x statistic.
one_set <- function(n, p, k, L, B) {
  tr <- draw(n, L, B, k)
  nw <- draw(n_new, L, B, k)
  cv <- if (n >= 200) list(validation = "CV", segments = 10) else list(validation = "LOO")
  fits <- list(
    cv = do.call(pls2, c(list(tr$X, tr$Y, ncomp = k, scale = FALSE, threads = threads,
                              progress = FALSE), cv)),
    none = pls2(tr$X, tr$Y, ncomp = k, scale = FALSE, validation = "none", threads = threads,
                progress = FALSE))
  out <- numeric(0)
  for (s in names(fits)) for (lv in levels) {
    a <- shares(diagnostics(fits[[s]], limits = "parametric", ncomp = k, level = lv))
    d <- diagnostics(fits[[s]], limits = "parametric", ncomp = k, newdata = nw$X, level = lv)
    b <- shares(d)
    names(a) <- paste(s, lv, "train", names(a))
    names(b) <- paste(s, lv, "new", names(b))
    out <- c(out, a, b)
    # How far the new rows' SPE follows their T2 (cross-validated fit).
    if (s == "cv" && lv == levels[1]) correlation <- cor(d$T2, d$SPE)
  }
  c(out, cor = correlation)
}

sets_for <- function(n) max(5L, as.integer(round(scale_sets * c(`20` = 400, `50` = 160,
                                                                  `200` = 80)[[as.character(n)]])))

cells <- expand.grid(n = c(20, 50, 200), p = c(10, 100, 1000), k = 2:4)
t_start <- Sys.time()
results <- mclapply(seq_len(nrow(cells)), function(i) {
  n <- cells$n[i]
  p <- cells$p[i]
  k <- cells$k[i]
  set.seed(5000 + 10 * k + log10(p))
  L <- matrix(rnorm(p * k), p, k)
  B <- matrix(rnorm(k * q), k, q)
  sets <- sets_for(n)
  t0 <- Sys.time()
  per_set <- t(vapply(seq_len(sets), function(s) {
    set.seed(1e6 * k + 1e5 * log10(p) + 1000 * match(n, c(20, 50, 200)) + s)
    one_set(n, p, k, L, B)
  }, numeric(17)))
  r <- list(sets = sets, mean = colMeans(per_set), se = apply(per_set, 2, sd) / sqrt(sets),
            secs = as.numeric(difftime(Sys.time(), t0, units = "secs")))
  message(sprintf("k = %d, n = %d, p = %d: %d sets, %.1f s", k, n, p, sets, r$secs))
  r
}, mc.cores = cores, mc.preschedule = FALSE)
t_sim <- Sys.time()

# ---- (b) gasoline ------------------------------------------------------------

data(gasoline, package = "pls")
gX <- unclass(as.matrix(gasoline$NIR))
gY <- matrix(gasoline$octane, ncol = 1, dimnames = list(NULL, "octane"))

gas_rows <- list()
gas_add <- function(design, label, split, fit, ncomp, test) {
  for (lv in levels) {
    a <- diagnostics(fit, limits = "parametric", ncomp = ncomp, level = lv)
    b <- diagnostics(fit, limits = "parametric", ncomp = ncomp, newdata = gX[test, , drop = FALSE], level = lv)
    gas_rows[[length(gas_rows) + 1]] <<- data.frame(
      design = design, fit = label, split = split, level = lv, ncomp = ncomp,
      train_T2 = sum(a$T2 > attr(a, "T2.limit")), train_SPE = sum(a$SPE > attr(a, "SPE.limit")),
      train_n = nrow(a),
      new_T2 = sum(b$T2 > attr(b, "T2.limit")), new_SPE = sum(b$SPE > attr(b, "SPE.limit")),
      new_n = nrow(b))
  }
}
# 40/10: 40 training rows, 10 held out, the other 10 unused; 50/10: all 60.
for (n_train in c(40, 50)) for (s in 1:5) {
  set.seed(7700 + s)
  test <- sort(sample(60, 10))
  train <- sort(sample(setdiff(1:60, test), n_train))
  design <- sprintf("%d/10", n_train)
  loo <- pls2(gX[train, ], gY[train, , drop = FALSE], ncomp = 10, validation = "LOO",
              threads = threads, progress = FALSE)
  none <- pls2(gX[train, ], gY[train, , drop = FALSE], ncomp = 10, validation = "none",
               threads = threads, progress = FALSE)
  gas_add(design, "LOO, selected", s, loo, loo$selected, test)
  gas_add(design, "LOO, 3", s, loo, 3, test)
  gas_add(design, "none, 3", s, none, 3, test)
}
gas <- do.call(rbind, gas_rows)

# First 50 / last 10.
last_fit <- pls2(gX[1:50, ], gY[1:50, , drop = FALSE], ncomp = 10, validation = "LOO",
                 threads = threads, progress = FALSE)
last <- lapply(unique(c(last_fit$selected, 3)), function(a) {
  lapply(levels, function(lv) {
    list(a = a, level = lv, tr = diagnostics(last_fit, limits = "parametric", ncomp = a, level = lv),
         nw = diagnostics(last_fit, limits = "parametric", ncomp = a, newdata = gX[51:60, ], level = lv))
  })
})
control_fit <- pls2(gX[1:40, ], gY[1:40, , drop = FALSE], ncomp = 10, validation = "LOO",
                    threads = threads, progress = FALSE)
control <- lapply(unique(c(control_fit$selected, 3)), function(a) {
  lapply(levels, function(lv) {
    list(a = a, level = lv, tr = diagnostics(control_fit, limits = "parametric", ncomp = a, level = lv),
         nw = diagnostics(control_fit, limits = "parametric", ncomp = a, newdata = gX[41:50, ], level = lv))
  })
})
t_gas <- Sys.time()

# ---- tables ------------------------------------------------------------------

pct <- function(x) sprintf("%.2f", 100 * x)
goal_ok <- function(rate, lv) {
  target <- 1 - lv
  tol <- if (lv == 0.95) 0.015 else 0.007
  abs(rate - target) <= tol
}
cell_text <- function(r, key, lv) {
  m <- r$mean[[key]]
  sprintf("%s (%s)%s", pct(m), pct(r$se[[key]]), if (goal_ok(m, lv)) "" else " **x**")
}

lines <- c(
  "# Outlier limits of diagnostics(): a calibration study",
  "",
  sprintf("Written by `bench/outlier_study.R` on %s (quorvex %s, pls %s, %s; %d processes of %d thread%s). Simulations: %.0f s; gasoline: %.1f s.",
          format(Sys.Date()), packageVersion("quorvex"), packageVersion("pls"),
          R.version.string, cores, threads, if (threads == 1) "" else "s",
          as.numeric(difftime(t_sim, t_start, units = "secs")),
          as.numeric(difftime(t_gas, t_sim, units = "secs"))),
  "",
  "## (a) Simulations: rows from the fitted population",
  "",
  sprintf("X = T L' + %.1f E with k latent factors of sd %s, Y = T B + %.1f F (q = 2), ncomp = k; %d new rows per data set. Data sets per cell: %d (n = 20), %d (n = 50), %d (n = 200).",
          noise_x, paste(factor_sd, collapse = ", "), noise_y, n_new,
          sets_for(20), sets_for(50), sets_for(200)),
  "",
  "Each entry: per cent of rows flagged, pooled over the data sets, and in brackets its Monte Carlo standard error (from the spread of the per-data-set shares). **x** marks a miss of the goal (5 +/- 1.5 at 0.95, 1 +/- 0.7 at 0.99).",
  "Cross-validated: `validation = \"LOO\"` at n = 20 and 50, `validation = \"CV\", segments = 10` at n = 200 (whole-model cross-validation, `cv_prep = \"model\"`). None: `validation = \"none\"`. Training T2 is the same under both (same full-data fit), so it is shown once; new rows' T2 limit is the F form scaled by the left-out rows' T2 when cross-validated, the F form alone with none.",
  "")

scheme_label <- c(cv = "cross-validated", none = "validation = \"none\"")
for (lv in levels) {
  lines <- c(lines, sprintf("### Level %.2f (target %g %%)", lv, 100 * (1 - lv)), "",
             "| k | n | p | train T2 | new T2, cross-validated | new T2, none | train SPE, cross-validated | new SPE, cross-validated | train SPE, none | new SPE, none |",
             "|---|---|---|---|---|---|---|---|---|---|")
  for (i in seq_len(nrow(cells))) {
    r <- results[[i]]
    stopifnot(isTRUE(all.equal(r$mean[[paste("cv", lv, "train T2")]],
                               r$mean[[paste("none", lv, "train T2")]])))
    lines <- c(lines, sprintf("| %d | %d | %d | %s | %s | %s | %s | %s | %s | %s |",
                              cells$k[i], cells$n[i], cells$p[i],
                              cell_text(r, paste("cv", lv, "train T2"), lv),
                              cell_text(r, paste("cv", lv, "new T2"), lv),
                              cell_text(r, paste("none", lv, "new T2"), lv),
                              cell_text(r, paste("cv", lv, "train SPE"), lv),
                              cell_text(r, paste("cv", lv, "new SPE"), lv),
                              cell_text(r, paste("none", lv, "train SPE"), lv),
                              cell_text(r, paste("none", lv, "new SPE"), lv)))
  }
  lines <- c(lines, "")
}

lines <- c(lines, "### Correlation of T2 and SPE over the new rows (cross-validated fit; mean over the data sets)", "",
           "| k | p | n = 20 | n = 50 | n = 200 |", "|---|---|---|---|---|")
for (k in 2:4) for (p in c(10, 100, 1000)) {
  r <- vapply(c(20, 50, 200), function(n)
    results[[which(cells$n == n & cells$p == p & cells$k == k)]]$mean[["cor"]], numeric(1))
  lines <- c(lines, sprintf("| %d | %d | %s |", k, p, paste(sprintf("%.2f", r), collapse = " | ")))
}
lines <- c(lines, "")

# Count of goals met per column.
lines <- c(lines, "### Goals met, out of 27 cells", "",
           "| level | train T2 | new T2, cross-validated | new T2, none | train SPE, cross-validated | new SPE, cross-validated | train SPE, none | new SPE, none |",
           "|---|---|---|---|---|---|---|---|")
for (lv in levels) {
  keys <- c(paste("cv", lv, c("train T2", "new T2")), paste("none", lv, "new T2"),
            paste("cv", lv, c("train SPE", "new SPE")),
            paste("none", lv, c("train SPE", "new SPE")))
  met <- vapply(keys, function(key) sum(vapply(results, function(r) goal_ok(r$mean[[key]], lv),
                                               logical(1))), numeric(1))
  lines <- c(lines, sprintf("| %.2f | %s |", lv, paste(met, collapse = " | ")))
}
lines <- c(lines, "")

lines <- c(lines, "## (b) Gasoline", "",
           "Five random splits (split s: `set.seed(7700 + s)`, held out `sort(sample(60, 10))`, then the training rows `sort(sample(the other 50, n_train))`): 40/10 (40 training rows, 10 held out, 10 unused) and 50/10 (the same held-out rows, all other 50 training). Fits: `pls2(X, octane, ncomp = 10, validation = \"LOO\")` diagnosed at its selected number (`fit$selected`, rule `onesigma`) and at 3; `validation = \"none\"` diagnosed at 3.",
           "",
           "Pooled over the five splits: per cent of rows flagged (training: 200 or 250 rows; held out: 50 rows).",
           "",
           "| split | fit | level | ncomp per split | train T2 | train SPE | held-out T2 | held-out SPE |",
           "|---|---|---|---|---|---|---|---|")
gas_key <- paste(gas$design, gas$fit, gas$level, sep = "@")
for (key in unique(gas_key)) {
  g <- gas[gas_key == key, ]
  lines <- c(lines, sprintf("| %s | %s | %.2f | %s | %.1f | %.1f | %.1f | %.1f |",
                            g$design[1], g$fit[1], g$level[1], paste(g$ncomp, collapse = " "),
                            100 * sum(g$train_T2) / sum(g$train_n),
                            100 * sum(g$train_SPE) / sum(g$train_n),
                            100 * sum(g$new_T2) / sum(g$new_n),
                            100 * sum(g$new_SPE) / sum(g$new_n)))
}
lines <- c(lines, "", "Held-out spectra flagged by SPE at 0.95, split by split (out of 10):", "",
           "| split | fit | 1 | 2 | 3 | 4 | 5 |", "|---|---|---|---|---|---|---|")
g95 <- gas[gas$level == 0.95, ]
for (key in unique(paste(g95$design, g95$fit, sep = "@"))) {
  g <- g95[paste(g95$design, g95$fit, sep = "@") == key, ]
  lines <- c(lines, sprintf("| %s | %s | %s |", g$design[1], g$fit[1],
                            paste(g$new_SPE, collapse = " | ")))
}
lines <- c(lines, "",
           sprintf("### First 50 rows as training, last 10 as newdata (LOO fit, selected ncomp = %d)",
                   last_fit$selected), "")
for (block in last) for (x in block) {
  lines <- c(lines, sprintf("ncomp = %d, level %.2f: T2 limit (new rows) %.3f, SPE limit %.5f; training rows flagged: T2 %d/50, SPE %d/50; new rows flagged: T2 %d/10, SPE %d/10.",
                            x$a, x$level, attr(x$nw, "T2.limit"), attr(x$nw, "SPE.limit"),
                            sum(x$tr$T2 > attr(x$tr, "T2.limit")),
                            sum(x$tr$SPE > attr(x$tr, "SPE.limit")),
                            sum(x$nw$T2 > attr(x$nw, "T2.limit")),
                            sum(x$nw$SPE > attr(x$nw, "SPE.limit"))), "")
}
for (block in last) {
  x <- block[[1]]
  lines <- c(lines, sprintf("Rows 51-60 at ncomp = %d (SPE over the 0.95 SPE limit; median of the 50 training rows' reference SPE over the same limit: %.2f):",
                            x$a, median(x$tr$SPE) / attr(x$tr, "SPE.limit")), "",
             "| row | T2 | T2 / limit 0.95 | SPE / limit 0.95 |", "|---|---|---|---|")
  for (r in seq_len(10))
    lines <- c(lines, sprintf("| %d | %.2f | %.2f | %.2f |", 50 + r, x$nw$T2[r],
                              x$nw$T2[r] / attr(x$nw, "T2.limit"),
                              x$nw$SPE[r] / attr(x$nw, "SPE.limit")))
  lines <- c(lines, "")
}

lines <- c(lines, sprintf("### Control: rows 1-40 as training, rows 41-50 as newdata (LOO fit, selected ncomp = %d)",
                          control_fit$selected), "")
for (block in control) for (x in block) {
  lines <- c(lines, sprintf("ncomp = %d, level %.2f: training rows flagged: T2 %d/40, SPE %d/40; new rows flagged: T2 %d/10, SPE %d/10 (largest SPE / limit %.2f).",
                            x$a, x$level, sum(x$tr$T2 > attr(x$tr, "T2.limit")),
                            sum(x$tr$SPE > attr(x$tr, "SPE.limit")),
                            sum(x$nw$T2 > attr(x$nw, "T2.limit")),
                            sum(x$nw$SPE > attr(x$nw, "SPE.limit")),
                            max(x$nw$SPE) / attr(x$nw, "SPE.limit")), "")
}

if (file.exists(out_file)) {
  old <- readLines(out_file)
  at <- grep("^## Reading", old)
  if (length(at) > 0) lines <- c(lines, old[at[1]:length(old)])
}
writeLines(lines, out_file)
cat(lines, sep = "\n")
