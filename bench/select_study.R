#!/usr/bin/env Rscript
# How many components: every selection rule of pls2() on real train/test
# splits and on simulations with a known number of latent factors, beside
# R's pls (plsr + selectNcomp) on the same data.  Writes the tables to
# bench/select_study.md (or --out FILE) and prints them.
#
#   R_LIBS=/path/to/lib Rscript bench/select_study.R [--sets 40] [--threads 4]
#                                                    [--out FILE]
#
# Needs quorvex and pls installed.  About 10 s on 4 threads of the 15-core
# bench machine (see bench/LOG.md).  Every table is written anew; a
# section "## Reading" already in the output file (the hand-written reading
# of the tables) is kept, after them.  Reruns give the same tables.
#
# Rules compared (all from one pls2 fit per data set, cv_prep = "model",
# select = "randomization" so that every rule is computed):
#   onesigma, min, q2, randomization  fit$selection[rule]
#   q2 (fold, the old default)        pls2(..., cv_prep = "fold")$selection["q2"]
#   pls onesigma, pls randomization   pls::selectNcomp() on plsr(method =
#                                     "oscorespls") with the same validation
#                                     (univariate responses only)
# The randomization rules draw random numbers: set.seed() is called with the
# same seed just before pls2 and before selectNcomp, so both draw alike.
#
# (a) Real splits (test RMSEP at the selected number against the best number
#     0..A on the test rows):
#     yarn      density ~ NIR, train = yarn$train (21 rows), test the other 7,
#               A = 10, LOO; and CV with 7 random segments (seed 7001)
#     gasoline  octane ~ NIR, rows 1-50 train, 51-60 test, A = 10, LOO; and CV
#               with 10 random segments (seed 7002)
#     oliveoil  sensory (6) ~ chemical (5), scale = TRUE, A = 4: outer
#               leave-one-out over the 16 rows, each outer fit on 15 rows
#               choosing by its own inner LOO; the held-out predictions are
#               pooled over the 16 folds and the 6 responses, each response
#               divided by its standard deviation over the 16 rows.
# (b) Simulations, p = 50, 0, 1 or 2 latent factors, n = 10, 20, 40,
#     --sets (40) data sets per cell, seed 10000 * factors + 100 * n + set,
#     A = min(8, n - 2), LOO, scale = FALSE; loadings fixed (seed 4242):
#     l1, l2 orthonormal random vectors of length 1 in R^50, t1, t2 ~ N(0, 1),
#       0 factors: X = 0.5 E,                          y = N(0, 1)
#       1 factor:  X = t1 l1' + 0.5 E,                 y = 1.5 t1 + N(0, 1)
#       2 factors: X = 2 t1 l1' + t2 l2' + 0.5 E,      y = 1.5 t1 + 1.5 t2 + N(0, 1)
#     (E standard normal, n x 50).  With 2 factors the two X variances differ,
#     so the population PLS needs 2 components (with equal ones X'y would be
#     an eigenvector of X'X and 1 component would already be exact).  The
#     first factor is stronger in X there than alone (2 against 1): with
#     X = t1 l1' + 0.6 t2 l2' + 0.5 E a trial run found 1 component best on
#     the test rows in most data sets even at n = 40.
#     Each data set also has 500 test rows from the same model, to give the
#     test RMSEP at the chosen number against the best one.

suppressPackageStartupMessages({
  library(quorvex)
  library(pls)
})

script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f) == 1) dirname(normalizePath(f)) else "bench"
})
source(file.path(script_dir, "script_args.R"))
sets <- as.integer(opt("sets", "40"))
threads <- as.integer(opt("threads", "4"))
out_file <- opt("out", file.path(script_dir, "select_study.md"))

rules <- c("onesigma", "min", "q2", "randomization", "q2 (fold, the old default)",
           "pls onesigma", "pls randomization")

# ---- choosing on one training set -----------------------------------------

# The number each rule picks; `Xtr`, `Ytr` matrices, `segments` NULL for LOO or
# a list of row indices.  `seed` is set before each randomization draw.
choose_all <- function(Xtr, Ytr, A, scale, segments, seed) {
  validation <- if (is.null(segments)) "LOO" else "CV"
  seg <- if (is.null(segments)) 7 else segments
  set.seed(seed)
  fit <- pls2(Xtr, Ytr, ncomp = A, scale = scale, validation = validation, segments = seg,
              cv_prep = "model", select = "randomization", threads = threads,
              progress = FALSE)
  old <- pls2(Xtr, Ytr, ncomp = A, scale = scale, validation = validation, segments = seg,
              cv_prep = "fold", threads = threads, progress = FALSE)
  out <- c(fit$selection[c("onesigma", "min", "q2", "randomization")],
           old$selection[["q2"]], NA, NA)
  names(out) <- rules
  if (ncol(Ytr) == 1) {
    d <- data.frame(y = Ytr[, 1])
    d$X <- Xtr
    m <- if (is.null(segments))
      plsr(y ~ X, data = d, ncomp = A, scale = scale, method = "oscorespls",
           validation = "LOO")
    else
      plsr(y ~ X, data = d, ncomp = A, scale = scale, method = "oscorespls",
           validation = "CV", segments = segments)
    out[["pls onesigma"]] <- selectNcomp(m, "onesigma")
    set.seed(seed)
    out[["pls randomization"]] <- selectNcomp(m, "randomization")
  }
  list(choice = out, fit = fit)
}

# Predictions with 0..A components (a list), 0 being the training mean.
predict_all <- function(fit, Ytr, Xte, A) {
  c(list(matrix(colMeans(Ytr), nrow(Xte), ncol(Ytr), byrow = TRUE)),
    lapply(seq_len(A), function(a) as.matrix(predict(fit, Xte, ncomp = a))))
}

rmse <- function(pred, Yte) sqrt(mean((pred - Yte)^2))

# ---- (a) real splits ---------------------------------------------------------

real_split <- function(name, X, Y, train, A, scale = FALSE, segments = NULL, seed = 1) {
  X <- unclass(as.matrix(X))
  Y <- as.matrix(Y)
  ch <- choose_all(X[train, , drop = FALSE], Y[train, , drop = FALSE], A, scale, segments, seed)
  preds <- predict_all(ch$fit, Y[train, , drop = FALSE], X[!train, , drop = FALSE], A)
  test <- vapply(preds, rmse, numeric(1), Yte = Y[!train, , drop = FALSE])
  list(name = name, choice = ch$choice, test = test)
}

# Outer leave-one-out: each outer fit chooses on its own 15 rows.
nested_loo <- function(name, X, Y, A, scale) {
  X <- unclass(as.matrix(X))
  Y <- as.matrix(Y)
  n <- nrow(X)
  sdY <- apply(Y, 2, sd)
  choice <- matrix(NA_integer_, n, length(rules), dimnames = list(NULL, rules))
  held <- array(NA_real_, c(n, ncol(Y), A + 1))
  for (i in seq_len(n)) {
    tr <- seq_len(n)[-i]
    ch <- choose_all(X[tr, ], Y[tr, ], A, scale, NULL, seed = 8000 + i)
    choice[i, ] <- ch$choice
    pr <- predict_all(ch$fit, Y[tr, ], X[i, , drop = FALSE], A)
    for (a in 0:A) held[i, , a + 1] <- pr[[a + 1]]
  }
  z <- sweep(held, 2, sdY, "/")
  zY <- sweep(Y, 2, sdY, "/")
  fixed <- vapply(0:A, function(a) sqrt(mean((z[, , a + 1] - zY)^2)), numeric(1))
  by_rule <- vapply(rules, function(r) {
    if (all(is.na(choice[, r]))) return(NA_real_)
    e <- vapply(seq_len(n), function(i) z[i, , choice[i, r] + 1] - zY[i, ], numeric(ncol(Y)))
    sqrt(mean(e^2))
  }, numeric(1))
  list(name = name, choice = choice, fixed = fixed, by_rule = by_rule)
}

t_start <- Sys.time()
data(yarn, package = "pls")
data(gasoline, package = "pls")
data(oliveoil, package = "pls")

gas_train <- seq_len(nrow(gasoline)) <= 50
seeded_segments <- function(n, k, seed) {
  set.seed(seed)
  split(sample(n), rep_len(seq_len(k), n))
}
splits <- list(
  real_split("yarn, LOO", yarn$NIR, yarn$density, yarn$train, 10, seed = 7101),
  real_split("yarn, CV 7 random segments", yarn$NIR, yarn$density, yarn$train, 10,
             segments = seeded_segments(sum(yarn$train), 7, 7001), seed = 7102),
  real_split("gasoline, LOO", gasoline$NIR, gasoline$octane, gas_train, 10, seed = 7103),
  real_split("gasoline, CV 10 random segments", gasoline$NIR, gasoline$octane, gas_train, 10,
             segments = seeded_segments(50, 10, 7002), seed = 7104)
)
olive <- nested_loo("oliveoil, outer LOO, inner LOO, scaled", oliveoil$chemical,
                    oliveoil$sensory, 4, scale = TRUE)
t_real <- Sys.time()

# ---- (b) simulations --------------------------------------------------------

p <- 50
loadings <- local({
  set.seed(4242)
  qr.Q(qr(matrix(rnorm(p * 2), p, 2)))
})
simulate <- function(n, factors) {
  E <- matrix(rnorm(n * p), n, p)
  t1 <- rnorm(n)
  t2 <- rnorm(n)
  e <- rnorm(n)
  switch(factors + 1,
         list(X = 0.5 * E, y = e),
         list(X = t1 %o% loadings[, 1] + 0.5 * E, y = 1.5 * t1 + e),
         list(X = 2 * t1 %o% loadings[, 1] + t2 %o% loadings[, 2] + 0.5 * E,
              y = 1.5 * t1 + 1.5 * t2 + e))
}

sizes <- c(10, 20, 40)
cells <- expand.grid(n = sizes, factors = 0:2)
sim <- vector("list", nrow(cells))
for (k in seq_len(nrow(cells))) {
  n <- cells$n[k]
  f <- cells$factors[k]
  A <- min(8, n - 2)
  choice <- matrix(NA_integer_, sets, length(rules), dimnames = list(NULL, rules))
  ratio <- matrix(NA_real_, sets, length(rules), dimnames = list(NULL, rules))
  test_by_a <- matrix(NA_real_, sets, A + 1)
  for (s in seq_len(sets)) {
    seed <- 10000 * f + 100 * n + s
    set.seed(seed)
    tr <- simulate(n, f)
    te <- simulate(500, f)
    Ytr <- matrix(tr$y)
    ch <- choose_all(tr$X, Ytr, A, FALSE, NULL, seed)
    preds <- predict_all(ch$fit, Ytr, te$X, A)
    test <- vapply(preds, rmse, numeric(1), Yte = matrix(te$y))
    choice[s, ] <- ch$choice
    ratio[s, ] <- test[ch$choice + 1] / min(test)
    test_by_a[s, ] <- test
  }
  sim[[k]] <- list(n = n, factors = f, A = A, choice = choice, ratio = ratio,
                   test_by_a = test_by_a)
}
t_sim <- Sys.time()

# ---- tables -------------------------------------------------------------------

fmt <- function(x, d = 3) ifelse(is.na(x), "-", formatC(x, format = "f", digits = d))
md_table <- function(header, rows) {
  c(paste0("| ", paste(header, collapse = " | "), " |"),
    paste0("|", paste(rep("---", length(header)), collapse = "|"), "|"),
    vapply(rows, function(r) paste0("| ", paste(r, collapse = " | "), " |"), ""))
}

lines <- c(
  "# How many components: the selection rules compared",
  "",
  sprintf("Written by `bench/select_study.R` on %s (quorvex %s, pls %s, %s; %d threads). Real data: %.1f s; simulations: %.1f s.",
          format(Sys.Date()), packageVersion("quorvex"), packageVersion("pls"),
          R.version.string, threads, as.numeric(difftime(t_real, t_start, units = "secs")),
          as.numeric(difftime(t_sim, t_real, units = "secs"))),
  "",
  "Rules: `onesigma`, `min`, `q2`, `randomization` are `fit$selection` of one",
  "`pls2(..., cv_prep = \"model\", select = \"randomization\")`; `q2 (fold, the old",
  "default)` is `pls2(..., cv_prep = \"fold\")$selection[\"q2\"]`; `pls onesigma` and",
  "`pls randomization` are `pls::selectNcomp()` on `plsr(method = \"oscorespls\")`",
  "with the same validation (univariate only, so `-` for oliveoil).",
  "",
  "## (a) Real splits",
  "",
  "Test RMSEP with the number each rule chose, over the test RMSEP of the best",
  "number 0..A on the same test rows (1.000 = the best; the goal is at most 1.5).",
  "The chosen number is in brackets.",
  ""
)
real_rows <- lapply(splits, function(s) {
  best <- min(s$test)
  c(s$name, fmt(best), sprintf("%d", which.min(s$test) - 1L),
    vapply(rules, function(r) {
      a <- s$choice[[r]]
      if (is.na(a)) "-" else sprintf("%s (%d)", fmt(s$test[a + 1] / best), a)
    }, ""))
})
olive_best <- min(olive$fixed)
real_rows[[length(real_rows) + 1]] <- c(
  olive$name, fmt(olive_best), sprintf("%d", which.min(olive$fixed) - 1L),
  vapply(rules, function(r) {
    if (is.na(olive$by_rule[[r]])) return("-")
    tab <- table(factor(olive$choice[, r], levels = 0:4))
    picks <- paste(sprintf("%sx%d", names(tab)[tab > 0], tab[tab > 0]), collapse = " ")
    sprintf("%s (%s)", fmt(olive$by_rule[[r]] / olive_best), picks)
  }, ""))
lines <- c(lines, md_table(c("split", "best RMSEP", "best a", rules), real_rows), "",
           "Oliveoil: RMSEP of the 16 held-out rows pooled over the 6 responses, each",
           "response divided by its standard deviation over the 16 rows; the best is the",
           "best number of components fixed for all 16 outer fits; in brackets how often",
           "each number was chosen over the 16 outer fits (`2x12` = 2 components, 12 times).",
           "",
           "Test RMSEP by number of components (original units; oliveoil as above):",
           "")
by_a <- c(lapply(splits, function(s) c(s$name, fmt(s$test))),
          list(c(olive$name, fmt(olive$fixed), rep("", 10 - 4))))
lines <- c(lines, md_table(c("split", sprintf("%d", 0:10)), by_a), "")

lines <- c(lines,
  "## (b) Simulations",
  "",
  sprintf("%d data sets per cell, p = 50, A = min(8, n - 2), LOO; model in the script's header.", sets),
  "Each cell: how often the rule chose more components than the true number of",
  "factors / fewer.  Goal for \"too many\": at most pls onesigma's count on the same",
  "data plus 2.",
  "")
sim_rows <- lapply(sim, function(c) {
  c(sprintf("%d", c$factors), sprintf("%d", c$n),
    vapply(rules, function(r) {
      sprintf("%d / %d", sum(c$choice[, r] > c$factors), sum(c$choice[, r] < c$factors))
    }, ""))
})
lines <- c(lines, md_table(c("factors", "n", rules), sim_rows), "",
  "Mean over the data sets of the test RMSEP (500 new rows) at the chosen number over",
  "the test RMSEP of the best number for that data set:",
  "")
ratio_rows <- lapply(sim, function(c) {
  c(sprintf("%d", c$factors), sprintf("%d", c$n),
    vapply(rules, function(r) fmt(mean(c$ratio[, r])), ""))
})
lines <- c(lines, md_table(c("factors", "n", rules), ratio_rows), "",
  "Which number is best on the test rows, as a check that the true number is the",
  "one to find: mean test RMSEP over the data sets with 0 to 4 components, and how",
  "often each number was the best for its data set.",
  "")
check_rows <- lapply(sim, function(c) {
  best <- table(factor(apply(c$test_by_a, 1, which.min) - 1L, levels = 0:c$A))
  c(sprintf("%d", c$factors), sprintf("%d", c$n), fmt(colMeans(c$test_by_a)[1:5]),
    paste(sprintf("%sx%d", names(best)[best > 0], best[best > 0]), collapse = " "))
})
lines <- c(lines, md_table(c("factors", "n", sprintf("%d comps", 0:4), "best number (count)"),
                           check_rows), "")

# Agreement of quorvex's rules with pls's on the same data (same seed).
agree <- function(a, b) {
  ok <- !is.na(a) & !is.na(b)
  c(sum(a[ok] == b[ok]), sum(ok))
}
all_choice <- do.call(rbind, c(lapply(sim, `[[`, "choice"),
                               lapply(splits, function(s) s$choice)))
a1 <- agree(all_choice[, "onesigma"], all_choice[, "pls onesigma"])
a2 <- agree(all_choice[, "randomization"], all_choice[, "pls randomization"])
lines <- c(lines, "## Agreement with pls on the same data",
  "",
  sprintf("onesigma = pls onesigma on %d of %d univariate data sets (simulations and real splits); randomization = pls randomization (same seed) on %d of %d.",
          a1[1], a1[2], a2[1], a2[2]),
  "")

# The two goals, per rule.
real_ratio <- vapply(rules, function(r) {
  per <- vapply(splits, function(s) {
    a <- s$choice[[r]]
    if (is.na(a)) NA_real_ else s$test[a + 1] / min(s$test)
  }, numeric(1))
  max(c(per, olive$by_rule[[r]] / olive_best), na.rm = TRUE)
}, numeric(1))
too_many <- function(c, r) sum(c$choice[, r] > c$factors)
over <- vapply(rules, function(r) {
  sum(vapply(sim, function(c) too_many(c, r) > too_many(c, "pls onesigma") + 2, logical(1)))
}, integer(1))
goal_rows <- lapply(rules, function(r) {
  c(r, fmt(real_ratio[[r]]), if (real_ratio[[r]] <= 1.5) "yes" else "no",
    sprintf("%d of %d", over[[r]], length(sim)), if (over[[r]] == 0) "yes" else "no")
})
lines <- c(lines, "## The goals",
  "",
  "Worst ratio over the real splits (goal: at most 1.5 on every one; the pls rules",
  "over the univariate splits only), and the number of simulation cells where the",
  "rule chose too many more often than pls onesigma plus 2 (goal: none).",
  "",
  md_table(c("rule", "worst real ratio", "real goal", "cells over pls onesigma + 2", "simulation goal"),
           goal_rows), "")

if (file.exists(out_file)) {
  old <- readLines(out_file)
  at <- grep("^## Reading", old)
  if (length(at) > 0) lines <- c(lines, old[at[1]:length(old)])
}
writeLines(lines, out_file)
cat(lines, sep = "\n")
