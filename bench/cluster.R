# Leave-one-out on one machine's threads against a local PSOCK cluster with
# the same threads split among its workers, and what sending the deflated
# matrices to the workers costs.
#
#   R_LIBS=<library with quorvex> Rscript bench/cluster.R [threads] [workers] [reps]
#
# Defaults: 6 threads, 3 workers (2 threads each), best of 2 runs.  The data
# are 4000 x 100 predictors and 3 responses, ncomp = 3.
suppressPackageStartupMessages(library(quorvex))
args <- as.integer(commandArgs(trailingOnly = TRUE))
threads <- if (length(args) >= 1) args[1] else 6L
workers <- if (length(args) >= 2) args[2] else 3L
reps <- if (length(args) >= 3) args[3] else 2L
per_worker <- max(1L, threads %/% workers)

n <- 4000; p <- 100; q <- 3; ncomp <- 3
set.seed(20)
X <- matrix(rnorm(n * p), n)
Y <- X[, 1:5] %*% matrix(rnorm(5 * q), 5) + matrix(rnorm(n * q), n)

# The shortest elapsed time of `reps` evaluations of expr.
best <- function(expr) {
  e <- substitute(expr)
  env <- parent.frame()
  min(replicate(reps, system.time(eval(e, env))[["elapsed"]]))
}

cl <- parallel::makePSOCKcluster(workers)
on.exit(parallel::stopCluster(cl))
invisible(parallel::clusterCall(cl, function(p) .libPaths(p), .libPaths()))
invisible(parallel::clusterEvalQ(cl, loadNamespace("quorvex")))

here <- NULL
t_here <- best(here <- pls2(X, Y, ncomp = ncomp, threads = threads))
there <- NULL
t_cluster <- best(there <- pls2(X, Y, ncomp = ncomp, threads = per_worker, cluster = cl))
same <- identical(here$PRESS, there$PRESS) && identical(here$W, there$W)

# The serial part left on this machine: one whole-data fit per component.
t_whole <- best(pls2(X, Y, ncomp = ncomp, threads = threads, validation = "CV",
                     segments = list(1:2, 3:n)))
# Sending one component's X and Y to every worker and hearing back.
ship <- function() parallel::clusterCall(cl, function(X, Y) NULL, X, Y)
t_ship <- best(for (h in seq_len(ncomp)) ship())
t_ping <- best(for (h in seq_len(ncomp)) parallel::clusterCall(cl, function() NULL))

cat(sprintf("data %d x %d x %d, ncomp %d, leave-one-out; best of %d\n", n, p, q, ncomp, reps))
cat(sprintf("this machine, %d threads:            %7.2f s\n", threads, t_here))
cat(sprintf("cluster, %d workers x %d threads:      %7.2f s  (%.2f x the time here)\n",
            workers, per_worker, t_cluster, t_cluster / t_here))
cat(sprintf("same bits: %s\n", same))
cat(sprintf("sending X, Y (%.1f MB) to %d workers, %d components: %.3f s (%.1f%% of the cluster fit); empty calls: %.3f s\n",
            8 * n * (p + q) / 1e6, workers, ncomp, t_ship, 100 * t_ship / t_cluster, t_ping))
cat(sprintf("whole-data fits and a two-segment validation here: %.3f s\n", t_whole))
