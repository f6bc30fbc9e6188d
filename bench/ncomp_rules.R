#!/usr/bin/env Rscript
# Which rule picks the number of components that predicts best: every rule
# of pls2() and some candidates, on random 70/30 splits of pls's real sets
# and on simulations, against the best test RMSEP over 0..25 components.
# Writes bench/ncomp_rules.md (or --out FILE) and prints it.
#
#   R_LIBS=/path/to/lib Rscript bench/ncomp_rules.R [--splits 20] [--noise 40]
#                                                   [--cores 4] [--out FILE]
#
# Needs quorvex and pls.  Each split is one whole-model leave-one-out fit at
# A = min(25, the most the training rows allow) components, on one thread,
# the splits spread over --cores processes (parallel::mclapply); the default
# call pls2(X, Y) is fitted beside it.  Seeds are fixed: reruns give the
# same tables.  A "## Reading" section already in the output file is kept.
#
# Metric, per split: for each response, the test RMSEP with the rule's pick
# over the lowest test RMSEP over 0..A, averaged over the responses (1 =
# the best number).  Per set: the median and the worst over its splits.
#
# Real sets (70 % of the rows to train, 30 % to test, drawn per split):
#   gasoline    octane ~ NIR (60 x 401), not scaled
#   yarn        density ~ NIR (28 x 268), not scaled
#   oliveoil    sensory (6) ~ chemical (5) (16 rows), scaled
#   mayonnaise  the 6 oil types as indicators ~ NIR (162 x 351), not scaled
# Simulations (n training rows, 500 test rows from the same model, a new
# data set per split; 4 latent factors of sd 2, 1.5, 1, 0.7, random
# loadings, y = the factors' sum plus noise of sd 1):
#   heavy       n = 40, p = 50, scores t with 3 degrees of freedom
#   uneven      n = 40, p = 100, noise sd from 0.1 to 3 across the columns
#   wide        n = 30, p = 1000 (p >> n), noise sd 1
#   noise       n = 30, p = 50, X and y independent N(0, 1): nothing to find
#               (--noise data sets); "over" counts picks above 0.
#
# Rules (every one from the same residuals, pooled over the responses in the
# units the fit prepared them in):
#   onesigma       the fewest components within 1 standard error of the lowest
#                  RMSECV (pls's selectNcomp "onesigma"; the default rule)
#   halfsigma, quartersigma   the same within 0.5 and 0.25 standard errors
#                  (select = "halfsigma" is a rule of pls2())
#   min            the lowest RMSECV
#   q2             the Q2 rule
#   randomization  van der Voet's randomization test at alpha 0.01 (pls's
#                  selectNcomp "randomization")
#   wold           Wold's R: the first h with PRESS(h + 1) / PRESS(h) >= 1
#                  (select = "wold")
#   wold 0.95      the first h with PRESS(h + 1) / PRESS(h) >= 0.95
#   stacked        not a number: convex weights on the left-out predictions
#                  of 0..A components, shrunk toward the one-sigma pick,
#                  used to predict the test rows (for reference)
#   default        pls2(X, Y): the search of the default ncomp, one-sigma
#   cap 10         one-sigma on components 0..min(10, A): the old default
#                  (the first 10 components of the fit are those of a fit
#                  to 10, bit for bit)

suppressPackageStartupMessages({
  library(quorvex)
  library(pls)
  library(parallel)
})
script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f) == 1) dirname(normalizePath(f)) else "bench"
})
source(file.path(script_dir, "script_args.R"))
splits <- as.integer(opt("splits", "20"))
noise_sets <- as.integer(opt("noise", "40"))
cores <- as.integer(opt("cores", "4"))
out_file <- opt("out", file.path(script_dir, "ncomp_rules.md"))
A_max <- 25L

rules <- c("onesigma", "halfsigma", "quartersigma", "min", "q2", "randomization", "wold",
           "wold 0.95", "stacked", "default", "cap 10")

# ---- the rules on one fit's residuals ---------------------------------------

within_sigma <- function(resid, k) quorvex:::select_sigma(resid, k)
wold_r <- function(resid, limit) quorvex:::select_wold(resid, limit)

# Convex weights w over 0..A minimising ||resid(w)||^2 + lambda N ||w - e_k||^2
# (projected gradient on the simplex); resid in prepared units, stacked
# predictions = sum_h w_h pred_h.
simplex_project <- function(v) {
  u <- sort(v, decreasing = TRUE)
  css <- cumsum(u)
  rho <- max(which(u - (css - 1) / seq_along(u) > 0))
  pmax(v - (css[rho] - 1) / rho, 0)
}

stack_weights <- function(resid, k, lambda = 0.05) {
  K <- dim(resid)[3]
  R <- matrix(resid, ncol = K)
  ok <- stats::complete.cases(R)
  R <- R[ok, , drop = FALSE]
  N <- nrow(R)
  G <- crossprod(R) / N                 # residuals are y - pred: r(w) = R w
  e <- numeric(K)
  e[k + 1L] <- 1
  H <- G + lambda * diag(K)
  w <- e
  step <- 1 / max(eigen(H, symmetric = TRUE, only.values = TRUE)$values)
  for (i in seq_len(500)) w <- simplex_project(w - step * (drop(H %*% w) - lambda * e))
  w
}

test_rmsep <- function(fit, Xte, Yte, A) {
  do.call(rbind, lapply(0:A, function(h) {
    pred <- as.matrix(predict(fit, Xte, ncomp = h))
    sqrt(colMeans((Yte - pred)^2))
  }))                                    # (A + 1) x q
}

# One split: the picks of every rule and the ratios.
one_split <- function(Xtr, Ytr, Xte, Yte, scale, seed) {
  A <- min(A_max, nrow(Xtr) - 2L, ncol(Xtr))
  set.seed(seed)
  fit <- suppressWarnings(suppressMessages(
    pls2(Xtr, Ytr, ncomp = A, scale = scale, threads = 1, select = "randomization")))
  A <- fit$ncomp
  dflt <- suppressWarnings(suppressMessages(pls2(Xtr, Ytr, scale = scale, threads = 1)))
  resid <- sweep(quorvex:::cv_residuals(fit), 2L, fit$scale$Y, "/")
  sel <- fit$selection
  os <- sel[["onesigma"]]
  picks <- c(onesigma = os, halfsigma = within_sigma(resid, 0.5),
             quartersigma = within_sigma(resid, 0.25), min = sel[["min"]], q2 = sel[["q2"]],
             randomization = sel[["randomization"]], wold = wold_r(resid, 1),
             "wold 0.95" = wold_r(resid, 0.95), stacked = NA,
             default = dflt$selected,
             "cap 10" = quorvex:::select_onesigma(resid[, , seq_len(min(10L, A) + 1L), drop = FALSE]))
  err <- test_rmsep(fit, Xte, Yte, A)
  best <- apply(err, 2L, min)
  ratio_at <- function(h) mean(err[h + 1L, ] / best)
  ratios <- vapply(names(picks), function(r) {
    if (r == "default" && picks[[r]] > A) {
      e <- sqrt(colMeans((Yte - as.matrix(predict(dflt, Xte, ncomp = picks[[r]])))^2))
      return(mean(e / best))
    }
    if (is.na(picks[[r]])) NA_real_ else ratio_at(picks[[r]])
  }, numeric(1))
  # Stacked: the weights from the left-out predictions, the test rows
  # predicted by the same weights over 0..A.
  w <- stack_weights(resid, os)
  preds <- vapply(0:A, function(h) as.matrix(predict(fit, Xte, ncomp = h)),
                  matrix(0, nrow(Xte), ncol(Yte)))
  stacked <- apply(preds, c(1L, 2L), function(v) sum(v * w))
  ratios[["stacked"]] <- mean(sqrt(colMeans((Yte - matrix(stacked, nrow(Xte)))^2)) / best)
  picks[["stacked"]] <- sum(w * (0:A))
  list(picks = picks, ratios = ratios, A = A, looked = dflt$ncomp)
}

# ---- the sets -----------------------------------------------------------------

pls_set <- function(name) {
  env <- new.env()
  utils::data(list = name, package = "pls", envir = env)
  d <- env[[name]]
  switch(name,
    gasoline = list(X = unclass(d$NIR), Y = cbind(octane = d$octane), scale = FALSE),
    yarn = list(X = unclass(d$NIR), Y = cbind(density = d$density), scale = FALSE),
    oliveoil = list(X = unclass(d$chemical), Y = unclass(d$sensory), scale = TRUE),
    mayonnaise = list(X = unclass(d$NIR),
                      Y = sapply(sort(unique(d$oil.type)), function(k) as.numeric(d$oil.type == k)),
                      scale = FALSE))
}

real_split <- function(set, s, seed) {
  n <- nrow(set$X)
  set.seed(seed)
  tr <- sort(sample.int(n, round(0.7 * n)))
  one_split(set$X[tr, , drop = FALSE], set$Y[tr, , drop = FALSE],
            set$X[-tr, , drop = FALSE], set$Y[-tr, , drop = FALSE], set$scale, seed)
}

simulate <- function(kind, n, seed) {
  set.seed(seed)
  p <- switch(kind, heavy = 50L, uneven = 100L, wide = 1000L, noise = 50L)
  sds <- c(2, 1.5, 1, 0.7)
  L <- matrix(rnorm(4 * p), 4, p) / sqrt(p) * sqrt(10)
  noise_sd <- if (kind == "uneven") seq(0.1, 3, length.out = p) else rep(1, p)
  draw <- function(m) {
    if (kind == "noise")
      return(list(X = matrix(rnorm(m * p), m, p), Y = cbind(y = rnorm(m))))
    S <- if (kind == "heavy") matrix(rt(m * 4, df = 3), m, 4) else matrix(rnorm(m * 4), m, 4)
    S <- sweep(S, 2L, sds, "*")
    X <- S %*% L + sweep(matrix(rnorm(m * p), m, p), 2L, noise_sd, "*")
    list(X = X, Y = cbind(y = rowSums(S) + rnorm(m)))
  }
  tr <- draw(n)
  te <- draw(500L)
  one_split(tr$X, tr$Y, te$X, te$Y, FALSE, seed)
}

cases <- c(
  lapply(c("gasoline", "yarn", "oliveoil", "mayonnaise"), function(nm)
    list(name = nm, kind = "real", runs = splits)),
  list(list(name = "heavy", kind = "sim", n = 40L, runs = splits),
       list(name = "uneven", kind = "sim", n = 40L, runs = splits),
       list(name = "wide", kind = "sim", n = 30L, runs = splits),
       list(name = "noise", kind = "sim", n = 30L, runs = noise_sets)))

started <- proc.time()[["elapsed"]]
jobs <- do.call(rbind, lapply(seq_along(cases), function(i)
  data.frame(case = i, run = seq_len(cases[[i]]$runs))))
sets <- lapply(cases, function(cs) if (cs$kind == "real") pls_set(cs$name))
results <- mclapply(seq_len(nrow(jobs)), function(j) {
  cs <- cases[[jobs$case[j]]]
  seed <- 42000L + 1000L * jobs$case[j] + jobs$run[j]
  if (cs$kind == "real") real_split(sets[[jobs$case[j]]], jobs$run[j], seed)
  else simulate(cs$name, cs$n, seed)
}, mc.cores = cores, mc.preschedule = FALSE)
failed <- vapply(results, inherits, logical(1), "try-error")
if (any(failed)) stop("runs failed: ", paste(unique(unlist(results[failed])), collapse = "; "))
secs <- proc.time()[["elapsed"]] - started

# ---- tables ---------------------------------------------------------------------

by_case <- split(results, jobs$case)
ratio_matrix <- function(rs) do.call(rbind, lapply(rs, `[[`, "ratios"))
pick_matrix <- function(rs) do.call(rbind, lapply(rs, `[[`, "picks"))
f3 <- function(x) sprintf("%.3f", x)
lines <- c("# The number of components: rules against the best on test rows", "",
           sprintf("Written by `bench/ncomp_rules.R` (quorvex %s, pls %s, %s); %d splits per real set and simulation, %d pure-noise sets; %.0f s on %d processes.",
                   utils::packageVersion("quorvex"), utils::packageVersion("pls"),
                   R.version.string, splits, noise_sets, secs, cores), "",
           "Test RMSEP at the rule's pick over the lowest test RMSEP over 0..A (A = min(25, n - 2, p)), averaged over the responses: median / worst over the splits (1.000 = the best).", "",
           paste0("| set | n x p x q (training) | ", paste(rules, collapse = " | "), " |"),
           paste0("|---|---|", strrep("---|", length(rules))))
med <- worst <- matrix(NA_real_, length(cases), length(rules), dimnames = list(NULL, rules))
for (i in seq_along(cases)) {
  r <- ratio_matrix(by_case[[as.character(i)]])
  med[i, ] <- apply(r[, rules, drop = FALSE], 2L, stats::median)
  worst[i, ] <- apply(r[, rules, drop = FALSE], 2L, max)
  cs <- cases[[i]]
  dims <- if (cs$kind == "real") {
    s <- sets[[i]]
    sprintf("%d x %d x %d", round(0.7 * nrow(s$X)), ncol(s$X), ncol(s$Y))
  } else sprintf("%d x %d x 1", cs$n, switch(cs$name, heavy = 50, uneven = 100, wide = 1000, noise = 50))
  lines <- c(lines, sprintf("| %s | %s | %s |", cs$name, dims,
                            paste(f3(med[i, ]), "/", f3(worst[i, ]), collapse = " | ")))
}
signal <- vapply(cases, `[[`, "", "name") != "noise"
lines <- c(lines, sprintf("| mean of the sets' medians (all but noise) | | %s |",
                          paste(f3(colMeans(med[signal, , drop = FALSE])), collapse = " | ")),
           sprintf("| worst of the sets' worst (all but noise) | | %s |",
                   paste(f3(apply(worst[signal, , drop = FALSE], 2L, max)), collapse = " | ")))

noise_i <- which(!signal)
np <- pick_matrix(by_case[[as.character(noise_i)]])
over <- colSums(np[, setdiff(rules, "stacked"), drop = FALSE] > 0)
lines <- c(lines, "", sprintf("Pure noise (30 x 50, %d sets): how many picked 1 component or more (stacked: weight off 0 components above 0.5).", noise_sets), "",
           paste0("| ", paste(rules, collapse = " | "), " |"),
           paste0("|", strrep("---|", length(rules))),
           paste0("| ", paste(c(over[setdiff(rules, "stacked")][seq_len(match("stacked", rules) - 1L)],
                                sum(vapply(by_case[[as.character(noise_i)]], function(r) r$picks[["stacked"]] > 0.5, logical(1))),
                                over[rules[(match("stacked", rules) + 1L):length(rules)]]),
                              collapse = " | "), " |"))

lines <- c(lines, "", "Median pick per set (stacked: the weighted mean number), and how far the default call looked (median, largest):", "",
           paste0("| set | ", paste(rules, collapse = " | "), " | default looked at |"),
           paste0("|---|", strrep("---|", length(rules) + 1L)))
for (i in seq_along(cases)) {
  rs <- by_case[[as.character(i)]]
  pm <- pick_matrix(rs)
  looked <- vapply(rs, `[[`, 0L, "looked")
  lines <- c(lines, sprintf("| %s | %s | %g, %d |", cases[[i]]$name,
                            paste(sprintf("%g", round(apply(pm[, rules, drop = FALSE], 2L, stats::median), 1)),
                                  collapse = " | "), stats::median(looked), max(looked)))
}

# The decision: a rule replaces the default only if it beats both
# onesigma and min on the median (mean of the sets' medians), is no worse
# than onesigma on the worst split of any set, and over-selects on noise
# no more often.
cand <- setdiff(rules, c("onesigma", "min", "stacked", "default", "cap 10"))
mm <- colMeans(med[signal, , drop = FALSE])
beats <- vapply(cand, function(r)
  mm[[r]] < mm[["onesigma"]] && mm[[r]] < mm[["min"]] &&
    all(worst[signal, r] <= worst[signal, "onesigma"]) && over[[r]] <= over[["onesigma"]],
  logical(1))
lines <- c(lines, "", sprintf("Rules that beat both onesigma and min on the median, are no worse than onesigma on any set's worst split and over-select on noise no more: %s.",
                              if (any(beats)) paste(cand[beats], collapse = ", ") else "none"))

reading <- kept_reading(out_file)
writeLines(c(lines, if (length(reading)) c("", reading)), out_file)
cat(lines, sep = "\n")
