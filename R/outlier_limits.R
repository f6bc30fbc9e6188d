# The limits diagnostics() measures T2, SPE and DModX against, and the
# leverage they share.  How often each flags rows of the fitted population
# is measured by bench/outlier_study.R; the limits tried on the way are
# compared in bench/outlier_limits.R.

# A row's leverage in the regression of X on the scores (and the mean, when
# centred): the diagonal of the hat matrix of cbind(1, T), which for
# orthogonal scores is 1 / n + T2 / (n - 1).
leverage_of <- function(T2, n, centred) {
  centred / n + T2 / (n - 1)
}

# T2 of a training row of a model with A components fitted to n rows
# follows (n - 1)^2 / n Beta(A / 2, (n - A - 1) / 2): the row helped place
# the scores it is measured by.
t2_limit_training <- function(A, n, level) {
  (n - 1)^2 / n * stats::qbeta(level, A / 2, (n - A - 1) / 2)
}

# T2 of a new observation follows A (n^2 - 1) / (n (n - A)) F(A, n - A).
t2_limit <- function(A, n, level) {
  A * (n^2 - 1) / (n * (n - A)) * stats::qf(level, A, n - A)
}

# The mean of the F form above, A (n + 1)(n - 1) / (n (n - A - 2)); NA
# when it has none (n - A <= 2).
t2_new_mean <- function(A, n) {
  if (n - A <= 2) return(NA_real_)
  A * (n + 1) * (n - 1) / (n * (n - A - 2))
}

# The Gauss-Hermite rule for the standard normal, nine nodes (Golub and
# Welsch: the eigenvalues of the Jacobi matrix, the weights the squared
# first entries of its eigenvectors).
hermite_rule <- local({
  rule <- NULL
  function() {
    if (is.null(rule)) {
      k <- 9L
      J <- matrix(0, k, k)
      J[cbind(1:(k - 1L), 2:k)] <- J[cbind(2:k, 1:(k - 1L))] <- sqrt(seq_len(k - 1L))
      e <- eigen(J, symmetric = TRUE)
      rule <<- list(z = e$values, w = e$vectors[1L, ]^2)
    }
    rule
  }
})

# A row's SPE taken as its noise times 1 + its leverage as a new row,
# 1 + 1/n + T2/(n - 1).  The noise, SPE / (1 + leverage), is g chi2(nu) with
# nu = 2 m^2 / v from the mean m and variance v of the n reference noise
# values; a new row's noise over their mean m is then F(nu, n nu) (the
# prediction form, which allows for m coming from n rows).  T2 of a new row
# is A (n^2 - 1) / (n (n - A)) F(A, n - A), and the limit is the level
# quantile of SPE over both: the c at which the tail
#   P(F(nu, n nu) > c / (m (1 + 1/n + T2 / (n - 1)))),
# integrated over the density of T2, is 1 - level.  The integral runs over
# x with T2 ~ x^2, which takes away the pole of the density at 0 when A = 1.
# NA when X is used up, or the reference has no spread.
spe_limit_of <- function(noise, A, n, centred, level, usable = TRUE) {
  m <- mean(noise)
  v <- stats::var(noise)
  if (!usable || !is.finite(v) || !(v > 0) || !(m > 0) || n - A < 1) return(NA_real_)
  nu <- 2 * m^2 / v
  t2_scale <- A * (n^2 - 1) / (n * (n - A))
  factor <- function(f) 1 + centred / n + t2_scale * f / (n - 1)
  beyond <- function(c) {
    stats::integrate(function(x) {
      f <- x * x
      stats::pf(c / (m * factor(f)), nu, n * nu, lower.tail = FALSE) *
        stats::df(f, A, n - A) * (2 * x)
    }, 0, Inf, rel.tol = 1e-10)$value - (1 - level)
  }
  # The mixture is beyond c_low at least as often as the row of least
  # leverage is; at c_high, half the tail is spent on T2, half on the noise.
  c_low <- m * factor(0) * stats::qf(level, nu, n * nu)
  half <- 1 - (1 - level) / 2
  c_high <- m * factor(stats::qf(half, A, n - A)) * stats::qf(half, nu, n * nu)
  stats::uniroot(beyond, c(c_low, c_high), tol = 1e-12 * c_high, extendInt = "downX")$root
}

spe_limit_type <- function(centred) {
  sprintf("m (1 + leverage) F(nu, n nu) over a new row's leverage %sT2 / (n - 1), T2 ~ A (n^2 - 1) / (n (n - A)) F(A, n - A); m, nu = 2 m^2 / v from the mean and variance of the training rows' SPE (1 - leverage)",
          if (centred) "1/n + " else "")
}

# DModX's limit: sqrt(F(level; p - A, (n - A - 1)(p - A))); NA without
# residual degrees of freedom.
dmodx_limit <- function(A, n, p, level) {
  if (p > A) sqrt(stats::qf(level, p - A, (n - A - 1) * (p - A))) else NA_real_
}

# DModX: a row's residual standard deviation sqrt(SPE / (p - A)) over the
# pooled one of the reference rows, sqrt(mean(reference) / (p - A)); NA
# without residual degrees of freedom.
dmodx_of <- function(spe, reference, df) {
  if (df <= 0 || !(mean(reference) > 0)) return(rep(NA_real_, length(spe)))
  sqrt(spe / mean(reference))
}
