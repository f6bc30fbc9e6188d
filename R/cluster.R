# Cross-validation on the workers of a cluster from the parallel package,
# or (cluster = "future") as futures under the session's future::plan()
# (future.R): what each worker computes and how its answers are put
# together.  The rounds of calls that carry them, and what a stop does to
# the cluster, are cluster_link.R's.
#
# The fit runs component by component here (fit_in_pieces): the whole-data
# fit of a component on this machine, then its left-out fits on the workers.
# Each worker gets a contiguous share of the segments; the deflated X and Y
# travel once per component with the first piece of each share, the
# segments (and the per-fit scale factors) once per fit.  A share is handed
# over in a few pieces so that the progress bar moves between them.  The
# residuals come back by rows and PRESS is summed here in row order, so the
# bits are those of the fit on one thread.

fit_on_cluster <- function(cluster, X, Y, ncomp, seg, center, scaled, xfac, rss0, threads,
                           progress) {
  if (is_future_executor(cluster))
    return(fit_on_future(X, Y, ncomp, seg, center, scaled, xfac, rss0, threads, progress))
  on_cluster(cluster, seg, center, scaled, xfac, threads, function(link, shares) {
    h <- 0L
    run_cv <- function(Xh, Yh, start, first, last, tick) {
      h <<- h + 1L
      cluster_component(link, Xh, Yh, start, h, shares, seg, tick)
    }
    fit_in_pieces(X, Y, ncomp, seg, center, scaled, xfac, rss0, threads, progress,
                  run_cv = run_cv, pieces = cbind(1L, seg$nseg))
  })
}

# work(link, shares) between the start of a fit on the cluster's workers
# (checked, given the segments, the shares of them dealt) and its end,
# with the workers cleared whatever happens, or cut off when a round was
# cut short.
on_cluster <- function(cluster, seg, center, scaled, xfac, threads, work) {
  nodes <- check_cluster(cluster)
  link <- cluster_link(nodes)
  on.exit(link$finish(), add = TRUE)
  link$check()
  link$begin(threads, keep = list(seg = seg, center = center, scaled = scaled, xfac = xfac,
                                  threads = threads),
             doing = "taking the segments")
  shares <- cluster_shares(seg$nseg, length(nodes), threads)
  out <- work(link, shares)
  link$end()
  out
}

# The whole left-out models on the cluster's workers, each taking a
# contiguous share of the segments in a few pieces; with `holes` (missing
# cells in X or Y) the workers run bouclem in place of bouclew.  With
# `keep`, the segments' models come back too, as models_here() gives them.
models_on_cluster <- function(cluster, X, Y, ncomp, seg, center, scaled, xfac, threads,
                              progress, holes = FALSE, keep = FALSE) {
  if (is_future_executor(cluster))
    return(models_on_future(X, Y, ncomp, seg, center, scaled, xfac, threads, progress,
                            holes = holes, keep = keep))
  on_cluster(cluster, seg, center, scaled, xfac, threads, function(link, shares) {
    bar <- if (progress) start_model_progress(seg$nseg)
    on.exit(close_progress(bar), add = TRUE)
    tick <- function(fits) if (!is.null(bar)) advance_model_progress(bar, fits)
    cluster_models(link, X, Y, ncomp, holes, shares, seg, tick, keep)
  })
}

# Contiguous shares of the segments 1..nseg for `workers` workers (as even
# as possible, the larger ones first): a two-column matrix (first, last),
# one row per worker, first > last for a worker left without segments.
cluster_shares <- function(nseg, workers, threads) {
  sizes <- sort(diff(round(seq(0, nseg, length.out = workers + 1L))), decreasing = TRUE)
  ends <- as.integer(cumsum(sizes))
  cbind(ends - as.integer(sizes) + 1L, ends)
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

# One component's left-out fits on the link's workers: R (n x q, rows
# filled for every segment), passes and status of every segment.
cluster_component <- function(link, X, Y, start, h, shares, seg, tick) {
  R <- matrix(NA_real_, nrow(X), ncol(Y))
  passes <- integer(seg$nseg)
  status <- integer(seg$nseg)
  absorb <- function(piece, a) {
    R[segment_rows(seg, piece[1], piece[2]), ] <<- a$R
    passes[piece[1]:piece[2]] <<- a$passes
    status[piece[1]:piece[2]] <<- a$status
  }
  link$run_shares(shares, worker_piece, list(start), list(X, Y), absorb, tick,
                  sprintf("the cross-validation of component %d", h))
  list(R = R, passes = passes, status = status, ticked = seg$nseg)
}

# The whole left-out models of every segment on the link's workers, as
# native_models() (or, with `holes`, native_models_missing()) returns them.
cluster_models <- function(link, X, Y, ncomp, holes, shares, seg, tick, keep = FALSE) {
  out <- models_frame(nrow(X), ncol(X), ncol(Y), ncomp, seg$nseg, keep)
  absorb <- function(piece, a) out <<- absorb_models(out, piece, a, seg, keep)
  link$run_shares(shares, worker_models, list(ncomp, holes, keep), list(X, Y), absorb, tick,
                  "the left-out models")
  out
}


# On a worker: the left-out fits of segments first..last for the component
# whose deflated data come with the first piece; the residuals of their rows.
worker_piece <- function(first, last, start, X = NULL, Y = NULL) {
  s <- worker_data(X, Y)
  segment_cv(first, last, s$X, s$Y, start, s$seg, s$center, s$scaled, s$xfac, s$threads)
}

# The left-out fits of one component for segments first..last: the
# residuals of their rows, their passes and status.
segment_cv <- function(first, last, X, Y, start, seg, center, scaled, xfac, threads) {
  got <- native_cv(X, Y, start, seg, first, last, center, scaled, xfac, threads)
  rows <- segment_rows(seg, first, last)
  list(R = got$R[rows, , drop = FALSE], passes = got$passes, status = got$status)
}

# On a worker: the whole left-out models of segments first..last, with the
# data that came with the first piece.
worker_models <- function(first, last, ncomp, holes, keep = FALSE, X = NULL, Y = NULL) {
  s <- worker_data(X, Y)
  segment_models(first, last, s$X, s$Y, ncomp, s$seg, s$center, s$scaled, s$xfac, s$threads,
                 holes, keep)
}

# The whole left-out models of segments first..last (with `holes`, over the
# cells present): their rows' predictions, X residuals and scores, their
# passes, status and t't, and with `keep` the models.
segment_models <- function(first, last, X, Y, ncomp, seg, center, scaled, xfac, threads,
                           holes, keep) {
  native <- if (holes) native_models_missing else native_models
  got <- native(X, Y, ncomp, seg, first, last, center, scaled, xfac, threads, keep = keep)
  rows <- segment_rows(seg, first, last)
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

# On a worker: the store of the fit, with the data that came with a first
# piece kept in it.
worker_data <- function(X, Y) {
  if (!is.null(X)) {
    assign("X", X, envir = cluster_store)
    assign("Y", Y, envir = cluster_store)
  }
  if (is.null(cluster_store$seg) || is.null(cluster_store$X))
    stop("this worker holds no data of a fit (its state was cleared)", call. = FALSE)
  cluster_store
}

# The jackknife's left-out coefficients (left_out_coefs()) on a cluster's
# workers or as futures, in contiguous chunks of the segments: a column per
# segment, in their order.  Only what the refits use travels.
left_out_on_cluster <- function(cluster, fit, segs, ncomp, threads) {
  slim <- list(data = fit_data(fit), preparation = fit$preparation,
               scale = list(Y = fit$scale$Y))
  left <- matrix(NA_real_, ncol(slim$data$X) * ncol(slim$data$Y), length(segs))
  absorb <- function(chunk, a) left[, chunk[1]:chunk[2]] <<- a
  doing <- "the jackknife's left-out fits"
  if (is_future_executor(cluster)) {
    check_future()
    run_futures(future_chunks(length(segs)), left_out_coefs, list(slim, segs, ncomp, threads),
                absorb, function(fits) NULL, doing)
    return(left)
  }
  nodes <- check_cluster(cluster)
  link <- cluster_link(nodes)
  on.exit(link$finish(), add = TRUE)
  link$check()
  # The fit travels with each worker's first piece: no round before.
  link$begin(threads)
  link$run_shares(cluster_shares(length(segs), length(nodes), threads), worker_jackknife,
                  list(ncomp, threads), list(slim, segs), absorb, function(fits) NULL, doing)
  link$end()
  left
}

# On a worker: the jackknife's left-out coefficients of segments
# first..last, with the fit that came with the first piece.
worker_jackknife <- function(first, last, ncomp, threads, fit = NULL, segs = NULL) {
  if (!is.null(fit)) {
    assign("fit", fit, envir = cluster_store)
    assign("segs", segs, envir = cluster_store)
  }
  if (is.null(cluster_store$fit))
    stop("this worker holds no data of a fit (its state was cleared)", call. = FALSE)
  left_out_coefs(first, last, cluster_store$fit, cluster_store$segs, ncomp, threads)
}
