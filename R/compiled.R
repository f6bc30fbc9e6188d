# The one place that calls the compiled code.  Everything passed here has
# been checked: finite doubles, consistent sizes, segments that cover every
# row once.  What a call fits comes as one problem (fit_problem(),
# problem.R), taken apart here alone.

# Segments (a list of increasing 1-based row vectors) as the compiled code
# takes them: a count, 0-based starts (one more than segments) and rows.
encode_segments <- function(segments) {
  sizes <- lengths(segments)
  list(nseg = length(segments),
       start = as.integer(c(0L, cumsum(sizes))),
       rows = as.integer(unlist(segments, use.names = FALSE) - 1L))
}

# A problem's left-out preparation as the compiled code's arguments: the
# switches as ints, the factors only when scaled (one unused entry else).
# The fit on all rows alone reads none of it, and gets none.
preparation_args <- function(pr, validated = TRUE) {
  prep <- if (validated) pr$prep else no_preparation()
  list(center = as.integer(prep$center), scaled = as.integer(prep$scaled),
       xfac = if (prep$scaled) as.double(prep$xfac) else double(1))
}

# The sizes and switches a .Call entry takes, as a named integer vector:
# the entry (progress_r.cpp) reads each by its name, so that the order here
# is nobody's contract.
call_dims <- function(...) {
  dims <- c(...)
  storage.mode(dims) <- "integer"
  dims
}

# The whole fit of problem `pr`: ncomp components, each validated by its
# segments unless validate is FALSE, from the responses' sums of squares
# rss0.  `report` (NULL: none), a function of (component, fits), is called
# on R's thread every tenth of a second or so with the component whose
# left-out fits have started last and how many fits have ended over all
# components (validated fits only).
native_fit <- function(pr, ncomp, rss0, threads, validate = TRUE, report = NULL) {
  X <- pr$X
  Y <- pr$Y
  seg <- pr$seg
  n <- nrow(X)
  p <- ncol(X)
  q <- ncol(Y)
  prep <- preparation_args(pr, validate)
  if (!is.null(report)) {
    stopifnot(validate, is.function(report), is.double(X), is.double(Y), is.double(rss0))
    dims <- call_dims(n = n, p = p, q = q, ncomp = ncomp, nseg = seg$nseg, center = prep$center,
                      scaled = prep$scaled, threads = threads)
    out <- .Call("bouclef_progress", X, Y, dims, seg$start, seg$rows, prep$xfac, rss0, report,
                 PACKAGE = "quorvex")
    names(out) <- c("X", "Y", "RSS", "C", "PRESS", "Q2", "P", "W", "T", "U", "start",
                    "fitpasses", "fitstatus", "cvpasses", "cvstatus")
    return(fit_result(out, n, p, q, seg, threads))
  }
  out <- .C("bouclef",
            X = X, Y = Y, n = n, p = p, q = q, ncomp = as.integer(ncomp),
            nseg = seg$nseg, segstart = seg$start, segrows = seg$rows,
            center = prep$center, scaled = prep$scaled, xfac = prep$xfac,
            validate = as.integer(validate),
            RSS = c(rss0, double(q * ncomp)),
            C = double(q * ncomp), PRESS = double(q * ncomp), Q2 = double(q * ncomp),
            P = double(p * ncomp), W = double(p * ncomp),
            T = double(n * ncomp), U = double(n * ncomp),
            start = integer(ncomp), fitpasses = integer(ncomp), fitstatus = integer(ncomp),
            cvpasses = integer(seg$nseg * ncomp), cvstatus = integer(seg$nseg * ncomp),
            threads = as.integer(threads),
            PACKAGE = "quorvex")
  fit_result(out, n, p, q, seg, threads)
}

# bouclef's outputs, or the library's out-of-memory signal as an error.
fit_result <- function(out, n, p, q, seg, threads) {
  # The library marks the component it ran out of memory at.
  short <- which(out$start == no_memory |
                   colSums(matrix(out$cvstatus == no_memory, seg$nseg)) > 0)
  if (length(short) > 0)
    stop(sprintf("not enough memory for the work space of the fit at component %d (n = %d, p = %d, q = %d, %d threads)",
                 short[1], n, p, q, threads), call. = FALSE)
  out
}

# One component's cross-validation of problem `pr` for segments
# first..last (1-based), the fits starting from response column `start`:
# the residuals of their rows (n x q, other rows NA), and the passes and
# status of their fits.
native_cv <- function(pr, start, first, last, threads) {
  X <- pr$X
  seg <- pr$seg
  n <- nrow(X)
  q <- ncol(pr$Y)
  prep <- preparation_args(pr)
  out <- .C("bouclecv",
            X = X, Y = pr$Y, n = n, p = ncol(X), q = q, start = as.integer(start - 1L),
            nseg = seg$nseg, segstart = seg$start, segrows = seg$rows,
            first = as.integer(first - 1L), last = as.integer(last),
            center = prep$center, scaled = prep$scaled, xfac = prep$xfac,
            R = rep(NA_real_, n * q), E = rep(NA_real_, n * q),
            passes = integer(seg$nseg), status = integer(seg$nseg),
            threads = as.integer(threads),
            NAOK = TRUE, PACKAGE = "quorvex")
  if (out$status[first] == no_memory)
    stop(sprintf("not enough memory for the work space of the cross-validation (n = %d, p = %d, q = %d)",
                 n, ncol(X), q), call. = FALSE)
  list(R = matrix(out$R, n, q), passes = out$passes[first:last],
       status = out$status[first:last])
}

# The whole model of every segment first..last (1-based) of problem `pr`,
# each fitted on its remaining rows alone: the predictions of their rows with 0..ncomp
# components (n x q x (ncomp + 1), other rows NA), the squared norms of
# their X residuals (n x (ncomp + 1)), and the passes and status of every
# segment's components (nseg x ncomp, segments outside first..last 0).
# Besides, what the models know (quorvex.h, bouclew): `tcv` (n x ncomp, other
# rows NA) every left-out row's score in its own segment's model, `tss`
# (nseg x ncomp, other segments 0) each model's t't; with `keep`, the models
# themselves in their own preparation: `wseg`, `pseg` (p x ncomp x nseg),
# `cseg` (q x ncomp x nseg), `xcen` (p x nseg), `ycen` (q x nseg), other
# segments NA.  A row x of the prepared X is predicted by segment s's model
# as x0 = (x - xcen[, s]) * xfac[, s] (the factor only when scaled), then for
# each component a: t = sum(x0 * wseg[, a, s]), yhat = yhat + t * cseg[, a, s]
# (from ycen[, s]), x0 = x0 - t * pseg[, a, s].
# `report` (NULL: none), a function of one count, is called on R's thread
# every tenth of a second or so with how many segments' models have ended.
native_models <- function(pr, ncomp, first, last, threads, report = NULL, keep = FALSE) {
  models_told("bouclew", pr, ncomp, first, last, threads, report, keep)
}

# The fit on all rows of problem `pr` with missing cells (NA), from rss0,
# its responses' sums of squares over the cells present.
native_fit_missing <- function(pr, ncomp, rss0) {
  X <- pr$X
  Y <- pr$Y
  n <- nrow(X)
  p <- ncol(X)
  q <- ncol(Y)
  out <- .C("bouclemf",
            X = X, Y = Y, n = n, p = p, q = q, ncomp = as.integer(ncomp),
            RSS = c(rss0, double(q * ncomp)), C = double(q * ncomp),
            P = double(p * ncomp), W = double(p * ncomp),
            T = double(n * ncomp), U = double(n * ncomp),
            start = integer(ncomp), fitpasses = integer(ncomp), fitstatus = integer(ncomp),
            NAOK = TRUE, PACKAGE = "quorvex")
  if (out$start[1] == no_memory)
    stop(sprintf("not enough memory for the work space of the fit (n = %d, p = %d, q = %d)",
                 n, p, q), call. = FALSE)
  out
}

# The whole model of every segment first..last (1-based) of problem `pr`
# with missing cells; laid out as native_models() returns it, and told its
# progress in the same way.
native_models_missing <- function(pr, ncomp, first, last, threads, keep = FALSE, report = NULL) {
  models_told("bouclem", pr, ncomp, first, last, threads, report, keep)
}

# bouclew or bouclem through its .Call entry: bouclew always, since .C
# would copy X and every output (the kept models are many times the size
# of X on wide data) on the way in and fill them first; bouclem when an R
# function is told its progress, else through .C.
models_told <- function(routine, pr, ncomp, first, last, threads, report, keep) {
  X <- pr$X
  Y <- pr$Y
  seg <- pr$seg
  n <- nrow(X)
  q <- ncol(Y)
  stopifnot(is.null(report) || is.function(report))
  if (routine == "bouclew" || !is.null(report)) {
    stopifnot(is.double(X), is.double(Y))
    prep <- preparation_args(pr)
    dims <- call_dims(n = n, p = ncol(X), q = q, ncomp = ncomp, nseg = seg$nseg,
                      first = first - 1L, last = last, center = prep$center,
                      scaled = prep$scaled, threads = threads, keep = keep)
    # Each entry by its literal name, so that R's check sees it registered.
    out <- if (routine == "bouclew")
      .Call("bouclew_progress", X, Y, dims, seg$start, seg$rows, prep$xfac, report,
            PACKAGE = "quorvex")
    else .Call("bouclem_progress", X, Y, dims, seg$start, seg$rows, prep$xfac, report,
               PACKAGE = "quorvex")
    names(out) <- c("pred", "xres", "passes", "status", model_outputs)
  } else out <- models_call(routine, pr, ncomp, first, last, threads, keep)
  models_result(out, n, ncol(X), q, ncomp, seg, first, threads, keep)
}

# What bouclew and bouclem write of the segments' models, in their order.
model_outputs <- c("tcv", "tss", "wseg", "pseg", "cseg", "xcen", "ycen")

# bouclew and bouclem take the same arguments and write the same outputs.
models_call <- function(routine, pr, ncomp, first, last, threads, keep = FALSE) {
  stopifnot(routine %in% c("bouclew", "bouclem"))
  X <- pr$X
  Y <- pr$Y
  seg <- pr$seg
  prep <- preparation_args(pr)
  n <- nrow(X)
  p <- ncol(X)
  q <- ncol(Y)
  nseg <- seg$nseg
  # Without keep the library leaves the models' arrays alone: one entry each.
  kept <- function(size) rep(NA_real_, if (keep) size else 1L)
  args <- list(X = X, Y = Y, n = n, p = p, q = q, ncomp = as.integer(ncomp),
               nseg = nseg, segstart = seg$start, segrows = seg$rows,
               first = as.integer(first - 1L), last = as.integer(last),
               center = prep$center, scaled = prep$scaled, xfac = prep$xfac,
               pred = rep(NA_real_, n * q * (ncomp + 1L)), xres = rep(NA_real_, n * (ncomp + 1L)),
               passes = integer(nseg * ncomp), status = integer(nseg * ncomp),
               threads = as.integer(threads),
               tcv = rep(NA_real_, n * ncomp), tss = double(nseg * ncomp),
               keep = as.integer(keep),
               wseg = kept(p * ncomp * nseg), pseg = kept(p * ncomp * nseg),
               cseg = kept(q * ncomp * nseg), xcen = kept(p * nseg), ycen = kept(q * nseg))
  do.call(.C, c(list(routine), args, NAOK = TRUE, PACKAGE = "quorvex"))
}

# The left-out models' outputs shaped, or the library's out-of-memory signal
# as an error.
models_result <- function(out, n, p, q, ncomp, seg, first, threads, keep = FALSE) {
  if (out$status[first] == no_memory)
    stop(sprintf("not enough memory for the work space of the cross-validation (n = %d, p = %d, q = %d, %d threads)",
                 n, p, q, threads), call. = FALSE)
  nseg <- seg$nseg
  got <- list(pred = array(out$pred, c(n, q, ncomp + 1L)), xres = matrix(out$xres, n, ncomp + 1L),
              passes = matrix(out$passes, nseg, ncomp), status = matrix(out$status, nseg, ncomp),
              tcv = matrix(out$tcv, n, ncomp), tss = matrix(out$tss, nseg, ncomp))
  if (keep) {
    # The models can be many times the size of X: shaped in place, not
    # copied.
    shaped <- function(name, dims) {
      x <- out[[name]]
      out[[name]] <<- NULL
      dim(x) <- dims
      x
    }
    got$wseg <- shaped("wseg", c(p, ncomp, nseg))
    got$pseg <- shaped("pseg", c(p, ncomp, nseg))
    got$cseg <- shaped("cseg", c(q, ncomp, nseg))
    got$xcen <- shaped("xcen", c(p, nseg))
    got$ycen <- shaped("ycen", c(q, nseg))
  }
  got
}

# The scores T (rows x ncomp) of prepared rows E with missing cells (NA) on
# the components W, P (p x ncomp, every entry finite), and E deflated by
# them: the rows' cells present as the fit's own rows take them (quorvex.h,
# scoresm).
native_scores_missing <- function(E, W, P, ncomp) {
  n <- nrow(E)
  p <- ncol(E)
  stopifnot(is.double(E), is.double(W), is.double(P), nrow(W) == p, nrow(P) == p,
            ncol(W) >= ncomp, ncol(P) >= ncomp, all(is.finite(E) | is.na(E)))
  h <- seq_len(ncomp)
  out <- .C("scoresm", E = E, n = n, p = p, ncomp = as.integer(ncomp),
            W = W[, h, drop = FALSE], P = P[, h, drop = FALSE], T = double(n * ncomp),
            status = 0L, NAOK = TRUE, PACKAGE = "quorvex")
  if (out$status == no_memory)
    stop(sprintf("not enough memory for the work space of the scores (%d rows, p = %d)", n, p),
         call. = FALSE)
  list(T = matrix(out$T, n, ncomp), E = matrix(out$E, n, p))
}

# R's own check for an interrupt or an exceeded time limit, now: a stop
# pending is raised here.
host_check <- function() invisible(.Call("host_check", PACKAGE = "quorvex"))
