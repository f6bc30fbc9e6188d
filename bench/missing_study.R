#!/usr/bin/env Rscript
# How well pls2(missing = "nipals") copes with missing cells in X, on pls's
# gasoline (NIR -> octane; rows 1-50 fit, 51-60 test) and yarn (NIR ->
# density; its train rows fit, the others test).  Cells are removed from
# the training X at random (1 %, 5 %, 20 %), or as a block of 30 adjacent
# wavelengths in 10 % of the rows (a dead channel range), five draws each
# (seeds 1-5).  For each, with the number of components the default rule
# selects on each fit:
#   complete  the fit on the complete training data (the reference)
#   nipals    missing = "nipals": every row kept, products over the cells present
#   rows      the rows with a missing cell dropped (na.omit)
#   mean      each missing cell replaced by its column's mean over the cells present
# and reports RMSECV (leave-one-out, at the selected number) and the test
# RMSEP.  Test rows are complete.  About a minute on 4 threads.
#
#   R_LIBS=/path/to/lib Rscript bench/missing_study.R [out.md]
suppressPackageStartupMessages(library(quorvex))
out_file <- commandArgs(trailingOnly = TRUE)[1]
if (is.na(out_file)) {
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
  out_file <- file.path(here, "missing_study.md")
}
options(quorvex.threads = 4)
env <- new.env()
utils::data("gasoline", "yarn", package = "pls", envir = env)
sets <- list(
  gasoline = list(X = unclass(env$gasoline$NIR)[1:50, ], y = env$gasoline$octane[1:50],
                  Xt = unclass(env$gasoline$NIR)[51:60, ], yt = env$gasoline$octane[51:60],
                  ncomp = 8),
  yarn = list(X = unclass(env$yarn$NIR)[env$yarn$train, ], y = env$yarn$density[env$yarn$train],
              Xt = unclass(env$yarn$NIR)[!env$yarn$train, ], yt = env$yarn$density[!env$yarn$train],
              ncomp = 8))

holes <- function(X, kind, seed) {
  set.seed(seed)
  n <- nrow(X); p <- ncol(X)
  if (kind == "block") {
    rows <- sample.int(n, max(1L, round(0.1 * n)))
    for (i in rows) {
      start <- sample.int(p - 29L, 1L)
      X[i, start:(start + 29L)] <- NA
    }
  } else {
    X[sample.int(n * p, round(as.numeric(kind) / 100 * n * p))] <- NA
  }
  X
}

score <- function(fit, d) {
  a <- fit$selected
  pred <- predict(fit, d$Xt, ncomp = a)
  c(rmsecv = unname(fit$RMSECV[1, a + 1]), rmsep = sqrt(mean((d$yt - pred)^2)), ncomp = a)
}

kinds <- c("1", "5", "20", "block")
rows <- list()
started <- Sys.time()
for (name in names(sets)) {
  d <- sets[[name]]
  ref <- score(pls2(d$X, d$y, ncomp = d$ncomp, progress = FALSE), d)
  for (kind in kinds) {
    got <- list(nipals = NULL, rows = NULL, mean = NULL)
    for (seed in 1:5) {
      Xm <- holes(d$X, kind, seed)
      got$nipals <- rbind(got$nipals, score(pls2(Xm, d$y, ncomp = d$ncomp, missing = "nipals",
                                                 progress = FALSE), d))
      keep <- stats::complete.cases(Xm)
      got$rows <- rbind(got$rows, if (sum(keep) > d$ncomp + 2)
        score(pls2(Xm[keep, ], d$y[keep], ncomp = min(d$ncomp, sum(keep) - 2), progress = FALSE), d)
        else c(rmsecv = NA, rmsep = NA, ncomp = NA))
      Xi <- Xm
      mu <- colMeans(Xm, na.rm = TRUE)
      at <- which(is.na(Xi), arr.ind = TRUE)
      Xi[at] <- mu[at[, 2]]
      got$mean <- rbind(got$mean, score(pls2(Xi, d$y, ncomp = d$ncomp, progress = FALSE), d))
    }
    for (m in names(got)) {
      g <- got[[m]]
      rows[[length(rows) + 1]] <- data.frame(
        data = name, missing = if (kind == "block") "block of 30 in 10 % of rows" else paste0(kind, " %"),
        method = m, kept = if (m == "rows") NA else nrow(d$X),
        rmsecv = if (all(is.na(g[, "rmsecv"]))) NA else mean(g[, "rmsecv"], na.rm = TRUE),
        rmsep = if (all(is.na(g[, "rmsep"]))) NA else mean(g[, "rmsep"], na.rm = TRUE),
        ncomp = if (all(is.na(g[, "ncomp"]))) "-" else
          paste(unique(range(g[, "ncomp"], na.rm = TRUE)), collapse = " to "),
        ref_rmsecv = ref[["rmsecv"]], ref_rmsep = ref[["rmsep"]], ref_ncomp = ref[["ncomp"]],
        failed = sum(is.na(g[, "rmsep"])))
    }
  }
}
res <- do.call(rbind, rows)
took <- as.numeric(difftime(Sys.time(), started, units = "secs"))

fmt <- function(x) ifelse(is.finite(x), formatC(x, digits = 3, format = "f"), "-")
lines <- c("# Missing cells: missing = \"nipals\" against dropping rows and mean imputation", "",
           sprintf("Written by `bench/missing_study.R` on %s (quorvex %s, %s; 4 threads, %.0f s).",
                   format(Sys.Date()), utils::packageVersion("quorvex"), R.version.string, took), "",
           paste("Training X with cells removed (test rows complete); five draws per case, means shown;",
                 "every fit takes the number of components its default rule (one-sigma) selects on",
                 "leave-one-out.  RMSECV is the fit's own at that number (for \"rows\" on the rows kept);",
                 "RMSEP is on the test rows.  The complete-data fit is the reference.",
                 "\"rows\" has no fit where too few rows are complete (with hundreds of wavelengths,",
                 "1 % of cells removed at random already leaves hardly a row complete)."), "")
for (name in names(sets)) {
  r <- res[res$data == name, ]
  lines <- c(lines, sprintf("## %s (complete data: RMSECV %s, test RMSEP %s, %d components)", name,
                            fmt(r$ref_rmsecv[1]), fmt(r$ref_rmsep[1]), as.integer(r$ref_ncomp[1])), "",
             "| missing | method | RMSECV | test RMSEP | RMSEP / complete | components | draws without a fit |",
             "|---|---|---|---|---|---|---|")
  for (k in seq_len(nrow(r)))
    lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %d |", r$missing[k], r$method[k],
                              fmt(r$rmsecv[k]), fmt(r$rmsep[k]), fmt(r$rmsep[k] / r$ref_rmsep[k]),
                              r$ncomp[k], r$failed[k]))
  lines <- c(lines, "")
}
writeLines(lines, out_file)
cat(lines, sep = "\n")
