# The whole-model cross-validation (cv_prep = "model") against the
# per-component one with centring per fold (cv_prep = "fold"), elapsed
# seconds on the users' shapes, on one thread and on every core.  The two
# schemes alternate within one run, best of `reps` each, so that the ratio
# is measured under the same load.
#
#   R_LIBS=/path/to/lib Rscript bench/whole_model_vs_fold.R [reps] [shapes...]
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 3L
shapes <- if (length(args) >= 2) args[-1] else c("reference", "tall", "wide", "slow")
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(here, "users_data.R"))
library(quorvex)
cores <- parallel::detectCores()
cat(sprintf("%-10s %7s %9s %9s %7s\n", "shape", "threads", "model s", "fold s", "ratio"))
for (name in shapes) {
  d <- users_case(name)
  for (th in unique(c(1L, cores))) {
    best <- c(model = Inf, fold = Inf)
    for (r in seq_len(reps))
      for (prep in c("model", "fold")) {
        s <- system.time(pls2(d$X, d$Y, ncomp = d$ncomp, threads = th, cv_prep = prep,
                              progress = FALSE))[["elapsed"]]
        best[[prep]] <- min(best[[prep]], s)
      }
    cat(sprintf("%-10s %7d %9.3f %9.3f %7.2f\n", name, th, best[["model"]], best[["fold"]],
                best[["model"]] / best[["fold"]]))
  }
}
