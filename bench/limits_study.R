#!/usr/bin/env Rscript
# How often the outlier limits of diagnostics() flag rows that are not
# outliers, on populations like real data: heavy-tailed and skewed scores,
# uneven noise, p much larger than n, and random splits of real data sets.
# Both kinds of limits: the distribution-free ones (limits = "conformal",
# the default) and the parametric ones (limits = "parametric").  A
# calibrated limit flags 1 - level of such rows, for training rows, for new
# rows, and for the joint flag (`outlier`).
# Writes bench/limits_study.md (or --out FILE) and prints it.
#
#   OPENBLAS_NUM_THREADS=1 R_LIBS=/path/to/lib Rscript bench/limits_study.R
#       [--sets 60] [--new 200] [--splits 40] [--cores 2] [--out FILE]
#
# Needs quorvex and pls (for its data sets).  Fixed seeds: reruns give the
# same tables.  The parametric T2 limit of new rows refits up to 50 of the
# fit's segments a call, which is most of the run time.
#
# (a) Simulations.  k = 3 latent factors, q = 2 responses, ncomp = 3:
#       x = L t + e,  y = B' t + f,  L: p x 3 and B: 3 x 2 N(0, 1) per cell,
#     scores t of sd (1, 0.8, 0.65) drawn by population:
#       gaussian: normal;
#       t3: Student's t with 3 df, scaled to the same sd (heavy tails);
#       skewed: (chi2(2) - 2) / 2 scaled to the same sd;
#       uneven: normal scores, noise sd per column 0.4 exp(N(0, 0.75^2)) and
#         per row exp(N(0, 0.5^2)) (each row its own scale, drawn anew);
#     noise e ~ 0.4 N(0, 1) and f ~ 0.5 N(0, 1) otherwise.
#     Shapes n x p: 30 x 10, 50 x 100, 100 x 50, 200 x 100, 30 x 200,
#     30 x 1000.  Validation "LOO" for n <= 50, else "CV" with 10 random
#     segments.  --sets data sets per cell, each with --new new rows.
#     Reported: per cent of rows flagged, pooled over the data sets, and its
#     Monte Carlo standard error (the sd of the per-set shares over
#     sqrt(sets)).  Rows are flagged as diagnostics() flags them: under the
#     conformal limits a training row against the limit of the other rows'
#     left-out statistics, a new row against each training row under that
#     row's left-out model.
# (b) Real data, random splits: gasoline (60 x 401, octane), yarn (28 x 268,
#     density), mayonnaise (54 x 351, the oil type as a classifier), 70 % of
#     the rows to train (seed 9100 + split), the rest new, ncomp 3, LOO.
#     With few new rows a split says little; the pooled share over --splits
#     splits is the figure, with its standard error.
#
# Goal: every cell within level +/- 1.5 points at 0.95 and +/- 0.7 at 0.99.

suppressPackageStartupMessages({ library(quorvex); library(parallel) })

script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f) == 1) dirname(normalizePath(f)) else "bench"
})
source(file.path(script_dir, "script_args.R"))
sets <- as.integer(opt("sets", "60"))
n_new <- as.integer(opt("new", "200"))
splits <- as.integer(opt("splits", "40"))
cores <- as.integer(opt("cores", "2"))
out_file <- opt("out", file.path(script_dir, "limits_study.md"))
levels <- c(0.95, 0.99)
factor_sd <- c(1, 0.8, 0.65)
k <- 3

# ---- populations -------------------------------------------------------------

draw_scores <- function(m, population) {
  z <- switch(population,
              gaussian = , uneven = matrix(rnorm(m * k), m, k),
              t3 = matrix(rt(m * k, 3), m, k) / sqrt(3),
              skewed = (matrix(rchisq(m * k, 2), m, k) - 2) / 2)
  sweep(z, 2, factor_sd, "*")
}

draw_rows <- function(m, cell, population) {
  T <- draw_scores(m, population)
  p <- nrow(cell$L)
  E <- matrix(rnorm(m * p), m, p)
  E <- if (population == "uneven") sweep(E * exp(rnorm(m, sd = 0.5)), 2, cell$col_sd, "*")
       else 0.4 * E
  list(X = tcrossprod(T, cell$L) + E, Y = T %*% cell$B + 0.5 * matrix(rnorm(m * 2), m, 2))
}

# The shares a diagnostics() result flags: by T2, by SPE and jointly, each
# as diagnostics() judges the joint flag: under the conformal limits a
# training row against the other rows' limit, a new row against each
# training row under that row's left-out model (`fit`, `newX` given).
flag_shares <- function(d, training, fit = NULL, newX = NULL) {
  lv <- attr(d, "level")
  A <- attr(d, "ncomp")
  conformal <- identical(attr(d, "limits"), "conformal")
  under <- if (conformal && !training) quorvex:::under_left_out_models(fit, newX, A)
  by <- function(stat, lim, which) {
    if (is.na(lim)) return(NA_real_)
    if (conformal && training) return(mean(quorvex:::beyond_others(stat, lv)))
    if (is.null(under)) return(mean(stat > lim))
    left <- if (which == "T2") quorvex:::left_out_t2(fit, A) else fit$cv_xres[, A + 1L]
    mean(quorvex:::beyond_paired(left, under[[which]], quorvex:::row_segments(fit), lv))
  }
  c(T2 = by(d$T2, attr(d, "T2.limit"), "T2"), SPE = by(d$SPE, attr(d, "SPE.limit"), "SPE"),
    joint = mean(d$outlier))
}

limit_kinds <- c("conformal", "parametric")

one_set <- function(fit, newX, ncomp) {
  out <- numeric(0)
  for (kind in limit_kinds) for (lv in levels) {
    tr <- diagnostics(fit, ncomp = ncomp, level = lv, limits = kind)
    nw <- diagnostics(fit, ncomp = ncomp, newdata = newX, level = lv, limits = kind)
    used <- attr(tr, "limits")
    a <- flag_shares(tr, TRUE)
    b <- flag_shares(nw, FALSE, fit, newX)
    names(a) <- paste(kind, lv, "train", names(a))
    names(b) <- paste(kind, lv, "new", names(b))
    # Where the conformal limits need more rows than the fit has, the
    # parametric ones stand in: marked, so the table says which was measured.
    out <- c(out, a, b, stats::setNames(as.numeric(used == kind), paste(kind, lv, "own")))
  }
  out
}

shapes <- data.frame(n = c(30, 50, 100, 200, 30, 30), p = c(10, 100, 50, 100, 200, 1000))
populations <- c("gaussian", "t3", "skewed", "uneven")
cells <- merge(data.frame(population = populations), shapes)
cells <- cells[order(match(cells$population, populations), cells$p > cells$n, cells$n), ]

t_start <- Sys.time()
results <- mclapply(seq_len(nrow(cells)), function(i) {
  n <- cells$n[i]
  p <- cells$p[i]
  population <- as.character(cells$population[i])
  set.seed(8800 + 10 * i)
  cell <- list(L = matrix(rnorm(p * k), p, k), B = matrix(rnorm(k * 2), k, 2),
               col_sd = 0.4 * exp(rnorm(p, sd = 0.75)))
  t0 <- Sys.time()
  per_set <- do.call(rbind, lapply(seq_len(sets), function(s) {
    set.seed(1e6 + 1000 * i + s)
    tr <- draw_rows(n, cell, population)
    nw <- draw_rows(n_new, cell, population)
    cv <- if (n <= 50) list(validation = "LOO") else list(validation = "CV", segments = 10)
    fit <- suppressWarnings(do.call(pls2, c(list(tr$X, tr$Y, ncomp = k, threads = 1), cv)))
    one_set(fit, nw$X, k)
  }))
  message(sprintf("%s, n = %d, p = %d: %d sets, %.1f s", population, n, p, sets,
                  as.numeric(difftime(Sys.time(), t0, units = "secs"))))
  list(mean = colMeans(per_set, na.rm = TRUE),
       se = apply(per_set, 2, sd, na.rm = TRUE) / sqrt(nrow(per_set)))
}, mc.cores = cores, mc.preschedule = FALSE)
t_sim <- Sys.time()

# ---- real data ---------------------------------------------------------------

data(gasoline, yarn, mayonnaise, package = "pls")
real <- list(
  gasoline = list(X = unclass(as.matrix(gasoline$NIR)), Y = gasoline$octane),
  yarn = list(X = unclass(as.matrix(yarn$NIR)), Y = yarn$density),
  mayonnaise = list(X = unclass(as.matrix(mayonnaise$NIR)), Y = factor(mayonnaise$oil.type)))

real_results <- mclapply(names(real), function(name) {
  d <- real[[name]]
  n <- nrow(d$X)
  per_split <- do.call(rbind, lapply(seq_len(splits), function(s) {
    set.seed(9100 + s)
    train <- sort(sample(n, round(0.7 * n)))
    Y <- if (is.factor(d$Y)) droplevels(d$Y[train]) else d$Y[train]
    fit <- suppressWarnings(pls2(d$X[train, ], Y, ncomp = k, threads = 1))
    one_set(fit, d$X[-train, , drop = FALSE], k)
  }))
  list(mean = colMeans(per_split, na.rm = TRUE),
       se = apply(per_split, 2, sd, na.rm = TRUE) / sqrt(nrow(per_split)),
       n = n, train = round(0.7 * n))
}, mc.cores = cores)
names(real_results) <- names(real)
t_real <- Sys.time()

# ---- tables ------------------------------------------------------------------

pct <- function(x) if (is.na(x)) "-" else sprintf("%.1f", 100 * x)
goal_ok <- function(rate, lv) {
  if (is.na(rate)) return(TRUE)
  abs(rate - (1 - lv)) <= (if (lv == 0.95) 0.015 else 0.007) + 1e-12
}
entry <- function(r, key, lv, kind) {
  m <- r$mean[[key]]
  own <- r$mean[[paste(kind, lv, "own")]]
  sprintf("%s (%s)%s%s", pct(m), pct(r$se[[key]]), if (goal_ok(m, lv)) "" else " **x**",
          if (kind == "conformal" && own < 1) " (p)" else "")
}
columns <- c("train T2", "train SPE", "train joint", "new T2", "new SPE", "new joint")
table_for <- function(kind, lv, rows, label) {
  head <- c(sprintf("| %s | %s |", label, paste(columns, collapse = " | ")),
            paste0("|", strrep("---|", length(columns) + 1)))
  body <- vapply(names(rows), function(nm) {
    r <- rows[[nm]]
    sprintf("| %s | %s |", nm, paste(vapply(columns, function(cl)
      entry(r, paste(kind, lv, cl), lv, kind), ""), collapse = " | "))
  }, "")
  c(head, body, "")
}
sim_rows <- stats::setNames(results, sprintf("%s, %d x %d", cells$population, cells$n, cells$p))
real_rows <- stats::setNames(real_results, sprintf("%s (%d of %d rows)", names(real_results),
                                                 vapply(real_results, `[[`, 0, "train"),
                                                 vapply(real_results, `[[`, 0, "n")))
met <- function(kind, lv, rows) {
  keys <- paste(kind, lv, columns)
  ok <- vapply(rows, function(r) vapply(keys, function(key) goal_ok(r$mean[[key]], lv), NA),
               logical(length(keys)))
  sprintf("%d of %d", sum(ok), length(ok))
}

lines <- c(
  "# Outlier limits on populations like real data",
  "",
  sprintf("Written by `bench/limits_study.R` on %s (quorvex %s, pls %s, %s; %d processes). Simulations: %.0f s, %d data sets a cell, %d new rows each; real data: %.0f s, %d splits each.",
          format(Sys.Date()), packageVersion("quorvex"), packageVersion("pls"), R.version.string,
          cores, as.numeric(difftime(t_sim, t_start, units = "secs")), sets, n_new,
          as.numeric(difftime(t_real, t_sim, units = "secs")), splits),
  "",
  "Each entry: per cent of rows flagged, pooled, and in brackets its Monte Carlo standard error. **x** marks a miss of the goal (5 +/- 1.5 at 0.95, 1 +/- 0.7 at 0.99). (p): the conformal limits need more rows than the fit has at this level (19 at 0.95, 99 at 0.99), and diagnostics() used the parametric ones. Under the conformal limits a training row is judged against the limit of the other rows, a new row against each training row under that row's left-out model (T2 and SPE alone as the joint flag is judged); the joint flag is the `outlier` column.",
  "")
for (kind in limit_kinds) for (lv in levels) {
  lines <- c(lines, sprintf("## limits = \"%s\", level %.2f (target %g %%)", kind, lv, 100 * (1 - lv)),
             "", sprintf("Goals met: simulations %s, real data %s.", met(kind, lv, sim_rows),
                         met(kind, lv, real_rows)), "",
             table_for(kind, lv, sim_rows, "population, n x p"),
             table_for(kind, lv, real_rows, "data set"))
}

reading <- kept_reading(out_file)
writeLines(c(lines, reading), out_file)
cat(c(lines, reading), sep = "\n")
