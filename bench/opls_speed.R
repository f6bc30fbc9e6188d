#!/usr/bin/env Rscript
# opls() against a literal R OPLS cross-validated segment by segment, on the
# users' shapes of users_data.R (the first response of each): tall 4000 x 100,
# 2 orthogonal components; wide 60 x 5000, 4; slow 500 x 200, 4.  The literal
# version refits OPLS (the Trygg-Wold steps in plain R with %*%) on every
# segment's remaining rows, centred again on them, and predicts the segment
# with 1 + 0 .. 1 + K components; opls() takes the same segments
# (pls::cvsegments(), seed 1) and runs them as pls2's whole-model
# cross-validation at K + 1 components.  Prints the elapsed times (opls:
# best of --samples on each thread count; literal: one run) and the largest
# difference of the two PRESS per k, relative to the PRESS.
#
#   bench/run-users.sh --script opls_speed.R [--samples 3] [--threads 1,2]
#                      [--cases tall:CV,wide:CV,wide:LOO,slow:CV,slow:LOO] [--segments 10]
# (or R_LIBS=LIB Rscript bench/opls_speed.R ...)
suppressPackageStartupMessages({
  library(quorvex)
  library(pls)
})
here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f)) else "bench"
})
source(file.path(here, "users_data.R"))
source(file.path(here, "script_args.R"))
samples <- as.integer(opt("samples", "3"))
threads <- as.integer(strsplit(opt("threads", "1,2"), ",")[[1]])
cases <- strsplit(strsplit(opt("cases", "tall:CV,wide:CV,wide:LOO,slow:CV,slow:LOO"), ",")[[1]], ":")
nseg <- as.integer(opt("segments", "10"))

# The OPLS of one response on prepared X, y with K orthogonal components:
# the predictive weight and, per k = 0..K, what a new prepared row needs
# (the orthogonal weights and loadings so far, the predictive c).
literal_fit <- function(X, y, K) {
  w <- crossprod(X, y) / sum(y^2)
  w <- w / sqrt(sum(w^2))
  Wo <- Po <- matrix(0, ncol(X), K)
  cs <- numeric(K + 1)
  for (j in seq_len(K + 1)) {
    t <- X %*% w
    tt <- sum(t^2)
    cs[j] <- sum(t * y) / tt
    if (j > K) break
    p <- crossprod(X, t) / tt
    wo <- p - sum(w * p) * w
    wo <- wo / sqrt(sum(wo^2))
    to <- X %*% wo
    po <- crossprod(X, to) / sum(to^2)
    X <- X - tcrossprod(to, po)
    Wo[, j] <- wo
    Po[, j] <- po
  }
  list(w = w, Wo = Wo, Po = Po, c = cs)
}

literal_press <- function(X, y, K, segs) {
  press <- numeric(K + 1)
  for (s in segs) {
    mx <- colMeans(X[-s, , drop = FALSE])
    my <- mean(y[-s])
    Xs <- sweep(X[-s, , drop = FALSE], 2, mx)
    f <- literal_fit(Xs, y[-s] - my, K)
    E <- sweep(X[s, , drop = FALSE], 2, mx)
    for (k in 0:K) {
      if (k > 0) E <- E - outer(drop(E %*% f$Wo[, k]), f$Po[, k])
      pred <- my + drop(E %*% f$w) * f$c[k + 1]
      press[k + 1] <- press[k + 1] + sum((y[s] - pred)^2)
    }
  }
  press
}

best_of <- function(k, f) min(vapply(seq_len(k), function(i) system.time(f())[["elapsed"]], 0))

rows <- list()
for (case in cases) {
  shape <- case[1]
  validation <- case[2]
  d <- users_case(shape)
  X <- d$X
  y <- d$Y[, 1]
  K <- d$ncomp - 1L
  n <- nrow(X)
  set.seed(1)
  segs <- if (validation == "LOO") as.list(seq_len(n)) else
    lapply(pls::cvsegments(n, nseg), function(s) sort(as.integer(s)))
  lit_time <- system.time(lit <- literal_press(X, y, K, segs))[["elapsed"]]
  ours <- vapply(threads, function(th) {
    best_of(samples, function()
      opls(X, y, max_ortho = K, ortho = K, threads = th, progress = FALSE,
           validation = if (validation == "LOO") "LOO" else "CV",
           segments = if (validation == "LOO") 7 else segs))
  }, 0)
  fit <- opls(X, y, max_ortho = K, ortho = K, threads = 1, progress = FALSE,
              validation = if (validation == "LOO") "LOO" else "CV",
              segments = if (validation == "LOO") 7 else segs)
  diff <- max(abs(fit$PRESS[-1] - lit) / lit)
  rows[[length(rows) + 1]] <- data.frame(
    shape = sprintf("%s %d x %d", shape, n, ncol(X)), validation =
      if (validation == "LOO") "LOO" else sprintf("%d-fold", length(segs)),
    K = K, literal_s = round(lit_time, 2),
    t(stats::setNames(round(ours, 3), paste0("opls_", threads, "thr_s"))),
    speedup_1thr = round(lit_time / ours[1], 1),
    press_rel_diff = signif(diff, 2), check.names = FALSE)
  print(rows[[length(rows)]], row.names = FALSE)
}
out <- do.call(rbind, rows)
cat("\n")
print(out, row.names = FALSE)
cat(sprintf("\nR %s, BLAS %s\n", getRversion(), extSoftVersion()[["BLAS"]]))
