# PRESS and Q2, one rule each for every scheme, as the compiled code has
# them: PRESS sums the squared left-out residuals over the rows in
# increasing order from +0.0, each addition rounded to double (never the
# long double of sum() and colSums()).  Q2 = 1 - PRESS / the residual sum
# of squares it is rated against.

# resid: n x q, or n x q x k; the sums over its rows, q (or q x k).  With
# na.rm (missing cells), a residual NA or NaN adds nothing, as sum()'s
# na.rm has it.
press_sum <- function(resid, na.rm = FALSE) {
  e <- resid * resid
  # Adding +0 leaves a sum of squares as it was.
  if (na.rm) e[is.na(e)] <- 0
  d <- dim(e)
  e <- matrix(e, d[1L])
  s <- double(ncol(e))
  for (i in seq_len(d[1L])) s <- s + e[i, ]
  if (length(d) > 2L) dim(s) <- d[-1L]
  s
}

q2 <- function(press, rss) 1 - press / rss
