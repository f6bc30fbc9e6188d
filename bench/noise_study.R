# How often component 1 of a pure-noise response counts as significant
# (Q2 >= 0.0975): pls2 with each left-out fit prepared on its own rows
# ("fold"), pls2 with the data prepared once on all rows ("once"), and R's
# pls with leave-one-out.  X: 100 random columns; y: random; 40 data sets per
# size.  Run: Rscript bench/noise_study.R  (needs quorvex and pls installed)
suppressPackageStartupMessages({library(quorvex); library(pls)})
sets <- as.integer(Sys.getenv("NOISE_SETS", "40"))
sizes <- c(6, 10, 20, 40)
limit <- 1 - 0.95^2
count <- matrix(0L, length(sizes), 3, dimnames = list(paste("n =", sizes),
                c("pls2 fold", "pls2 once", "pls LOO")))
for (a in seq_along(sizes)) {
  n <- sizes[a]
  for (s in seq_len(sets)) {
    set.seed(1000 * n + s)
    X <- matrix(rnorm(n * 100), n)
    y <- rnorm(n)
    fold <- pls2(X, y, ncomp = 1, threads = 1, progress = FALSE)$Q2total[[1]]
    once <- pls2(X, y, ncomp = 1, threads = 1, cv_prep = "once", progress = FALSE)$Q2total[[1]]
    d <- data.frame(y = y)
    d$X <- X
    m <- plsr(y ~ X, data = d, ncomp = 1, validation = "LOO")
    ref <- 1 - m$validation$PRESS[1, 1] / sum((y - mean(y))^2)
    count[a, ] <- count[a, ] + c(fold >= limit, once >= limit, ref >= limit)
  }
}
cat(sprintf("Component 1 called significant, out of %d pure-noise data sets per size:\n", sets))
print(count)
