#!/usr/bin/env Rscript
# Coverage of the prediction intervals of predict(fit, newdata, interval =
# "prediction", level): how often a new row's response falls inside its
# interval, overall and on the rows the outlier flag marks, and how much
# wider the intervals of those rows are.  Three forms side by side:
#   plain:      CV+ (adaptive = FALSE), one width for every row;
#   normalized: the default, each left-out residual over the row's spread
#               sqrt(1 + leverage + SPE / median SPE) under the model that
#               left it out, a new row's limits scaled by its own spread
#               under each model;
#   leverage:   the same without the SPE term, sqrt(1 + leverage), to show
#               what the residual off the plane adds.
# Writes bench/interval_study.md (or --out FILE).
#
#   OPENBLAS_NUM_THREADS=1 R_LIBS=/path/to/lib Rscript bench/interval_study.R
#       [--sets 100] [--new 100] [--splits 50] [--cores 4] [--out FILE]
#
# Needs quorvex and pls (for its data sets).  Fixed seeds.
#
# (a) Simulations: p = 20 predictors, k = 3 latent factors of sd (1, 0.8,
#     0.65), x = L t + 0.4 e, y = b't + f, f of sd 0.5; populations
#       gaussian: normal scores and noise;
#       t3:       Student's t with 3 df for the scores and for f (heavy tails),
#                 scaled to the same sd;
#       skewed:   (chi2(2) - 2) / 2 for the scores and for f, scaled;
#       hetero:   normal scores; each row its own noise scale r =
#                 exp(N(0, 0.5^2)) in x and in y, and f's sd also grows with
#                 the row's distance along the plane, times
#                 sqrt(0.5 + 0.5 |t / sd|^2 / k) (uneven noise and leverage);
#     n = 15, 30 (leave-one-out) and 100 (10 random segments) training rows;
#     the fit's default ncomp and its selected number.  --sets data sets a
#     cell, --new new rows each from the same population.
# (b) Real data, random 70 / 30 splits (seed 9300 + split), leave-one-out:
#     gasoline (octane), yarn (density), oliveoil (sensory "yellow" on the
#     chemical measures, scaled), mayonnaise (the oil type's number 1..6 as
#     a numeric response, a hard target for a regression).
#
# Flagged rows: the joint flag of diagnostics(fit, newdata) at 0.95 (the
# `outlier` column).  Reported per form and level: coverage in per cent,
# pooled, of all new rows and of the flagged ones; the width ratio, mean
# width of the flagged rows over that of the others, averaged over the
# sets (splits) that have both; and the mean width over the plain form's.
#
# Goal (normalized): overall coverage within 2 points of the level, the
# flagged rows' at least level - 10 points, wider intervals where rows are
# far out.

suppressPackageStartupMessages({ library(quorvex); library(parallel) })

script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f) == 1) dirname(normalizePath(f)) else "bench"
})
source(file.path(script_dir, "script_args.R"))
sets <- as.integer(opt("sets", "100"))
n_new <- as.integer(opt("new", "100"))
splits <- as.integer(opt("splits", "50"))
cores <- as.integer(opt("cores", "4"))
out_file <- opt("out", file.path(script_dir, "interval_study.md"))
levels <- c(0.9, 0.95)
forms <- c("plain", "normalized", "leverage")
p <- 20
k <- 3
factor_sd <- c(1, 0.8, 0.65)

# The three forms' limits of new rows X for level lv, from the fit's kept
# models; the normalized one is checked against predict() once a fit.
form_limits <- function(fit, X, lv, under, train, centred) {
  ncomp <- attr(under, "ncomp")
  seg_of <- quorvex:::row_segments(fit)
  y <- quorvex:::fit_data(fit)$Y[, 1]
  cvpred <- if (ncomp == 0) quorvex:::cv_mean_predictions(fit)[, 1] else fit$cvpred[, 1, ncomp]
  R <- abs(y - cvpred)
  M <- matrix(under$mu[, 1, seg_of], nrow(X))
  m <- rep(under$m, each = nrow(X))
  S <- quorvex:::row_spread(under$T2, under$SPE, m, centred, train$median_spe)
  S_lev <- quorvex:::row_spread(under$T2, under$SPE, m, centred, NA_real_)
  lev_train <- quorvex:::row_spread(train$T2, train$SPE, under$m[seg_of], centred, NA_real_)
  list(plain = quorvex:::cv_plus_limits(M, R, lv),
       normalized = quorvex:::cv_plus_limits(M, R / train$spread, lv, S[, seg_of, drop = FALSE]),
       leverage = quorvex:::cv_plus_limits(M, R / lev_train, lv, S_lev[, seg_of, drop = FALSE]))
}

# Per level and form: covered and width of every new row; the flag.
measure <- function(fit, X, y) {
  ncomp <- fit$selected
  under <- quorvex:::under_kept_models(fit, X, ncomp)
  attr(under, "ncomp") <- ncomp
  train <- quorvex:::training_spreads(fit, ncomp)
  centred <- isTRUE(fit$preparation[["center"]])
  flag <- diagnostics(fit, ncomp = max(1, ncomp), newdata = X, level = 0.95)$outlier
  out <- list(flag = flag)
  for (lv in levels) {
    lims <- form_limits(fit, X, lv, under, train, centred)
    check <- predict(fit, X, interval = "prediction", level = lv)
    stopifnot(isTRUE(all.equal(unname(check[, "upr"]), lims$normalized$upr, tolerance = 1e-10)))
    for (f in forms) {
      out[[paste(lv, f, "in")]] <- y >= lims[[f]]$lwr & y <= lims[[f]]$upr
      out[[paste(lv, f, "width")]] <- lims[[f]]$upr - lims[[f]]$lwr
    }
  }
  out
}

# One cell's summary from the measures of its sets.
summarise <- function(ms) {
  flag <- unlist(lapply(ms, `[[`, "flag"))
  out <- c(flagged = mean(flag))
  for (lv in levels) for (f in forms) {
    inside <- unlist(lapply(ms, `[[`, paste(lv, f, "in")))
    out[paste(lv, f, "cover")] <- mean(inside)
    out[paste(lv, f, "cover flagged")] <- if (any(flag)) mean(inside[flag]) else NA
    ratios <- vapply(ms, function(m) {
      w <- m[[paste(lv, f, "width")]]
      if (!any(m$flag) || all(m$flag) || !all(is.finite(w))) NA_real_
      else mean(w[m$flag]) / mean(w[!m$flag])
    }, 0)
    out[paste(lv, f, "ratio")] <- mean(ratios, na.rm = TRUE)
    rel <- vapply(ms, function(m) mean(m[[paste(lv, f, "width")]]) /
                                  mean(m[[paste(lv, "plain width")]]), 0)
    out[paste(lv, f, "relative")] <- mean(rel[is.finite(rel)])
  }
  out
}

draw_shape <- function(m, shape) {
  switch(shape,
         gaussian = matrix(rnorm(m * k), m, k),
         t3 = matrix(rt(m * k, 3) / sqrt(3), m, k),
         skewed = matrix((rchisq(m * k, 2) - 2) / 2, m, k),
         hetero = matrix(rnorm(m * k), m, k))
}
draw_noise <- function(m, shape) {
  switch(shape, t3 = rt(m, 3) / sqrt(3), skewed = (rchisq(m, 2) - 2) / 2, rnorm(m))
}

cells <- expand.grid(n = c(15, 30, 100), population = c("gaussian", "t3", "skewed", "hetero"),
                     stringsAsFactors = FALSE)
t_start <- Sys.time()
results <- mclapply(seq_len(nrow(cells)), function(i) {
  n <- cells$n[i]
  shape <- cells$population[i]
  set.seed(7000 + i)
  L <- matrix(rnorm(p * k), p, k)
  b <- rnorm(k)
  draw <- function(m) {
    Z <- draw_shape(m, shape)
    T <- sweep(Z, 2, factor_sd, "*")
    r <- if (shape == "hetero") exp(rnorm(m, sd = 0.5)) else rep(1, m)
    f <- 0.5 * r * draw_noise(m, shape)
    if (shape == "hetero") f <- f * sqrt(0.5 + 0.5 * rowSums(Z * Z) / k)
    list(X = tcrossprod(T, L) + 0.4 * r * matrix(rnorm(m * p), m, p), y = drop(T %*% b) + f)
  }
  ms <- lapply(seq_len(sets), function(s) {
    set.seed(2e6 + 1000 * i + s)
    tr <- draw(n)
    nw <- draw(n_new)
    args <- list(tr$X, tr$y, ncomp = min(10, n - 2), threads = 1,
                 validation = if (n > 50) "CV" else "LOO")
    if (n > 50) args$segments <- 10
    fit <- suppressWarnings(suppressMessages(do.call(pls2, args)))
    measure(fit, nw$X, nw$y)
  })
  summarise(ms)
}, mc.cores = cores, mc.preschedule = FALSE)
t_sim <- Sys.time()

data(gasoline, yarn, oliveoil, mayonnaise, package = "pls")
real <- list(
  gasoline = list(X = unclass(as.matrix(gasoline$NIR)), y = gasoline$octane, scale = FALSE),
  yarn = list(X = unclass(as.matrix(yarn$NIR)), y = yarn$density, scale = FALSE),
  oliveoil = list(X = unclass(as.matrix(oliveoil$chemical)),
                  y = unclass(as.matrix(oliveoil$sensory))[, "yellow"], scale = TRUE),
  mayonnaise = list(X = unclass(as.matrix(mayonnaise$NIR)), y = mayonnaise$oil.type,
                    scale = FALSE))
real_results <- mclapply(names(real), function(name) {
  d <- real[[name]]
  n <- nrow(d$X)
  ms <- lapply(seq_len(splits), function(s) {
    set.seed(9300 + s)
    train <- sort(sample(n, round(0.7 * n)))
    fit <- suppressWarnings(suppressMessages(pls2(d$X[train, ], d$y[train], threads = 1,
                                                  ncomp = min(10, length(train) - 2, ncol(d$X)),
                                                  scale = d$scale)))
    measure(fit, d$X[-train, , drop = FALSE], d$y[-train])
  })
  c(summarise(ms), n = n, train = round(0.7 * n))
}, mc.cores = cores)
names(real_results) <- names(real)
t_real <- Sys.time()

pct <- function(x) if (is.na(x)) "-" else sprintf("%.1f", 100 * x)
num <- function(x) if (is.finite(x)) sprintf("%.2f", x) else "-"
mark <- function(cover, flagged, lv) {
  miss <- abs(cover - lv) > 0.02 + 1e-12 || (!is.na(flagged) && flagged < lv - 0.1 - 1e-12)
  if (miss) " **x**" else ""
}
row_cells <- function(r, lv) {
  vapply(forms, function(f) {
    cover <- r[[paste(lv, f, "cover")]]
    flagged <- r[[paste(lv, f, "cover flagged")]]
    sprintf("%s / %s%s | %s", pct(cover), pct(flagged),
            if (f == "normalized") mark(cover, flagged, lv) else "", num(r[[paste(lv, f, "ratio")]]))
  }, "")
}
header <- function(first) c(
  sprintf("| %s | flagged | plain: cover / flagged | width ratio | normalized: cover / flagged | width ratio | leverage only: cover / flagged | width ratio | normalized width / plain |", first),
  "|---|---|---|---|---|---|---|---|---|")
lines <- c(
  "# Prediction intervals: coverage overall and on the flagged rows", "",
  sprintf("Written by `bench/interval_study.R` on %s (quorvex %s, %s; %d processes). Simulations: %.0f s, %d data sets a cell, %d new rows each; real data: %.0f s, %d splits each.",
          format(Sys.Date()), packageVersion("quorvex"), R.version.string, cores,
          as.numeric(difftime(t_sim, t_start, units = "secs")), sets, n_new,
          as.numeric(difftime(t_real, t_sim, units = "secs")), splits), "",
  "Cover / flagged: per cent of all new rows inside their interval, pooled, and of the rows the joint outlier flag marks at 0.95. Width ratio: the flagged rows' mean width over the other rows', averaged over the sets that have both (1.00: the interval does not widen for them). Flagged: per cent of new rows the flag marks. **x** marks a miss of the normalized form's goal (overall within 2 points of the level, flagged rows at least level - 10). The fits take the default ncomp (at most 10) and the selected number.")
for (lv in levels) {
  lines <- c(lines, "", sprintf("## Level %g: simulations", lv), "", header("population, n"))
  for (i in seq_len(nrow(cells))) {
    r <- results[[i]]
    lines <- c(lines, sprintf("| %s, %d | %s | %s | %s |", cells$population[i], cells$n[i],
                              pct(r[["flagged"]]), paste(row_cells(r, lv), collapse = " | "),
                              num(r[[paste(lv, "normalized relative")]])))
  }
  lines <- c(lines, "", sprintf("## Level %g: real data, random 70 / 30 splits", lv), "",
             header("data set (training rows)"))
  for (nm in names(real_results)) {
    r <- real_results[[nm]]
    lines <- c(lines, sprintf("| %s (%d of %d) | %s | %s | %s |", nm, r[["train"]], r[["n"]],
                              pct(r[["flagged"]]), paste(row_cells(r, lv), collapse = " | "),
                              num(r[[paste(lv, "normalized relative")]])))
  }
}
reading <- kept_reading(out_file)
writeLines(c(lines, "", reading), out_file)
cat(c(lines, "", reading), sep = "\n")
