#!/usr/bin/env Rscript
# Coverage of the prediction intervals of predict(fit, newdata, interval =
# "prediction", level): how often a new row's response falls inside its
# interval, and how wide the intervals are beside the interval the true
# noise alone would give.  Writes bench/interval_study.md (or --out FILE).
#
#   OPENBLAS_NUM_THREADS=1 R_LIBS=/path/to/lib Rscript bench/interval_study.R
#       [--sets 200] [--new 100] [--splits 100] [--cores 2] [--out FILE]
#
# Needs quorvex and pls (for its data sets).  Fixed seeds.
#
# (a) Simulations: p = 20 predictors, k = 3 latent factors of sd (1, 0.8,
#     0.65), x = L t + 0.4 e, y = b't + f, f of sd 0.5 either Gaussian or
#     Student's t with 3 df scaled to that sd; n = 20, 50, 200 training rows;
#     validation "LOO" and "CV" with 10 random segments; the fit's default
#     ncomp and its selected number.  Per cell --sets data sets of --new new
#     rows.  Reported: coverage in per cent (pooled) with its Monte Carlo
#     standard error, and the mean width over the width of the true noise's
#     central interval at the level (the ideal with the model known).
# (b) Real data: gasoline (octane), yarn (density), oliveoil (sensory
#     "yellow" on the chemical measures), random splits: 70 % of the rows to
#     train (seed 9300 + split), the rest new; LOO; the default ncomp and
#     the selected number.
#
# Goal: coverage within 2 points of the level at 0.9 and 0.95, never below
# level - 2.

suppressPackageStartupMessages({ library(quorvex); library(parallel) })

script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f) == 1) dirname(normalizePath(f)) else "bench"
})
source(file.path(script_dir, "script_args.R"))
sets <- as.integer(opt("sets", "200"))
n_new <- as.integer(opt("new", "100"))
splits <- as.integer(opt("splits", "100"))
cores <- as.integer(opt("cores", "2"))
out_file <- opt("out", file.path(script_dir, "interval_study.md"))
levels <- c(0.9, 0.95)
p <- 20
k <- 3
factor_sd <- c(1, 0.8, 0.65)
noise_sd <- 0.5

draw_noise <- function(m, noise) {
  if (noise == "gaussian") rnorm(m, sd = noise_sd) else rt(m, 3) / sqrt(3) * noise_sd
}
ideal_width <- function(noise, lv) {
  z <- if (noise == "gaussian") qnorm(1 - (1 - lv) / 2) else qt(1 - (1 - lv) / 2, 3) / sqrt(3)
  2 * z * noise_sd
}

# Coverage and width of the intervals of new rows, per level.
measure <- function(fit, newX, newY, ideal) {
  out <- numeric(0)
  for (lv in levels) {
    iv <- predict(fit, newX, interval = "prediction", level = lv)
    inside <- newY >= iv[, "lwr"] & newY <= iv[, "upr"]
    width <- iv[, "upr"] - iv[, "lwr"]
    out[paste(lv, "cover")] <- mean(inside)
    out[paste(lv, "width")] <- if (all(is.finite(width))) mean(width) / ideal(lv) else Inf
  }
  out
}

cells <- expand.grid(n = c(20, 50, 200), validation = c("LOO", "CV"),
                     noise = c("gaussian", "t3"), stringsAsFactors = FALSE)
t_start <- Sys.time()
results <- mclapply(seq_len(nrow(cells)), function(i) {
  n <- cells$n[i]
  noise <- cells$noise[i]
  set.seed(7000 + i)
  L <- matrix(rnorm(p * k), p, k)
  b <- rnorm(k)
  draw <- function(m) {
    T <- sweep(matrix(rnorm(m * k), m, k), 2, factor_sd, "*")
    list(X = tcrossprod(T, L) + 0.4 * matrix(rnorm(m * p), m, p),
         y = drop(T %*% b) + draw_noise(m, noise))
  }
  t0 <- Sys.time()
  per_set <- do.call(rbind, lapply(seq_len(sets), function(s) {
    set.seed(2e6 + 1000 * i + s)
    tr <- draw(n)
    nw <- draw(n_new)
    args <- list(tr$X, tr$y, ncomp = min(10, n - 2), threads = 1, validation = cells$validation[i])
    if (cells$validation[i] == "CV") args$segments <- 10
    fit <- suppressWarnings(suppressMessages(do.call(pls2, args)))
    c(measure(fit, nw$X, nw$y, function(lv) ideal_width(noise, lv)), selected = fit$selected)
  }))
  message(sprintf("%s, n = %d, %s: %.1f s", noise, n, cells$validation[i],
                  as.numeric(difftime(Sys.time(), t0, units = "secs"))))
  list(mean = colMeans(per_set), se = apply(per_set, 2, sd) / sqrt(nrow(per_set)))
}, mc.cores = cores, mc.preschedule = FALSE)
t_sim <- Sys.time()

data(gasoline, yarn, oliveoil, package = "pls")
real <- list(
  gasoline = list(X = unclass(as.matrix(gasoline$NIR)), y = gasoline$octane),
  yarn = list(X = unclass(as.matrix(yarn$NIR)), y = yarn$density),
  oliveoil = list(X = unclass(as.matrix(oliveoil$chemical)),
                  y = unclass(as.matrix(oliveoil$sensory))[, "yellow"]))
real_results <- mclapply(names(real), function(name) {
  d <- real[[name]]
  n <- nrow(d$X)
  per_split <- do.call(rbind, lapply(seq_len(splits), function(s) {
    set.seed(9300 + s)
    train <- sort(sample(n, round(0.7 * n)))
    fit <- suppressWarnings(suppressMessages(pls2(d$X[train, ], d$y[train], threads = 1,
                                                  ncomp = min(10, length(train) - 2, ncol(d$X)),
                                                  scale = name == "oliveoil")))
    # No true noise here: the widths are over the test RMSEP's normal
    # interval at the level instead.
    rmsep <- sqrt(mean((predict(fit, d$X[-train, , drop = FALSE]) - d$y[-train])^2))
    c(measure(fit, d$X[-train, , drop = FALSE], d$y[-train],
              function(lv) 2 * qnorm(1 - (1 - lv) / 2) * rmsep), selected = fit$selected)
  }))
  list(mean = colMeans(per_split), se = apply(per_split, 2, sd) / sqrt(nrow(per_split)),
       n = n, train = round(0.7 * n))
}, mc.cores = cores)
names(real_results) <- names(real)
t_real <- Sys.time()

pct <- function(x) sprintf("%.1f", 100 * x)
ok <- function(cover, lv) abs(cover - lv) <= 0.02 + 1e-12
entry <- function(r, lv) {
  cover <- r$mean[[paste(lv, "cover")]]
  width <- r$mean[[paste(lv, "width")]]
  sprintf("%s (%s)%s | %s", pct(cover), pct(r$se[[paste(lv, "cover")]]),
          if (ok(cover, lv)) "" else " **x**",
          if (is.finite(width)) sprintf("%.2f", width) else "infinite")
}
lines <- c(
  "# Prediction intervals (CV+): a coverage study", "",
  sprintf("Written by `bench/interval_study.R` on %s (quorvex %s, %s; %d processes). Simulations: %.0f s, %d data sets a cell, %d new rows each; real data: %.0f s, %d splits each.",
          format(Sys.Date()), packageVersion("quorvex"), R.version.string, cores,
          as.numeric(difftime(t_sim, t_start, units = "secs")), sets, n_new,
          as.numeric(difftime(t_real, t_sim, units = "secs")), splits), "",
  "Coverage: per cent of new rows inside their interval, pooled, with its Monte Carlo standard error; **x** marks a miss of the goal (the level +/- 2 points). Width: the mean width over that of the true noise's central interval at the level (simulations) or over 2 z RMSEP of the test rows (real data); infinite where the level needs more training rows than the fit has (1 / (1 - level) - 1: 19 at 0.95). The fits take the default ncomp (at most 10) and the selected number.", "",
  "## Simulations", "",
  "| noise | n | validation | selected (mean) | 0.90: coverage | width | 0.95: coverage | width |",
  "|---|---|---|---|---|---|---|---|")
for (i in seq_len(nrow(cells))) {
  r <- results[[i]]
  lines <- c(lines, sprintf("| %s | %d | %s | %.1f | %s | %s |", cells$noise[i], cells$n[i],
                            cells$validation[i], r$mean[["selected"]], entry(r, 0.9), entry(r, 0.95)))
}
lines <- c(lines, "", "## Real data, random 70 / 30 splits", "",
           "| data set | training rows | selected (mean) | 0.90: coverage | width | 0.95: coverage | width |",
           "|---|---|---|---|---|---|---|")
for (nm in names(real_results)) {
  r <- real_results[[nm]]
  lines <- c(lines, sprintf("| %s | %d of %d | %.1f | %s | %s |", nm, r$train, r$n,
                            r$mean[["selected"]], entry(r, 0.9), entry(r, 0.95)))
}
reading <- kept_reading(out_file)
writeLines(c(lines, "", reading), out_file)
cat(c(lines, "", reading), sep = "\n")
