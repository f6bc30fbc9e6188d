#!/usr/bin/env Rscript
# OPLS-DA: how often the number of orthogonal components it chooses is the
# number of structured sources unrelated to the classes, and its error
# against PLS-DA's, on real two-class problems and on simulated spectra.
# Writes the tables to bench/opls_study.md (or --out FILE) and prints them;
# a section "## Reading" already in the output file is kept after them.
#
#   R_LIBS=/path/to/lib Rscript bench/opls_study.R [--sets 40] [--threads 2] [--out FILE]
#
# Every fit: opls(X, classes, max_ortho = 5, select = "randomization") so that
# every rule's pick is computed (set.seed() before each fit), leave-one-out,
# and pls2(X, classes, ncomp = 6) with its default rule (the error rate's
# one-sigma rule) for PLS-DA.  OPLS-DA with 1 + k components predicts as
# PLS-DA with k + 1, so their cross-validated error rates at the same total
# are compared for equality; the error that differs is that at each one's
# chosen number, on test rows.
#
# (a) Real: mayonnaise (pls; 162 NIR spectra x 351, six oil types, the
#     data set's own train/test split): every pair of oil types, the
#     spectra as given (centred, not scaled).  oliveoil (pls; 16 oils,
#     5 chemical + 6 sensory measures, origins G, I, S from the row
#     names): every pair of origins, scale = TRUE (too few rows to test:
#     the cross-validated error alone).
# (b) Simulated spectra, p = 100 on x in [0, 1]: the class effect a band at
#     0.3 (height +-0.1 by class), m = 0, 1 or 2 structured sources
#     unrelated to the class (a baseline 1 + x with scores N(0, 2^2); a band
#     at 0.7, width 0.08, scores N(0, 1.5^2)), white noise sd 0.1; n = 20 or
#     40 training rows (half per class), 400 test rows, --sets data sets per
#     cell, seed 1000 * m + n * 10 + set.  The right k is m.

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
threads <- as.integer(opt("threads", "2"))
out_file <- opt("out", file.path(script_dir, "opls_study.md"))
rules <- c("onesigma", "randomization", "min", "q2", "error")

# One two-class problem: OPLS-DA and PLS-DA on the training rows, errors
# on the test rows where there are any.
study_case <- function(X, cls, test_X = NULL, test_cls = NULL, scale = FALSE, seed = 1) {
  set.seed(seed)
  fit <- suppressWarnings(opls(X, cls, max_ortho = 5, scale = scale, select = "randomization",
                               threads = threads, progress = FALSE))
  set.seed(seed)
  pls <- suppressWarnings(pls2(X, cls, ncomp = fit$max_ortho + 1, scale = scale,
                               threads = threads, progress = FALSE))
  # OPLS-DA's default rule is the error rate's, as PLS-DA's.
  k <- fit$selection[["error"]]
  h <- pls$selected
  same <- max(abs(fit$cv_error["error rate", -1] - pls$cv_error["error rate", -1]))
  err <- function(pred) if (is.null(test_cls)) NA_real_ else mean(pred != test_cls)
  list(picks = fit$selection[rules], K = fit$max_ortho,
       cv_opls = fit$cv_error["error rate", k + 2], cv_pls = pls$cv_error["error rate", h + 1],
       same = same,
       test_opls = err(if (!is.null(test_X)) predict(fit, test_X, ortho = k, type = "class")),
       test_pls = err(if (!is.null(test_X)) predict(pls, test_X, ncomp = h, type = "class")),
       h = h, k = k)
}

fmt <- function(x, d = 3) formatC(x, digits = d, format = "f")

# (a) Real problems.
data(mayonnaise, oliveoil, package = "pls")
real <- list()
types <- sort(unique(mayonnaise$oil.type))
for (pair in utils::combn(types, 2, simplify = FALSE)) {
  rows <- mayonnaise$oil.type %in% pair
  X <- unclass(mayonnaise$NIR)[rows, ]
  colnames(X) <- paste0("nm", seq_len(ncol(X)))
  cls <- factor(paste0("oil", mayonnaise$oil.type[rows]))
  tr <- mayonnaise$train[rows]
  r <- study_case(X[tr, ], droplevels(cls[tr]),
                  if (any(!tr)) X[!tr, , drop = FALSE], if (any(!tr)) cls[!tr])
  real[[length(real) + 1]] <- c(list(set = sprintf("mayonnaise %d vs %d", pair[1], pair[2]),
                                     n = sum(tr), test = sum(!tr)), r)
}
olive <- cbind(unclass(as.matrix(oliveoil$chemical)), unclass(as.matrix(oliveoil$sensory)))
origin <- substr(rownames(oliveoil), 1, 1)
for (pair in utils::combn(c("G", "I", "S"), 2, simplify = FALSE)) {
  rows <- origin %in% pair
  r <- study_case(olive[rows, ], factor(origin[rows]), scale = TRUE)
  real[[length(real) + 1]] <- c(list(set = sprintf("oliveoil %s vs %s", pair[1], pair[2]),
                                     n = sum(rows), test = 0L), r)
}

real_lines <- c(
  "| data | rows (test) | k chosen (error rule) | onesigma / min / q2 picks | CV error OPLS-DA 1+k | PLS-DA ncomp chosen | its CV error | max diff at equal total | test error OPLS-DA | test error PLS-DA |",
  "|---|---|---|---|---|---|---|---|---|---|",
  vapply(real, function(r) sprintf("| %s | %d (%d) | %d | %d / %d / %d | %s | %d | %s | %g | %s | %s |",
                                   r$set, r$n, r$test, r$k, r$picks[["onesigma"]], r$picks[["min"]],
                                   r$picks[["q2"]], fmt(r$cv_opls), r$h, fmt(r$cv_pls), r$same,
                                   if (is.na(r$test_opls)) "-" else fmt(r$test_opls),
                                   if (is.na(r$test_pls)) "-" else fmt(r$test_pls)), ""))

# (b) Simulated spectra.
x <- seq(0, 1, length.out = 100)
band <- function(centre, width) exp(-(x - centre)^2 / (2 * width^2))
simulate <- function(n, m) {
  cls <- factor(rep(c("a", "b"), length.out = n))
  X <- outer(ifelse(cls == "a", 0.1, -0.1), band(0.3, 0.05))
  if (m >= 1) X <- X + outer(stats::rnorm(n, sd = 2), 1 + x)
  if (m >= 2) X <- X + outer(stats::rnorm(n, sd = 1.5), band(0.7, 0.08))
  X <- X + 0.1 * matrix(stats::rnorm(n * 100), n, 100)
  colnames(X) <- paste0("x", seq_len(100))
  list(X = X, cls = cls)
}
sim <- list()
for (m in 0:2) for (n in c(20L, 40L)) {
  res <- lapply(seq_len(sets), function(s) {
    set.seed(1000 * m + n * 10 + s)
    tr <- simulate(n, m)
    te <- simulate(400, m)
    study_case(tr$X, tr$cls, te$X, te$cls, seed = s)
  })
  picks <- t(vapply(res, function(r) unlist(r$picks), numeric(length(rules))))
  sim[[length(sim) + 1]] <- list(
    m = m, n = n,
    right = colMeans(picks == m),
    k_mean = colMeans(picks),
    same = max(vapply(res, `[[`, 0, "same")),
    cv_opls = mean(vapply(res, `[[`, 0, "cv_opls")),
    cv_pls = mean(vapply(res, `[[`, 0, "cv_pls")),
    test_opls = mean(vapply(res, `[[`, 0, "test_opls")),
    test_pls = mean(vapply(res, `[[`, 0, "test_pls")),
    h_right = mean(vapply(res, `[[`, 0, "h") == m + 1))
}
sim_lines <- c(
  "| sources m (right k) | n | right k: error / onesigma / randomization / min / q2 | mean k (error rule) | PLS-DA ncomp = m + 1 | max diff at equal total | CV error OPLS-DA / PLS-DA at chosen | test error OPLS-DA / PLS-DA at chosen |",
  "|---|---|---|---|---|---|---|---|",
  vapply(sim, function(r) sprintf("| %d | %d | %s / %s / %s / %s / %s | %s | %s | %g | %s / %s | %s / %s |",
                                  r$m, r$n, fmt(r$right[["error"]], 2), fmt(r$right[["onesigma"]], 2),
                                  fmt(r$right[["randomization"]], 2), fmt(r$right[["min"]], 2),
                                  fmt(r$right[["q2"]], 2), fmt(r$k_mean[["error"]], 2),
                                  fmt(r$h_right, 2), r$same, fmt(r$cv_opls), fmt(r$cv_pls),
                                  fmt(r$test_opls), fmt(r$test_pls)), ""))

text <- c("# OPLS-DA study", "",
          sprintf("Written by `bench/opls_study.R --sets %d` (R %s, quorvex %s); every table is written anew.",
                  sets, getRversion(), utils::packageVersion("quorvex")), "",
          "## Real two-class problems", "",
          "Leave-one-out on the training rows; k chosen by the error rate's one-sigma rule (the default for OPLS-DA), the other rules' picks beside; PLS-DA with pls2's default rule.", "",
          real_lines, "",
          sprintf("## Simulated spectra (%d data sets per row)", sets), "",
          "Shares of the data sets in which each rule chose k = m; the CV and test errors are means over the data sets, each at its own chosen number (OPLS-DA by the error rule, PLS-DA by pls2's default).", "",
          sim_lines, "")
reading <- kept_reading(out_file)
writeLines(c(text, reading), out_file)
cat(text, sep = "\n")
