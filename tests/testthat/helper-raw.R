# The three entry points called through .C exactly as a user of the raw
# interface calls them: every size an integer, every array allocated here.
# `pkg` names the loaded library, so the same calls can go to another build.

# With `threads` the threaded form bouclep is called instead, the count last.
raw_boucle <- function(X, Y, ncomp, rss0 = colSums(Y * Y), pkg = "quorvex", threads = NULL) {
  n <- nrow(X); p <- ncol(X); q <- ncol(Y)
  args <- list(
     X = X, Y = Y, n = n, p = p, q = q, ncomp = as.integer(ncomp),
     wold = double(p), unused = double(0), dw = double(p),
     wcv = double(p), woldcv = double(p), dwcv = double(p),
     tcv = double(max(n - 1L, 0L)), ucv = double(max(n - 1L, 0L)),
     ccv = double(q), yhcv = double(q), E = double(n * q),
     RSS = c(rss0, double(q * ncomp)),
     C = double(q * ncomp), PRESS = double(q * ncomp), Q2 = double(q * ncomp),
     P = double(p * ncomp), W = double(p * ncomp),
     T = double(n * ncomp), U = double(n * ncomp))
  raw_call(if (is.null(threads)) "boucle" else "bouclep", args, threads, pkg)
}

# .C of `routine` on `args`, with the thread count last when there is one.
raw_call <- function(routine, args, threads, pkg) {
  if (!is.null(threads)) args$threads <- as.integer(threads)
  do.call(.C, c(list(routine), args, list(PACKAGE = pkg)))
}

raw_boucler <- function(X, Y, u = Y[, 1], wold = rep(1, ncol(X)), pkg = "quorvex") {
  n <- nrow(X); p <- ncol(X); q <- ncol(Y)
  .C("boucler",
     X = X, Y = Y, u = as.double(u), wold = as.double(wold),
     n = n, p = p, q = q,
     w = double(p), dw = double(p), c = double(q), t = double(n),
     PACKAGE = pkg)
}

raw_bouclen <- function(X, Y, pkg = "quorvex", threads = NULL) {
  n <- nrow(X); p <- ncol(X); q <- ncol(Y)
  args <- list(
     X = X, Y = Y, n = n, p = p, q = q,
     wcv = double(p), woldcv = double(p), dwcv = double(p),
     tcv = double(n - 1L), ucv = double(n - 1L),
     ccv = double(q), yhcv = double(q), E = double(n * q))
  raw_call(if (is.null(threads)) "bouclen" else "bouclenp", args, threads, pkg)
}
