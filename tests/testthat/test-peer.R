# The fitted components against the NIPALS fit of the 'pls' package, which
# iterates from another starting score and stops on its own criterion
# (summed relative change of the scores below sqrt(machine epsilon)).  The
# two agree up to the sign of each component and within that tolerance.

test_that("components agree with pls::plsr(method = 'oscorespls') on pre-centred data", {
  skip_if_not_installed("pls")
  tol <- sqrt(.Machine$double.eps)
  rel_diff <- function(a, b) max(abs(a - b)) / max(abs(b))
  for (scaled in c(FALSE, TRUE)) {
    d <- linnerud_xy(scale = scaled)
    n <- nrow(d$X); p <- ncol(d$X); q <- ncol(d$Y); ncomp <- 3
    got <- raw_boucle(d$X, d$Y, ncomp)
    peer <- pls::plsr(d$Y ~ d$X, ncomp = ncomp, method = "oscorespls", center = FALSE)
    W <- matrix(got$W, p)
    sgn <- sign(colSums(W * unclass(peer$loading.weights)))
    flip <- function(m) sweep(unclass(m), 2, sgn, "*")
    pairs <- list(W = list(W, flip(peer$loading.weights)),
                  T = list(matrix(got$T, n), flip(peer$scores)),
                  P = list(matrix(got$P, p), flip(peer$loadings)),
                  C = list(matrix(got$C, q), flip(peer$Yloadings)),
                  RSS = list(matrix(got$RSS, q)[, -1],
                             sapply(seq_len(ncomp), function(h) colSums(peer$residuals[, , h]^2))))
    for (name in names(pairs)) {
      expect_lt(rel_diff(pairs[[name]][[1]], unname(pairs[[name]][[2]])), tol,
                label = sprintf("%s (scaled = %s): relative difference", name, scaled))
    }
  }
})
