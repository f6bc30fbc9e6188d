#!/usr/bin/env Rscript
# The whole-model leave-one-out of pls2() with missing cells against the
# same fit on complete data: gasoline from pls (60 x 401, one response),
# 5 components, 5 % of the X cells removed at random (seed 1).  Median of
# three elapsed times per case; RMSECV of both beside.
#
#   R_LIBS=/path/to/installed Rscript bench/missing_speed.R
library(quorvex)
data(gasoline, package = "pls")
X <- unclass(gasoline$NIR)
Y <- gasoline$octane
set.seed(1)
Xm <- X
Xm[sample.int(length(X), round(0.05 * length(X)))] <- NA
elapsed <- function(e) {
  e <- substitute(e)
  median(replicate(3, system.time(eval(e, parent.frame(3)))[["elapsed"]]))
}
for (th in c(1L, 4L)) {
  a <- elapsed(pls2(X, Y, ncomp = 5, threads = th, progress = FALSE))
  b <- elapsed(pls2(Xm, Y, ncomp = 5, missing = "nipals", threads = th, progress = FALSE))
  cat(sprintf("LOO, %d thread%s: complete %.3f s, 5%% missing %.3f s (%.1fx)\n",
              th, if (th > 1) "s" else "", a, b, b / a))
}
a <- elapsed(pls2(X, Y, ncomp = 5, validation = "none"))
b <- elapsed(pls2(Xm, Y, ncomp = 5, missing = "nipals", validation = "none"))
cat(sprintf("fit on all rows only: complete %.4f s, 5%% missing %.4f s\n", a, b))
f0 <- pls2(X, Y, ncomp = 5, progress = FALSE)
f1 <- pls2(Xm, Y, ncomp = 5, missing = "nipals", progress = FALSE)
cat("RMSECV, 0..5 components, complete:  ", format(f0$RMSECV, digits = 3), "\n")
cat("RMSECV, 0..5 components, 5% missing:", format(f1$RMSECV, digits = 3), "\n")
