# Data for the R benchmarks (bench/r-vs-pls.R, bench/permutation.R).

# Three latent factors drive X and Y; X loadings vary smoothly along the
# columns, as the absorbances of a spectrum do; noise on both.
make_data <- function(n, p, q, seed = 20240601) {
  set.seed(seed)
  k <- 3
  S <- matrix(rnorm(n * k), n, k)
  x <- if (p > 1) (seq_len(p) - 1) / (p - 1) else 0.5
  L <- sapply(seq_len(k) - 1, function(f) exp(-(x - (0.2 + 0.3 * f))^2 / (2 * 0.12^2)) + 0.2)
  X <- S %*% t(matrix(L, p, k)) + 0.1 * matrix(rnorm(n * p), n, p)
  B <- sapply(seq_len(q) - 1, function(r) c(1 - 0.3 * r, 0.5 + 0.2 * r, 0.25 * ((r %% 3) - 1)))
  Y <- S %*% matrix(B, k, q) + 0.3 * matrix(rnorm(n * q), n, q)
  colnames(X) <- paste0("x", seq_len(p))
  colnames(Y) <- paste0("y", seq_len(q))
  list(X = X, Y = Y)
}
