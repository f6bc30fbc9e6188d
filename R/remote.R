# The left-out fits away from this session (remote_executor() in
# executor.R): on the workers of a cluster or as futures.  What each range
# of segments computes (the whole models with or without missing cells,
# one component's left-out fits, the jackknife's refits in jackknife.R),
# the shares of the segments, and how the answers are put together by rows,
# so that the bits are those of the fit on one thread.  The transport is
# cluster_link.R's and future.R's.
#
# The per-component fit runs component by component here (fit_in_pieces):
# the whole-data fit of a component in this session, then its left-out
# fits remotely on the deflated X and Y, which travel once per component
# with each worker's first range; the rest of the problem (the segments,
# the left-out preparation with its scale factors) travels once per fit.
# The residuals come back by rows and PRESS is summed here in row order.

# The whole left-out models of every segment of problem `pr` through
# deal() (see remote_executor()), as native_models() (or, with missing
# cells, native_models_missing()) returns them; with `keep`, the segments'
# models too.
remote_models <- function(deal, pr, ncomp, keep, tick) {
  seg <- pr$seg
  out <- models_frame(nrow(pr$X), ncol(pr$X), ncol(pr$Y), ncomp, seg$nseg, keep)
  absorb <- function(piece, a) out <<- absorb_models(out, piece, a, seg, keep)
  deal(seg$nseg, segment_models, list(ncomp = ncomp, keep = keep),
       list(X = pr$X, Y = pr$Y), absorb, tick, "the left-out models")
  out
}

# One component's left-out fits of problem `pr` (its data deflated by the
# components before h) through deal(): R (n x q, rows filled for every
# segment), passes and status of every segment.
remote_component <- function(deal, pr, start, h, tick) {
  seg <- pr$seg
  R <- matrix(NA_real_, nrow(pr$X), ncol(pr$Y))
  passes <- integer(seg$nseg)
  status <- integer(seg$nseg)
  absorb <- function(piece, a) {
    R[segment_rows(seg, piece[1], piece[2]), ] <<- a$R
    passes[piece[1]:piece[2]] <<- a$passes
    status[piece[1]:piece[2]] <<- a$status
  }
  deal(seg$nseg, segment_cv, list(start = start), list(X = pr$X, Y = pr$Y), absorb, tick,
       sprintf("the cross-validation of component %d", h))
  list(R = R, passes = passes, status = status, ticked = seg$nseg)
}

# The arrays of the whole left-out models of every segment, as
# native_models() returns them, before any segment is filled in.
models_frame <- function(n, p, q, ncomp, nseg, keep) {
  out <- list(pred = array(NA_real_, c(n, q, ncomp + 1L)),
              xres = matrix(NA_real_, n, ncomp + 1L),
              passes = matrix(0L, nseg, ncomp), status = matrix(0L, nseg, ncomp),
              tcv = matrix(NA_real_, n, ncomp), tss = matrix(0, nseg, ncomp))
  if (keep) {
    out$wseg <- array(NA_real_, c(p, ncomp, nseg))
    out$pseg <- array(NA_real_, c(p, ncomp, nseg))
    out$cseg <- array(NA_real_, c(q, ncomp, nseg))
    out$xcen <- matrix(NA_real_, p, nseg)
    out$ycen <- matrix(NA_real_, q, nseg)
  }
  out
}

# `out` with the rows and segments of piece (first, last) set from `a`, the
# answer of segment_models() for that piece.
absorb_models <- function(out, piece, a, seg, keep) {
  rows <- segment_rows(seg, piece[1], piece[2])
  segs <- piece[1]:piece[2]
  out$pred[rows, , ] <- a$pred
  out$xres[rows, ] <- a$xres
  out$passes[segs, ] <- a$passes
  out$status[segs, ] <- a$status
  out$tcv[rows, ] <- a$tcv
  out$tss[segs, ] <- a$tss
  if (keep) {
    out$wseg[, , segs] <- a$wseg
    out$pseg[, , segs] <- a$pseg
    out$cseg[, , segs] <- a$cseg
    out$xcen[, segs] <- a$xcen
    out$ycen[, segs] <- a$ycen
  }
  out
}

# The left-out fits of one component for segments first..last: the
# residuals of their rows, their passes and status.  `frame` is the
# problem without its data (fit_shared()), X and Y its data.
segment_cv <- function(first, last, X, Y, start, frame, threads) {
  pr <- problem_on(frame, X, Y)
  got <- native_cv(pr, start, first, last, threads)
  rows <- segment_rows(pr$seg, first, last)
  list(R = got$R[rows, , drop = FALSE], passes = got$passes, status = got$status)
}

# The whole left-out models of segments first..last (with missing cells,
# over the cells present): their rows' predictions, X residuals and
# scores, their passes, status and t't, and with `keep` the models.
segment_models <- function(first, last, X, Y, ncomp, frame, threads, keep) {
  pr <- problem_on(frame, X, Y)
  native <- if (pr$holes) native_models_missing else native_models
  got <- native(pr, ncomp, first, last, threads, keep = keep)
  rows <- segment_rows(pr$seg, first, last)
  segs <- first:last
  out <- list(pred = got$pred[rows, , , drop = FALSE], xres = got$xres[rows, , drop = FALSE],
              passes = got$passes[segs, , drop = FALSE],
              status = got$status[segs, , drop = FALSE],
              tcv = got$tcv[rows, , drop = FALSE], tss = got$tss[segs, , drop = FALSE])
  if (keep) {
    for (name in c("wseg", "pseg", "cseg")) out[[name]] <- got[[name]][, , segs, drop = FALSE]
    out$xcen <- got$xcen[, segs, drop = FALSE]
    out$ycen <- got$ycen[, segs, drop = FALSE]
  }
  out
}
