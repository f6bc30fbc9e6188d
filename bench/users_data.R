# Data shaped like the users' problems, in R: the same construction as
# bench/users_data.h (a few latent factors drive X and Y, noise on both,
# columns centred), drawn with R's own random numbers, so the numbers differ
# from the C++ sets but each set is the same on every run and machine: the
# generator is fixed (Mersenne-Twister, Inversion) and nothing goes through
# the BLAS.
#
#   users_latent(n, p, q, factor_sd, x_noise, y_noise, seed)  any such set
#   users_case(name)      "reference", "tall", "wide", "slow" or "random", with its ncomp
#   slow_latent_data()    the slow-converging set (500 x 200 x 4, ncomp 5)

users_latent <- function(n, p, q, factor_sd = c(1, 1, 1), x_noise = 0.5, y_noise = 0.5,
                         seed = 20240601) {
  set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion")
  k <- length(factor_sd)
  S <- matrix(stats::rnorm(n * k), n, k)
  for (f in seq_len(k)) S[, f] <- factor_sd[f] * S[, f]
  # X loadings: a smooth bump along the columns per factor (an absorbance
  # band) over a flat floor; Y: response r loads on factor r mod k alone.
  x <- if (p > 1) (seq_len(p) - 1) / (p - 1) else 0.5
  X <- x_noise * matrix(stats::rnorm(n * p), n, p)
  Y <- y_noise * matrix(stats::rnorm(n * q), n, q)
  for (f in seq_len(k)) {
    centre <- 0.15 + 0.7 * (f - 1) / max(k - 1, 1)
    X <- X + outer(S[, f], exp(-(x - centre)^2 / (2 * 0.1^2)) + 0.05)
    r <- which((seq_len(q) - 1) %% k == f - 1)
    Y[, r] <- Y[, r] + S[, f]
  }
  centred_named(X, Y)
}

# The slow-converging set: three factors of nearly equal strength, so that
# component 4 fits noise whose two largest directions are close.  With this
# seed its 500 leave-one-out fits take 194 NIPALS passes at the median and
# 260 at the 90th percentile; the fit without row 435 runs to the 3001-pass
# limit without converging, the next slowest takes 898.  (Counted by
# bench/loo_passes.cpp --csv on these numbers centred as pls2 centres them.)
slow_latent_data <- function() users_latent(500, 200, 4, c(1.2, 1.1, 1.0), 0.47, 0.5, seed = 216)

# Three factors of equal strength, random (Gaussian) loadings on X, each
# response one factor plus noise: the factors' shares of X'Y are nearly
# equal, so the NIPALS iteration, which separates them at the rate of their
# ratio, needs many passes, unlike the smooth loadings of the other shapes.
random_latent_data <- function(n = 1000, p = 500, q = 3, seed = 20240604) {
  set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion")
  S <- matrix(stats::rnorm(n * 3), n, 3)
  X <- S %*% matrix(stats::rnorm(3 * p), 3, p) + matrix(stats::rnorm(n * p), n, p)
  Y <- S[, (seq_len(q) - 1) %% 3 + 1, drop = FALSE] + matrix(stats::rnorm(n * q), n, q)
  centred_named(X, Y)
}

# X and Y centred, their columns named x1.. and y1...
centred_named <- function(X, Y) {
  X <- X - rep(colMeans(X), each = nrow(X))
  Y <- Y - rep(colMeans(Y), each = nrow(Y))
  colnames(X) <- paste0("x", seq_len(ncol(X)))
  colnames(Y) <- paste0("y", seq_len(ncol(Y)))
  list(X = X, Y = Y)
}

users_case <- function(name) {
  d <- switch(name,
    reference = c(users_latent(1000, 100, 3, c(1.2, 1.1, 1.0), seed = 20240601), ncomp = 3L),
    tall = c(users_latent(4000, 100, 3, c(1.8, 1.4, 1.0), seed = 20240602), ncomp = 3L),
    wide = c(users_latent(60, 5000, 2, c(1.2, 1.1, 1.0), seed = 20240603), ncomp = 5L),
    slow = c(slow_latent_data(), ncomp = 5L),
    random = c(random_latent_data(), ncomp = 3L),
    stop("users_case: unknown shape '", name, "'; choose from reference, tall, wide, slow, random",
         call. = FALSE))
  d
}
