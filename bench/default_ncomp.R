#!/usr/bin/env Rscript
# The cost of pls2()'s default ncomp against ncomp = 2 on the users' shapes
# (bench/users_data.R) and on pls's gasoline and yarn, under the default
# scheme (whole-model leave-one-out), one run each.
#
#   bench/with-package.sh default_ncomp.R [--threads 2] [--shapes reference,tall,wide,slow,gasoline,yarn]
#
# One run per cell on a shared machine: the ratios are those of one run and
# move with the load; the selected numbers do not.

suppressPackageStartupMessages(library(quorvex))
script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[[1]])) else getwd()
})
source(file.path(script_dir, "script_args.R"))
source(file.path(script_dir, "users_data.R"))

threads <- as.integer(opt("threads", "2"))
shapes <- strsplit(opt("shapes", "reference,tall,wide,slow,gasoline,yarn"), ",", fixed = TRUE)[[1]]

pls_data <- function(name) {
  env <- new.env()
  utils::data(list = name, package = "pls", envir = env)
  d <- env[[name]]
  if (name == "yarn") d <- d[d$train, ]
  list(X = unclass(d$NIR), Y = cbind(y = if (name == "yarn") d$density else d$octane))
}

timed <- function(X, Y, ncomp) {
  fit <- NULL
  secs <- system.time(fit <- suppressWarnings(
    pls2(X, Y, ncomp = ncomp, threads = threads, progress = FALSE)))[["elapsed"]]
  list(secs = secs, fit = fit)
}

cat(sprintf("| data set | n x p x q | default ncomp | selected (ncomp = 2) | selected (default) | ncomp = 2 | default | default / 2 |\n"))
cat("|---|---|---|---|---|---|---|---|\n")
for (name in shapes) {
  d <- if (name %in% c("gasoline", "yarn")) pls_data(name) else users_case(name)
  two <- timed(d$X, d$Y, 2)
  dflt <- timed(d$X, d$Y, NULL)
  cat(sprintf("| %s | %d x %d x %d | %d | %d | %d%s | %.2f s | %.2f s | %.1f |\n",
              name, nrow(d$X), ncol(d$X), ncol(d$Y), dflt$fit$ncomp,
              two$fit$selected, dflt$fit$selected,
              if (quorvex:::selected_at_largest(dflt$fit)) " (the largest)" else "",
              two$secs, dflt$secs, dflt$secs / two$secs))
}
