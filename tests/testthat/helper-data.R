# The bundled data as double matrices, X = the exercises, Y = the
# physiological measures, centred (and scaled) column by column.
linnerud_xy <- function(center = TRUE, scale = FALSE) {
  env <- new.env()
  utils::data("linnerud", package = "quorvex", envir = env)
  d <- as.matrix(env$linnerud)
  storage.mode(d) <- "double"
  if (center) d <- sweep(d, 2, colMeans(d), "-")
  if (scale) d <- sweep(d, 2, apply(d, 2, stats::sd), "/")
  list(X = d[, 1:3], Y = d[, 4:6])
}

# A seeded data set of a size that exercises every blocking of the kernels:
# more than four columns on both sides and column counts that are not
# multiples of four.
random_xy <- function(n = 37, p = 11, q = 6, seed = 1) {
  set.seed(seed)
  X <- matrix(stats::rnorm(n * p), n, p)
  Y <- X[, 1:q, drop = FALSE] %*% matrix(stats::rnorm(q * q), q) +
    matrix(stats::rnorm(n * q, sd = 0.5), n, q)
  list(X = sweep(X, 2, colMeans(X)), Y = sweep(Y, 2, colMeans(Y)))
}

# Entries 1 + k * 2^-30 with small integers k: the product of two of them,
# 1 + (j + k) 2^-30 + j k 2^-60, needs about 60 significant bits, so rounding
# it on its own drops bits that a fused multiply-add would carry into the
# following sum.  Left uncentred on purpose: centring would leave k * 2^-30,
# whose products are exact.
near_one_xy <- function() {
  i <- 1:8
  X <- 1 + outer(i, 1:5, function(i, j) ((i * j * 7 + j) %% 11) - 5) * 2^-30
  Y <- 1 + outer(i, 1:3, function(i, j) ((i * 3 + j * j * 5) %% 13) - 6) * 2^-30
  list(X = X, Y = Y)
}

# Forty rows near a plane in six predictors; row 1 is moved off the plane,
# row 2 far out along it.
planted_xy <- function(seed = 5) {
  set.seed(seed)
  n <- 40L
  S <- matrix(stats::rnorm(n * 2), n, 2)
  S[2, ] <- c(7, -6)
  L <- rbind(c(1, 0.8, 0.5, 0, -0.3, 0.2), c(0, 0.4, -0.6, 1, 0.5, -0.2))
  X <- S %*% L + 0.05 * matrix(stats::rnorm(n * 6), n, 6)
  off <- qr.Q(qr(t(L)), complete = TRUE)[, 3]
  X[1, ] <- X[1, ] + 3 * off
  Y <- S %*% rbind(c(1, 0.5), c(-0.5, 1)) + 0.1 * matrix(stats::rnorm(n * 2), n, 2)
  dimnames(X) <- list(sprintf("r%02d", 1:n), paste0("x", 1:6))
  dimnames(Y) <- list(sprintf("r%02d", 1:n), c("y1", "y2"))
  list(X = X, Y = Y)
}
