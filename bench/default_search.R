#!/usr/bin/env Rscript
# The default call pls2(X, Y) before and after a change, in one run: two
# installed libraries of quorvex, each timed in its own R process on the
# users' shapes (bench/users_data.R), the two taking turns shape by shape
# and round by round; the better of the rounds is kept.
#
#   Rscript bench/default_search.R --before LIB --after LIB [--threads 4]
#                                  [--rounds 2] [--shapes reference,tall,wide,slow]
#
# Shapes: the users' (reference, tall, wide, slow) and pls's spectra on all
# their rows (gasoline, yarn, mayonnaise; needs pls).
#
# Each process prints the shape, the seconds, the number of components
# fitted (ncomp), the looks of the search and the selected number.

script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[[1]])) else getwd()
})
source(file.path(script_dir, "script_args.R"))

child <- opt("child", "")

# pls's spectra, all rows: octane, density, the oil types as indicators.
pls_set <- function(name) {
  env <- new.env()
  utils::data(list = name, package = "pls", envir = env)
  d <- env[[name]]
  Y <- switch(name, gasoline = cbind(octane = d$octane), yarn = cbind(density = d$density),
              mayonnaise = sapply(sort(unique(d$oil.type)), function(k) as.numeric(d$oil.type == k)))
  if (is.null(colnames(Y))) colnames(Y) <- paste0("oil", seq_len(ncol(Y)))
  list(X = unclass(d$NIR), Y = Y)
}
`%||%` <- function(a, b) if (is.null(a)) b else a
if (nzchar(child)) {
  suppressPackageStartupMessages(library(quorvex))
  source(file.path(script_dir, "users_data.R"))
  threads <- as.integer(opt("threads", "4"))
  d <- if (child %in% c("gasoline", "yarn", "mayonnaise")) pls_set(child) else users_case(child)
  fit <- NULL
  secs <- system.time(fit <- suppressWarnings(pls2(d$X, d$Y, threads = threads)))[["elapsed"]]
  cat(sprintf("%s\t%.3f\t%d\t%s\t%d\n", child, secs, fit$ncomp,
              paste(fit$search$looks %||% fit$ncomp, collapse = ","), fit$selected))
  quit(save = "no")
}

libs <- c(before = opt("before", ""), after = opt("after", ""))
if (!all(nzchar(libs))) stop("give --before LIB and --after LIB", call. = FALSE)
threads <- opt("threads", "4")
rounds <- as.integer(opt("rounds", "2"))
shapes <- strsplit(opt("shapes", "reference,tall,wide,slow"), ",", fixed = TRUE)[[1]]
me <- file.path(script_dir, "default_search.R")

run <- function(lib, shape) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(me, "--child", shape, "--threads", threads),
                 stdout = TRUE, env = paste0("R_LIBS=", lib))
  f <- strsplit(out[length(out)], "\t", fixed = TRUE)[[1]]
  data.frame(shape = f[1], secs = as.numeric(f[2]), ncomp = as.integer(f[3]), looks = f[4],
             selected = as.integer(f[5]))
}

rows <- list()
for (r in seq_len(rounds)) for (s in shapes) for (which in names(libs)) {
  got <- run(libs[[which]], s)
  got$which <- which
  got$round <- r
  rows[[length(rows) + 1L]] <- got
}
all <- do.call(rbind, rows)
cat(sprintf("| shape | before: ncomp, selected | after: looks, selected | before | after | after / before |\n"))
cat("|---|---|---|---|---|---|\n")
for (s in shapes) {
  b <- all[all$shape == s & all$which == "before", ]
  a <- all[all$shape == s & all$which == "after", ]
  cat(sprintf("| %s | %d, %d | %s, %d | %.2f s | %.2f s | %.2f |\n", s, b$ncomp[1], b$selected[1],
              a$looks[1], a$selected[1], min(b$secs), min(a$secs), min(a$secs) / min(b$secs)))
}
cat(sprintf("\nEvery round (seconds): %s\n",
            paste(sprintf("%s %s %d: %.2f", all$shape, all$which, all$round, all$secs), collapse = "; ")))
