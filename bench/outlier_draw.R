# The simulated population of bench/outlier_study.R and bench/outlier_limits.R:
# k latent factors of distinct sd, X = T L' + noise, Y = T B + noise.

levels <- c(0.95, 0.99)
factor_sd <- c(1, 0.8, 0.65, 0.5)
noise_x <- 0.4
noise_y <- 0.5
q <- 2

draw <- function(m, L, B, k) {
  T <- sweep(matrix(rnorm(m * k), m, k), 2, factor_sd[seq_len(k)], "*")
  X <- tcrossprod(T, L) + noise_x * matrix(rnorm(m * nrow(L)), m, nrow(L))
  Y <- T %*% B + noise_y * matrix(rnorm(m * q), m, q)
  list(X = X, Y = Y)
}
