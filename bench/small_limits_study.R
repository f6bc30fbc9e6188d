#!/usr/bin/env Rscript
# The outlier limits where the conformal rank (n + 1) level has no order
# statistic (fewer than 19 rows at 0.95, 99 at 0.99), and the parametric
# limits beside one extreme row.  Writes bench/small_limits_study.md (or
# --out FILE) and prints it.
#
#   OPENBLAS_NUM_THREADS=1 R_LIBS=/path/to/lib Rscript bench/small_limits_study.R
#       [--sets 60] [--new 200] [--splits 40] [--cores 4] [--out FILE]
#
# Needs quorvex and pls (for its data sets).  Fixed seeds.
#
# (a) Simulations as bench/limits_study.R draws them: k = 3 latent
#     factors, q = 2 responses, ncomp = 3, x = L t + 0.4 e, y = B't + 0.5 f,
#     scores of sd (1, 0.8, 0.65) normal, Student's t3 (heavy tails) or
#     (chi2(2) - 2) / 2 (skewed); p = 10 and 200; n = 10, 15, 18 at level
#     0.95 and n = 30, 50, 98 at 0.99; leave-one-out.  --sets data sets a
#     cell, --new new rows each.  Per cent of new rows flagged by T2, SPE and
#     jointly (`outlier`), and of training rows jointly, for the default
#     limits (fitted to the left-out values below the rank) and for
#     limits = "parametric" (normal theory's, the default below the rank
#     before).
# (b) Real data, random 70 / 30 splits (seed 9100 + split), LOO, ncomp 3
#     (2 for oliveoil): oliveoil (11 training rows, level 0.95), yarn (20)
#     and gasoline (42) at 0.99.
# (c) One extreme row: 200 rows of exponential X (p = 20), y = x1 - x2 +
#     N(0, 1), scale = TRUE, ncomp 3, one cell set to 1e6 (--sets / 3 data
#     sets), the parametric limits at 0.95 and 0.99: per cent of training
#     rows flagged, against the same data without the extreme cell, and the
#     calls that failed.
#
# Goal: (a) and (b) within level +/- 3 points at 0.95 and +/- 1 at 0.99 for
# new rows; (c) no failure, and about the share of the clean data.

suppressPackageStartupMessages({ library(quorvex); library(parallel) })

script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f) == 1) dirname(normalizePath(f)) else "bench"
})
source(file.path(script_dir, "script_args.R"))
sets <- as.integer(opt("sets", "60"))
n_new <- as.integer(opt("new", "200"))
splits <- as.integer(opt("splits", "40"))
cores <- as.integer(opt("cores", "4"))
out_file <- opt("out", file.path(script_dir, "small_limits_study.md"))
factor_sd <- c(1, 0.8, 0.65)
k <- 3

draw_scores <- function(m, population) {
  z <- switch(population,
              gaussian = matrix(rnorm(m * k), m, k),
              t3 = matrix(rt(m * k, 3), m, k) / sqrt(3),
              skewed = (matrix(rchisq(m * k, 2), m, k) - 2) / 2)
  sweep(z, 2, factor_sd, "*")
}

# Shares flagged: new rows by T2, SPE (each against its own limit, under
# the limit's own reading of a new row) and jointly; training rows jointly.
shares <- function(fit, newX, A, lv, limits) {
  tr <- diagnostics(fit, ncomp = A, level = lv, limits = limits)
  nw <- diagnostics(fit, ncomp = A, newdata = newX, level = lv, limits = limits)
  T2 <- nw$T2
  SPE <- nw$SPE
  if (identical(attr(nw, "limits"), "fitted")) {
    under <- quorvex:::under_left_out_models(fit, newX, A)
    seg_of <- quorvex:::row_segments(fit)
    T2 <- apply(under$T2[, seg_of, drop = FALSE], 1, median)
    SPE <- apply(under$SPE[, seg_of, drop = FALSE], 1, median)
  }
  c(T2 = mean(T2 > attr(nw, "T2.limit")), SPE = mean(SPE > attr(nw, "SPE.limit")),
    joint = mean(nw$outlier), train = mean(tr$outlier), fitted = identical(attr(nw, "limits"), "fitted"))
}

cells <- expand.grid(n = c(10, 15, 18, 30, 50, 98), p = c(10, 200),
                     population = c("gaussian", "t3", "skewed"), stringsAsFactors = FALSE)
cells$level <- ifelse(cells$n < 19, 0.95, 0.99)
t_start <- Sys.time()
sim <- mclapply(seq_len(nrow(cells)), function(i) {
  n <- cells$n[i]
  p <- cells$p[i]
  population <- cells$population[i]
  set.seed(8800 + 10 * i)
  L <- matrix(rnorm(p * k), p, k)
  B <- matrix(rnorm(k * 2), k, 2)
  draw <- function(m) {
    T <- draw_scores(m, population)
    list(X = tcrossprod(T, L) + 0.4 * matrix(rnorm(m * p), m, p),
         Y = T %*% B + 0.5 * matrix(rnorm(m * 2), m, 2))
  }
  per_set <- do.call(rbind, lapply(seq_len(sets), function(s) {
    set.seed(1e6 + 1000 * i + s)
    tr <- draw(n)
    nw <- draw(n_new)
    fit <- suppressWarnings(pls2(tr$X, tr$Y, ncomp = k, threads = 1))
    c(default = shares(fit, nw$X, k, cells$level[i], "conformal"),
      parametric = shares(fit, nw$X, k, cells$level[i], "parametric"))
  }))
  list(mean = colMeans(per_set), se = apply(per_set, 2, sd) / sqrt(nrow(per_set)))
}, mc.cores = cores, mc.preschedule = FALSE)
t_sim <- Sys.time()

data(gasoline, yarn, oliveoil, package = "pls")
real <- list(
  oliveoil = list(X = unclass(as.matrix(oliveoil$chemical)),
                  Y = unclass(as.matrix(oliveoil$sensory)), level = 0.95, A = 2, scale = TRUE),
  yarn = list(X = unclass(as.matrix(yarn$NIR)), Y = yarn$density, level = 0.99, A = 3,
              scale = FALSE),
  gasoline = list(X = unclass(as.matrix(gasoline$NIR)), Y = gasoline$octane, level = 0.99,
                  A = 3, scale = FALSE))
real_res <- mclapply(names(real), function(nm) {
  d <- real[[nm]]
  n <- nrow(d$X)
  Y <- as.matrix(d$Y)
  per <- do.call(rbind, lapply(seq_len(splits), function(s) {
    set.seed(9100 + s)
    train <- sort(sample(n, round(0.7 * n)))
    fit <- suppressWarnings(pls2(d$X[train, ], Y[train, , drop = FALSE], ncomp = d$A,
                                 scale = d$scale, threads = 1))
    c(default = shares(fit, d$X[-train, , drop = FALSE], d$A, d$level, "conformal"),
      parametric = shares(fit, d$X[-train, , drop = FALSE], d$A, d$level, "parametric"))
  }))
  list(mean = colMeans(per), se = apply(per, 2, sd) / sqrt(nrow(per)), train = round(0.7 * n),
       n = n, level = d$level)
}, mc.cores = cores)
names(real_res) <- names(real)
t_real <- Sys.time()

extreme <- mclapply(seq_len(max(3, sets %/% 3)), function(s) {
  set.seed(4400 + s)
  n <- 200
  X <- matrix(rexp(n * 20), n, 20)
  y <- X[, 1] - X[, 2] + rnorm(n)
  clean <- pls2(X, y, ncomp = 3, scale = TRUE, threads = 1)
  X[sample(n, 1), sample(20, 1)] <- 1e6
  odd <- pls2(X, y, ncomp = 3, scale = TRUE, threads = 1)
  out <- numeric(0)
  for (lv in c(0.95, 0.99)) {
    got <- tryCatch(mean(diagnostics(odd, ncomp = 3, limits = "parametric", level = lv)$outlier),
                    error = function(e) NA_real_)
    out[paste(lv, "odd")] <- got
    out[paste(lv, "clean")] <- mean(diagnostics(clean, ncomp = 3, limits = "parametric", level = lv)$outlier)
  }
  out
}, mc.cores = cores)
extreme <- do.call(rbind, extreme)
t_end <- Sys.time()

pct <- function(m, se, goal = NULL, lv = NULL) {
  miss <- !is.null(goal) && abs(m - (1 - lv)) > goal + 1e-12
  sprintf("%.1f (%.1f)%s", 100 * m, 100 * se, if (miss) " **x**" else "")
}
tol <- function(lv) if (lv < 0.99) 0.03 else 0.01
row_of <- function(r, lv, kind) {
  g <- function(what, goal = TRUE) {
    key <- paste0(kind, ".", what)
    pct(r$mean[[key]], r$se[[key]], if (goal) tol(lv), lv)
  }
  paste(g("T2"), g("SPE"), g("joint"), g("train", FALSE), sep = " | ")
}
met <- function(kind) {
  rows <- c(lapply(seq_len(nrow(cells)), function(i) list(r = sim[[i]], lv = cells$level[i])),
            lapply(real_res, function(r) list(r = r, lv = r$level)))
  sum(vapply(rows, function(x) abs(x$r$mean[[paste0(kind, ".joint")]] - (1 - x$lv)) <= tol(x$lv) + 1e-12, NA))
}
lines <- c(
  "# Outlier limits below the conformal rank, and beside one extreme row", "",
  sprintf("Written by `bench/small_limits_study.R` on %s (quorvex %s, %s; %d processes). Simulations: %.0f s, %d data sets a cell, %d new rows each; real data: %.0f s, %d splits each; the extreme row: %.0f s, %d data sets.",
          format(Sys.Date()), packageVersion("quorvex"), R.version.string, cores,
          as.numeric(difftime(t_sim, t_start, units = "secs")), sets, n_new,
          as.numeric(difftime(t_real, t_sim, units = "secs")), splits,
          as.numeric(difftime(t_end, t_real, units = "secs")), nrow(extreme)), "",
  "Each entry: per cent of rows flagged, pooled, and in brackets its Monte Carlo standard error. **x** marks a miss of the goal for new rows (5 +/- 3 at 0.95, 1 +/- 1 at 0.99). Default: the limits diagnostics() uses, here the scaled F fitted to the left-out values (every cell has fewer rows than the conformal rank needs); parametric: limits = \"parametric\", normal theory's forms, which were the default here before. The joint flag is the `outlier` column; training rows are judged against the limits of the other rows.",
  "", sprintf("Joint flag of new rows within the goal: default %d of %d cells, parametric %d of %d.",
              met("default"), nrow(cells) + length(real_res), met("parametric"),
              nrow(cells) + length(real_res)),
  "", "## Simulations", "",
  "| population, n x p, level | default: new T2 | new SPE | new joint | train joint | parametric: new T2 | new SPE | new joint | train joint |",
  "|---|---|---|---|---|---|---|---|---|")
for (i in seq_len(nrow(cells))) {
  lines <- c(lines, sprintf("| %s, %d x %d, %g | %s | %s |", cells$population[i], cells$n[i],
                            cells$p[i], cells$level[i], row_of(sim[[i]], cells$level[i], "default"),
                            row_of(sim[[i]], cells$level[i], "parametric")))
}
lines <- c(lines, "", "## Real data, random 70 / 30 splits", "",
           "| data set, level | default: new T2 | new SPE | new joint | train joint | parametric: new T2 | new SPE | new joint | train joint |",
           "|---|---|---|---|---|---|---|---|---|")
for (nm in names(real_res)) {
  r <- real_res[[nm]]
  lines <- c(lines, sprintf("| %s (%d of %d rows), %g | %s | %s |", nm, r$train, r$n, r$level,
                            row_of(r, r$level, "default"), row_of(r, r$level, "parametric")))
}
lines <- c(lines, "", "## One extreme row, limits = \"parametric\"", "",
           "| level | clean: training rows flagged | one cell 1e6: flagged | calls that failed |",
           "|---|---|---|---|")
for (lv in c(0.95, 0.99)) {
  odd <- extreme[, paste(lv, "odd")]
  lines <- c(lines, sprintf("| %g | %.1f %% (range %.1f to %.1f) | %.1f %% (range %.1f to %.1f) | %d of %d |", lv,
                            100 * mean(extreme[, paste(lv, "clean")]),
                            100 * min(extreme[, paste(lv, "clean")]), 100 * max(extreme[, paste(lv, "clean")]),
                            100 * mean(odd, na.rm = TRUE), 100 * min(odd, na.rm = TRUE),
                            100 * max(odd, na.rm = TRUE), sum(is.na(odd)), length(odd)))
}
reading <- kept_reading(out_file)
writeLines(c(lines, "", reading), out_file)
cat(c(lines, "", reading), sep = "\n")
