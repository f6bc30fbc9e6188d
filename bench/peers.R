#!/usr/bin/env Rscript
# quorvex against general PLS peers, in one run, on the same data: fit ncomp
# PLS2 components and compute leave-one-out PRESS (and Q²) per component.
#
#   Rscript bench/peers.R [--lib PATH/quorvex.so] [--python PYTHON]
#                         [--min-time 0.2] [--samples 5] [--csv FILE]
#                         [--sklearn-tol 1e-12]
#
# --lib defaults to $QUORVEX_CMAKE_LIB: the CMake-built quorvex.so, loaded
# with dyn.load (it takes R_pow and R_CheckUserInterrupt from this R).
# --python defaults to $PYTHON, else the first of /usr/bin/python3, python3
# that has scikit-learn; without one the scikit-learn columns are left out.
#
# Tools timed, each on the raw data, centring included:
#   quorvex          centring, then .C("boucle") (what a thin R wrapper does)
#   quorvex_C        the .C("boucle") call alone, on data centred beforehand
#   quorvex_pkg      quorvex::pls2_loo(), when that package is installed
#   pls_oscores      pls::plsr(method = "oscorespls", validation = "LOO")
#   pls_kernel       pls::plsr(method = "kernelpls", validation = "LOO")
#   sklearn_cvp      scikit-learn, cross_val_predict per number of components
#   sklearn_fold     scikit-learn, one ncomp fit per left-out row
# Each timing is the median over --samples timings of enough repetitions to
# last --min-time seconds, divided by the repetitions.

suppressPackageStartupMessages(library(pls))

# ---- arguments -------------------------------------------------------------

script_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[[1]])) else getwd()
})
source(file.path(script_dir, "script_args.R"))
lib_path <- opt("lib", Sys.getenv("QUORVEX_CMAKE_LIB"))
min_time <- as.numeric(opt("min-time", "0.2"))
samples <- as.integer(opt("samples", "5"))
csv_out <- opt("csv", "")
sk_tol <- as.numeric(opt("sklearn-tol", "1e-12"))
if (!nzchar(lib_path))
  stop("give the CMake-built quorvex.so with --lib PATH or QUORVEX_CMAKE_LIB", call. = FALSE)
if (!file.exists(lib_path))
  stop("no library at '", lib_path, "' (--lib / QUORVEX_CMAKE_LIB)", call. = FALSE)
if (!is.finite(min_time) || min_time <= 0) stop("--min-time must be a positive number of seconds", call. = FALSE)
if (is.na(samples) || samples < 1) stop("--samples must be a positive integer", call. = FALSE)

find_python <- function() {
  given <- opt("python", Sys.getenv("PYTHON"))
  candidates <- if (nzchar(given)) given else c("/usr/bin/python3", "python3")
  for (py in candidates) {
    ok <- suppressWarnings(system2(py, c("-c", shQuote("import sklearn")),
                                   stdout = FALSE, stderr = FALSE))
    if (identical(ok, 0L)) return(py)
  }
  ""
}
python <- find_python()

# ---- quorvex through .C ----------------------------------------------------

dll <- dyn.load(lib_path)
# Bound to this DLL, so that an installed quorvex package (also a DLL named
# "quorvex") cannot be picked instead.
boucle_sym <- getNativeSymbolInfo("boucle", PACKAGE = dll)

centre <- function(M) M - rep(colMeans(M), each = nrow(M))

# The library takes centred data and the column sums of squares of centred Y.
quorvex_prepare <- function(X, Y) {
  Xc <- centre(X)
  Yc <- centre(Y)
  list(Xc = Xc, Yc = Yc, rss0 = colSums(Yc^2))
}

# One call of boucle with every array sized for it.  Returns PRESS, Q2 as
# q x ncomp, RSS as q x (ncomp + 1), and the per-component W, T, P, C.
quorvex_call <- function(d, ncomp) {
  n <- nrow(d$Xc); p <- ncol(d$Xc); q <- ncol(d$Yc)
  m <- max(n - 1L, 1L)
  r <- .C(boucle_sym,
          X = as.double(d$Xc), Y = as.double(d$Yc),
          n = as.integer(n), p = as.integer(p), q = as.integer(q), ncomp = as.integer(ncomp),
          wold = double(p), unused = double(1), dw = double(p),
          wcv = double(p), woldcv = double(p), dwcv = double(p),
          tcv = double(m), ucv = double(m), ccv = double(q), yhcv = double(q),
          E = double(n * q), RSS = c(d$rss0, double(q * ncomp)),
          C = double(q * ncomp), PRESS = double(q * ncomp), Q2 = double(q * ncomp),
          P = double(p * ncomp), W = double(p * ncomp), T = double(n * ncomp),
          U = double(n * ncomp), NAOK = TRUE)
  list(PRESS = matrix(r$PRESS, q), Q2 = matrix(r$Q2, q),
       RSS = matrix(r$RSS, q), W = matrix(r$W, p), T = matrix(r$T, n),
       P = matrix(r$P, p), C = matrix(r$C, q))
}

# The whole job as the peers do it: from raw data, centring included.
quorvex_loo <- function(X, Y, ncomp) quorvex_call(quorvex_prepare(X, Y), ncomp)

# ---- the peers in R --------------------------------------------------------

pls_loo <- function(X, Y, ncomp, method, center = TRUE) {
  d <- data.frame(X = I(X), Y = I(Y))
  fit <- plsr(Y ~ X, ncomp = ncomp, data = d, method = method,
              validation = "LOO", center = center)
  matrix(fit$validation$PRESS, ncol(Y))  # q x ncomp
}

quorvex_pkg <- local({
  ok <- requireNamespace("quorvex", quietly = TRUE) &&
    exists("pls2_loo", envir = asNamespace("quorvex"), inherits = FALSE)
  if (ok) get("pls2_loo", envir = asNamespace("quorvex")) else NULL
})

# PRESS of the package, as q x ncomp, whatever way round it is stored.
pkg_press <- function(fit, q, ncomp) {
  P <- as.matrix(fit$PRESS)
  if (all(dim(P) == c(q, ncomp))) return(unname(P))
  if (all(dim(P) == c(ncomp, q))) return(unname(t(P)))
  stop("quorvex::pls2_loo()$PRESS is ", paste(dim(P), collapse = " x "),
       ", expected ", q, " x ", ncomp)
}

# ---- timing ----------------------------------------------------------------

elapsed <- function() proc.time()[["elapsed"]]

# Repetitions are doubled (or more) until one timing lasts min_time; then
# `samples` timings of that many calls give the median seconds per call.
median_seconds <- function(job) {
  run <- function(reps) { t0 <- elapsed(); for (k in seq_len(reps)) job(); elapsed() - t0 }
  reps <- 1L
  repeat {
    t <- run(reps)
    if (t >= min_time) break
    reps <- reps * max(2L, as.integer(ceiling(min_time / max(t, 1e-3))))
  }
  per_call <- vapply(seq_len(samples), function(s) run(reps) / reps, numeric(1))
  c(median_s = median(per_call), reps = reps)
}

# ---- data ------------------------------------------------------------------

datasets <- local({
  e <- new.env()
  data(gasoline, yarn, oliveoil, package = "pls", envir = e)
  lin <- read.csv(file.path(script_dir, "..", "data", "linnerud.csv"), sep = ";")
  as_m <- function(x) { x <- unclass(as.matrix(x)); dimnames(x) <- NULL; storage.mode(x) <- "double"; x }
  list(
    linnerud = list(X = as_m(lin[, 1:3]), Y = as_m(lin[, 4:6]), ncomp = 3L,
                    what = "20 x 3 -> 3, bundled"),
    oliveoil = list(X = as_m(e$oliveoil$chemical), Y = as_m(e$oliveoil$sensory), ncomp = 4L,
                    what = "16 x 5 -> 6, pls"),
    yarn = list(X = as_m(e$yarn$NIR), Y = as_m(e$yarn$density), ncomp = 5L,
                what = "28 x 268 NIR -> 1, pls"),
    gasoline = list(X = as_m(e$gasoline$NIR), Y = as_m(e$gasoline$octane), ncomp = 5L,
                    what = "60 x 401 NIR -> 1, pls")
  )
})

# ---- run -------------------------------------------------------------------

cat("quorvex against PLS peers: leave-one-out PRESS for ncomp PLS2 components\n")
cat(sprintf("R %s, pls %s, BLAS %s%s\n", getRversion(), packageVersion("pls"),
            basename(extSoftVersion()[["BLAS"]]),
            if (is.null(quorvex_pkg)) ", no quorvex package with pls2_loo()"
            else sprintf(", quorvex package %s", packageVersion("quorvex"))))
cat(sprintf("library %s\n", normalizePath(lib_path)))
cat(sprintf("timing: median of %d samples, each >= %.2f s of repeated calls\n\n",
            samples, min_time))

# Inside R's session temporary directory, which R removes when it exits.
tmp <- tempfile("quorvex-peers-")
dir.create(tmp)
wcsv <- function(M, f) write.table(format(M, digits = 17), file.path(tmp, f), sep = ",",
                                   row.names = FALSE, col.names = FALSE, quote = FALSE)

timings <- list()
press <- list()  # tool -> dataset -> q x ncomp
add_press <- function(tool, ds, M) press[[tool]][[ds]] <<- M
rss_before <- list()  # dataset -> RSS before each component, summed over responses

for (ds in names(datasets)) {
  d <- datasets[[ds]]
  X <- d$X; Y <- d$Y; ncomp <- d$ncomp
  cat(sprintf("-- %s (%s), ncomp %d\n", ds, d$what, ncomp))

  prep <- quorvex_prepare(X, Y)
  qv <- quorvex_call(prep, ncomp)
  add_press("quorvex", ds, qv$PRESS)
  rss_before[[ds]] <- colSums(qv$RSS)[seq_len(ncomp)]
  timings[[length(timings) + 1]] <- c(dataset = ds, tool = "quorvex",
                                      median_seconds(function() quorvex_loo(X, Y, ncomp)))
  timings[[length(timings) + 1]] <- c(dataset = ds, tool = "quorvex_C",
                                      median_seconds(function() quorvex_call(prep, ncomp)))
  if (!is.null(quorvex_pkg)) {
    res <- tryCatch({
      add_press("quorvex_pkg", ds, pkg_press(quorvex_pkg(X, Y, ncomp = ncomp), ncol(Y), ncomp))
      median_seconds(function() quorvex_pkg(X, Y, ncomp = ncomp))
    }, error = function(e) { cat("   quorvex::pls2_loo failed: ", conditionMessage(e), "\n"); NULL })
    if (!is.null(res)) timings[[length(timings) + 1]] <- c(dataset = ds, tool = "quorvex_pkg", res)
  }
  methods <- c(pls_oscores = "oscorespls", pls_kernel = "kernelpls")
  for (tool in names(methods)) {
    m <- methods[[tool]]
    add_press(tool, ds, pls_loo(X, Y, ncomp, m))
    timings[[length(timings) + 1]] <- c(dataset = ds, tool = tool,
                                        median_seconds(function() pls_loo(X, Y, ncomp, m)))
  }

  # quorvex's own scheme run by pls: component h alone, on quorvex's data
  # deflated by its first h - 1 components, left-out fits not re-centred.
  Xh <- prep$Xc; Yh <- prep$Yc
  mo <- mk <- matrix(NA_real_, ncol(Y), ncomp)
  for (h in seq_len(ncomp)) {
    wcsv(Xh, sprintf("%s_Xdef_%d.csv", ds, h)); wcsv(Yh, sprintf("%s_Ydef_%d.csv", ds, h))
    mo[, h] <- pls_loo(Xh, Yh, 1L, "oscorespls", center = FALSE)
    mk[, h] <- pls_loo(Xh, Yh, 1L, "kernelpls", center = FALSE)
    # the same operations as the library's deflation, entry by entry
    Xh <- Xh - outer(qv$T[, h], qv$P[, h])
    Yh <- Yh - outer(qv$T[, h], qv$C[, h])
  }
  add_press("pls_oscores_matched", ds, mo)
  add_press("pls_kernel_matched", ds, mk)
  wcsv(X, sprintf("%s_X.csv", ds)); wcsv(Y, sprintf("%s_Y.csv", ds))
}

if (nzchar(python)) {
  writeLines(c("dataset,ncomp,p,q",
               vapply(names(datasets), function(ds) with(datasets[[ds]],
                      sprintf("%s,%d,%d,%d", ds, ncomp, ncol(X), ncol(Y))), "")),
             file.path(tmp, "manifest.csv"))
  status <- system2(python, c(shQuote(file.path(script_dir, "peers_sklearn.py")), shQuote(tmp),
                              "--min-time", min_time, "--samples", samples,
                              "--tol", format(sk_tol, digits = 17)))
  if (!identical(status, 0L)) stop("peers_sklearn.py failed (exit ", status, ")", call. = FALSE)
  st <- read.csv(file.path(tmp, "sklearn_timings.csv"), stringsAsFactors = FALSE)
  for (k in seq_len(nrow(st)))
    timings[[length(timings) + 1]] <- c(dataset = st$dataset[k], tool = st$tool[k],
                                        median_s = st$median_s[k], reps = st$reps[k])
  sp <- read.csv(file.path(tmp, "sklearn_press.csv"), stringsAsFactors = FALSE)
  for (tool in unique(sp$tool)) for (ds in names(datasets)) {
    s <- sp[sp$tool == tool & sp$dataset == ds, ]
    M <- matrix(NA_real_, ncol(datasets[[ds]]$Y), datasets[[ds]]$ncomp)
    M[cbind(s$response, s$comp)] <- s$press
    add_press(tool, ds, M)
  }
} else {
  cat("\n(no Python with scikit-learn found: give --python or PYTHON; sklearn left out)\n")
}

# ---- report ----------------------------------------------------------------

tm <- do.call(rbind, lapply(timings, function(x) as.data.frame(as.list(x), stringsAsFactors = FALSE)))
tm$median_s <- as.numeric(tm$median_s)
tm$reps <- as.integer(tm$reps)
tm$ratio <- tm$ratio_C <- NA_real_
for (ds in unique(tm$dataset)) {
  at <- tm$dataset == ds
  tm$ratio[at] <- tm$median_s[at] / tm$median_s[at & tm$tool == "quorvex"]
  tm$ratio_C[at] <- tm$median_s[at] / tm$median_s[at & tm$tool == "quorvex_C"]
}

cat("\n== Timings: median seconds per whole job; ratios to quorvex (centring + .C) and to the .C call alone\n")
tools_order <- c("quorvex", "quorvex_C", "quorvex_pkg", "pls_oscores", "pls_kernel", "sklearn_cvp", "sklearn_fold")
for (ds in names(datasets)) {
  cat(sprintf("%s (ncomp %d)\n", ds, datasets[[ds]]$ncomp))
  sub <- tm[tm$dataset == ds, ]
  sub <- sub[order(match(sub$tool, tools_order)), ]
  for (k in seq_len(nrow(sub)))
    cat(sprintf("  %-13s %11.6f s   / quorvex %7.2f   / .C %7.2f   (%d calls per timing)\n",
                sub$tool[k], sub$median_s[k], sub$ratio[k], sub$ratio_C[k], sub$reps[k]))
}
cat("notes: sklearn_cvp refits for every number of components (n fits of 1, of 2, ...",
    "of ncomp components);\n       pls and sklearn_fold fit ncomp components once per left-out row;",
    "quorvex fits each\n       component once per left-out row on the deflated data.",
    sprintf("sklearn runs with tol = %g,\n       max_iter = 3001", sk_tol),
    "(1e-12 is quorvex's criterion); its defaults are tol = 1e-6, max_iter = 500.\n")

rel <- function(a, b) {
  d <- abs(a - b) / pmax(abs(a), abs(b))
  d[a == b] <- 0
  max(d)
}
tol <- 1e-6
check <- function(title, tools, ref) {
  cat(sprintf("\n== %s\n   max relative difference from %s over all responses and components\n",
              title, ref))
  for (ds in names(datasets)) {
    cells <- vapply(tools, function(t) {
      if (is.null(press[[t]][[ds]])) return("      -     ")
      r <- rel(press[[t]][[ds]], press[[ref]][[ds]])
      sprintf("%9.1e%s", r, if (is.na(r) || r > tol) " !" else "  ")
    }, "")
    cat(sprintf("  %-9s %s\n", ds, paste(sprintf("%s %s", tools, cells), collapse = "  ")))
  }
}

cat("\n== PRESS per component (summed over responses); Q² = 1 - PRESS / RSS before the component\n")
for (ds in names(datasets)) {
  d <- datasets[[ds]]
  cat(sprintf("%s\n", ds))
  for (t in intersect(c("quorvex", "quorvex_pkg", "pls_oscores", "pls_kernel", "sklearn_cvp",
                        "sklearn_fold", "pls_kernel_matched", "sklearn_matched"), names(press))) {
    M <- press[[t]][[ds]]
    if (is.null(M)) next
    cat(sprintf("  %-19s PRESS %s\n", t, paste(sprintf("%12.6g", colSums(M)), collapse = "")))
  }
  cat(sprintf("  %-19s Q²    %s\n", "quorvex",
              paste(sprintf("%12.6g", 1 - colSums(press$quorvex[[ds]]) / rss_before[[ds]]), collapse = "")))
}

check("Same job, the peers' way (all components refitted and re-centred per left-out row)",
      intersect(c("pls_kernel", "sklearn_cvp", "sklearn_fold", "quorvex"), names(press)),
      "pls_oscores")
cat("   quorvex is expected to differ here: it centres once on all rows and cross-validates\n",
    "  each component on data deflated by the full-data components, where the peers re-centre\n",
    "  and refit every component without the left-out row.\n")
check("quorvex's scheme, run by the peers (component h alone on quorvex's deflated data, no re-centring)",
      intersect(c("quorvex_pkg", "pls_oscores_matched", "pls_kernel_matched", "sklearn_matched"),
                names(press)), "quorvex")
cat(sprintf("   '!' marks a difference above %.0e.\n", tol))

if (nzchar(csv_out)) {
  write.csv(tm, csv_out, row.names = FALSE)
  cat(sprintf("\ntimings written to %s\n", csv_out))
}
