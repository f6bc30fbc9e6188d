# Cross-validation on the workers of a cluster from the parallel package.
fit_on_cluster <- function(cluster, X, Y, ncomp, seg, center, scaled, xfac, rss0, threads,
                           progress) {
  stop("cluster: fitting on a cluster is not available in this build", call. = FALSE)
}
