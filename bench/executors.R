#!/usr/bin/env Rscript
# The time of one fit under each executor, on the users' shapes with 10
# random segments (the whole-model scheme): this machine's threads, a local
# PSOCK cluster (cluster = cl), and futures (cluster = "future") under
# multisession and batchtools_local; the overhead of each, from the same
# fit on a tiny data set, and the bytes each future or worker is sent.
# From those: the fit time at which a second machine pays, and a
# projection for 10 machines.
#
#   R_LIBS=LIB Rscript bench/executors.R [--workers 3] [--samples 2]
#                      [--shapes tall,wide,slow] [--segments 10 | --segments LOO] [--big]
# --big adds the 20000 x 1000 x 3 fit with 10 segments (about 160 MB of X;
# not for a small machine).
suppressPackageStartupMessages(library(quorvex))
here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f)) else "bench"
})
source(file.path(here, "users_data.R"))
source(file.path(here, "script_args.R"))
workers <- as.integer(opt("workers", "3"))
samples <- as.integer(opt("samples", "2"))
shapes <- strsplit(opt("shapes", "tall,wide,slow"), ",")[[1]]
big <- "--big" %in% args
segments <- opt("segments", "10")
have_future <- requireNamespace("future", quietly = TRUE)
have_batchtools <- requireNamespace("future.batchtools", quietly = TRUE)

best <- function(expr) {
  e <- substitute(expr)
  env <- parent.frame()
  min(replicate(samples, system.time(eval(e, env))[["elapsed"]]))
}

cl <- parallel::makePSOCKcluster(workers)
on.exit(parallel::stopCluster(cl), add = TRUE)
invisible(parallel::clusterCall(cl, function(p) .libPaths(p), .libPaths()))
invisible(parallel::clusterEvalQ(cl, loadNamespace("quorvex")))
registry <- file.path(tempdir(), "executors-registry")
dir.create(registry, showWarnings = FALSE)

# The fit of `d` with 10 random segments under executor `how`, one
# thread per worker or future: the elapsed time, best of `samples`, and
# whether the bits are the one-thread fit's.
run <- function(d, how) {
  # The tiny set and the big one always with 10 segments.
  cv <- if (segments == "LOO" && !d$always10) list(validation = "LOO")
    else list(validation = "CV", segments = if (segments == "LOO") 10 else as.integer(segments))
  fit <- function(...) withr::with_seed(1, do.call(pls2, c(list(d$X, d$Y, ncomp = d$ncomp,
                                                                progress = FALSE), cv, list(...))))
  want <- fit(threads = 1)
  got <- NULL
  t <- switch(how,
    "1 thread" = best(got <- fit(threads = 1)),
    "threads" = best(got <- fit(threads = workers)),
    "PSOCK" = best(got <- fit(threads = 1, cluster = cl)),
    "multisession" = {
      old <- future::plan(future::multisession, workers = workers)
      on.exit(future::plan(old))
      invisible(fit(threads = 1, cluster = "future"))   # the sessions started
      best(got <- fit(threads = 1, cluster = "future"))
    },
    "batchtools_local" = {
      old <- setwd(registry)
      on.exit(setwd(old))
      oldp <- future::plan(future.batchtools::batchtools_local)
      on.exit(future::plan(oldp), add = TRUE)
      best(got <- fit(threads = 1, cluster = "future"))
    })
  c(seconds = t, same = identical(got$PRESS, want$PRESS) && identical(got$cvpred, want$cvpred))
}

executors <- c("1 thread", "threads", "PSOCK", if (have_future) "multisession",
               if (have_batchtools) "batchtools_local")
cases <- lapply(shapes, function(name) c(users_case(name), always10 = FALSE))
names(cases) <- shapes
cases$tiny <- c(users_latent(20, 5, 2, seed = 3), list(ncomp = 2, always10 = TRUE))
if (big) cases$big <- c(users_latent(20000, 1000, 3, seed = 4), list(ncomp = 3, always10 = TRUE))

rows <- list()
for (name in names(cases)) {
  d <- cases[[name]]
  for (how in executors) {
    r <- run(d, how)
    rows[[length(rows) + 1L]] <- data.frame(
      shape = sprintf("%s %dx%dx%d", name, nrow(d$X), ncol(d$X), ncol(d$Y)), executor = how,
      seconds = r[["seconds"]], same_bits = as.logical(r[["same"]]),
      mb_per_future = 8 * length(d$X) / 1e6 + 8 * length(d$Y) / 1e6)
  }
}
table <- do.call(rbind, rows)
one <- table$seconds[table$executor == "1 thread"][match(table$shape, unique(table$shape))]
table$speedup <- round(one / table$seconds, 2)
cat(sprintf("%s (the tiny set: 10 random segments), whole-model scheme, %d workers, best of %d\n",
            if (segments == "LOO") "leave-one-out" else paste(segments, "random segments"),
            workers, samples))
print(table, row.names = FALSE, digits = 3)

# The overhead of an executor: its time on the tiny set less one thread's.
tiny <- table[grepl("^tiny", table$shape), ]
overhead <- setNames(pmax(0, tiny$seconds - tiny$seconds[tiny$executor == "1 thread"]),
                     tiny$executor)
cat("\noverhead per fit (tiny set, s):\n")
print(round(overhead, 3))
# A second machine pays once half the fit saves more than the overhead:
# T / 2 + o < T, so T > 2 o; ten machines take about T / 10 + o plus
# sending X and Y to each (at a 1 Gbit/s link, 125 MB/s).
cat("\nbreak-even fit time on one machine for a second one (s): ",
    paste(sprintf("%s %.2f", names(overhead), 2 * overhead)[-1], collapse = ", "), "\n")
for (name in setdiff(unique(table$shape), tiny$shape[1])) {
  t1 <- table$seconds[table$shape == name & table$executor == "1 thread"]
  mb <- table$mb_per_future[table$shape == name][1]
  cat(sprintf("%s: 10 machines, projected %.2f s (PSOCK) / %.2f s (futures) against %.2f s on one thread\n",
              name, t1 / 10 + overhead[["PSOCK"]] + 10 * mb / 125,
              t1 / 10 + (if (have_future) overhead[["multisession"]] else NA) + 20 * mb / 125, t1))
}
