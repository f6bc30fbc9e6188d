# Cross-validation on the workers of a cluster from the parallel package,
# or (cluster = "future") as futures under the session's future::plan()
# (future.R).
#
# The fit runs component by component here (fit_in_pieces): the whole-data
# fit of a component on this machine, then its left-out fits on the workers.
# Each worker gets a contiguous share of the segments; the deflated X and Y
# travel once per component with the first piece of each share, the
# segments (and the per-fit scale factors) once per fit.  A share is handed
# over in a few pieces so that the progress bar moves between them.  The
# residuals come back by rows and PRESS is summed here in row order, so the
# bits are those of the fit on one thread.
#
# Calls go through parallel's exported clusterApply() alone, in rounds: one
# call to each worker of a round, all sent before any answer is read.
# parallel exports no way to read an answer without sending a call, so a
# round cut short (an interrupt or a time limit, which R raises even in the
# middle of a message on a socket, or a worker that died) cannot be brought
# back in step: answers may still be owed, or half a message sent or read.
# The workers of such a round are then cut off: their connections are
# closed, so that no later call, ours or the user's own, can read an answer
# meant for the stopped fit, and every later fit on the cluster names them
# and says to restart it.  A round that ends, whatever its workers
# answered, leaves them in step.

# What a worker keeps between the calls of one fit.
cluster_store <- new.env(parent = emptyenv())

# Workers cut off by a fit cut short, by connection: the connection, why,
# and the worker as the fit knew it.
cluster_cut <- new.env(parent = emptyenv())

connection_key <- function(con) {
  id <- attr(con, "conn_id")
  if (is.null(id)) NULL else format(id)
}

fit_on_cluster <- function(cluster, X, Y, ncomp, seg, center, scaled, xfac, rss0, threads,
                           progress) {
  if (is_future_executor(cluster))
    return(fit_on_future(X, Y, ncomp, seg, center, scaled, xfac, rss0, threads, progress))
  on_cluster(cluster, seg, center, scaled, xfac, threads, function(link, shares) {
    h <- 0L
    run_cv <- function(Xh, Yh, start, first, last, tick) {
      h <<- h + 1L
      link$component(Xh, Yh, start, h, shares, seg, tick)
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
  link$begin(seg, center, scaled, xfac, threads)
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
    link$models(X, Y, ncomp, holes, shares, seg, tick, keep)
  })
}

# The cluster as a list of nodes, after checking it is one.
check_cluster <- function(cluster) {
  if (!inherits(cluster, "cluster"))
    stop(sprintf("cluster must be a cluster from the parallel package (parallel::makePSOCKcluster() or another snow-style cluster) or \"future\"; got %s",
                 format_value(cluster)), call. = FALSE)
  if (length(cluster) < 1)
    stop("cluster has no workers", call. = FALSE)
  cluster
}

# A worker's share of one component goes in pieces, one per round: the
# first a tenth of the share (at most 8 segments a thread), the later ones
# sized so that a round takes about cluster_round_seconds.  The progress
# bar moves between rounds, and a time limit, which R checks as answers
# arrive, stops the fit within about a round (an interrupt at once);
# pieces of any size give the same bits (every segment's model is its
# own).  Every round waits for its slowest worker and pays a round trip:
# rounds of a quarter of a second made a 2-worker leave-one-out of
# 4000 x 100 take 1.3 to 1.7 times as long as rounds of a second.
cluster_steps <- 10L
cluster_round_seconds <- 1

# Contiguous shares of the segments 1..nseg for `workers` workers (as even
# as possible, the larger ones first): a two-column matrix (first, last),
# one row per worker, first > last for a worker left without segments.
cluster_shares <- function(nseg, workers, threads) {
  sizes <- sort(diff(round(seq(0, nseg, length.out = workers + 1L))), decreasing = TRUE)
  ends <- as.integer(cumsum(sizes))
  cbind(ends - as.integer(sizes) + 1L, ends)
}

# The size of the next piece of a share, from the last one's and how long
# its round took.
next_piece <- function(size, took) {
  grow <- if (took > 0) cluster_round_seconds / took else 4
  pmax(1L, as.integer(round(size * min(4, max(0.25, grow)))))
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

# The words for a time limit's error, which R raises as a plain error.
is_time_limit <- function(e) grepl("time limit", conditionMessage(e), fixed = TRUE)

restart_advice <- "restart the cluster (parallel::stopCluster() on its other workers, then a new cluster)"

# The conversation with the workers: rounds of calls, the worker named on
# every failure, its state cleared at the end; a round cut short cuts off
# the workers whose answers may still be owed.
cluster_link <- function(nodes) {
  workers <- length(nodes)
  busy <- integer(0)    # the workers of the round under way
  cut <- logical(workers)
  began <- FALSE
  who <- vapply(seq_len(workers), function(w) {
    host <- nodes[[w]]$host
    if (is.character(host) && length(host) == 1) sprintf("worker %d (%s)", w, host)
    else sprintf("worker %d", w)
  }, "")
  fail <- function(w, what) {
    stop(sprintf("cluster: %s %s", who[w], what), call. = FALSE)
  }

  # Close the connections of workers ws, remembering why: the worker
  # leaves once it finds its connection gone, and every later use of the
  # connection is an error, not an answer meant for someone else.
  cut_off <- function(ws, why) {
    for (w in ws) {
      cut[w] <<- TRUE
      con <- nodes[[w]]$con
      key <- connection_key(con)
      if (!is.null(key))
        assign(key, list(con = con, why = why), envir = cluster_cut)
      try(close(con), silent = TRUE)
    }
  }

  # Worker w's socket at its end (the worker died), read to find out:
  # only for a worker that is cut off whatever the answer.
  at_end <- function(w) {
    con <- nodes[[w]]$con
    if (!inherits(con, "sockconn")) return(FALSE)
    readable <- tryCatch(socketSelect(list(con), timeout = 0), error = function(e) TRUE)
    if (!readable) return(FALSE)
    tryCatch(length(readBin(con, "raw", 1L)) == 0L, error = function(e) TRUE)
  }

  # Every worker usable before anything is sent: not cut off by an earlier
  # fit, its connection open, and nothing waiting on it (a worker in step
  # sends only what it is asked for).
  usable <- function() {
    for (w in seq_len(workers)) {
      con <- nodes[[w]]$con
      key <- connection_key(con)
      if (!is.null(key) && exists(key, envir = cluster_cut, inherits = FALSE)) {
        earlier <- get(key, envir = cluster_cut)
        if (identical(earlier$con, con))
          fail(w, sprintf("was cut off %s; %s", earlier$why, restart_advice))
        rm(list = key, envir = cluster_cut)
      }
      if (!isTRUE(tryCatch(isOpen(con), error = function(e) FALSE)))
        fail(w, sprintf("cannot be reached: its connection is closed; %s", restart_advice))
      if (inherits(con, "sockconn") && isTRUE(socketSelect(list(con), timeout = 0))) {
        ended <- at_end(w)
        cut_off(w, if (ended) "after its connection was found closed at the other end"
                   else "after it was found sending what no call of the fit had asked for")
        fail(w, if (ended)
          sprintf("stopped answering: its connection was closed at the other end (it has died); %s",
                  restart_advice)
        else sprintf("is out of step: it sent an answer to a call made before this fit, which was thrown away; %s",
                     restart_advice))
      }
    }
  }

  # One call to each worker of ws, fun with args[[i]] on worker ws[i], all
  # sent before any answer is read; the answers, after every error the
  # workers met is reported naming the first of them.
  # Each answer carries the round's tag: one without it answers a call
  # made before this fit (the caller's own, stopped), and ours is still
  # owed.
  rounds <- 0L
  tag <- paste(Sys.getpid(), format(Sys.time(), "%Y%m%d%H%M%OS6"))
  call_round <- function(ws, fun, args, doing) {
    rounds <<- rounds + 1L
    this <- paste(tag, rounds)
    busy <<- ws
    got <- tryCatch(parallel::clusterApply(nodes[ws], args, worker_call, fun, this),
                    error = function(e) e)
    if (inherits(got, "error")) lost_round(ws, got)
    busy <<- integer(0)
    stray <- ws[!vapply(got, function(a) is.list(a) && identical(a$tag, this), NA)]
    if (length(stray) > 0) {
      cut_off(stray, "after it answered a fit's call with the answer to an earlier call")
      fail(stray[1], sprintf("is out of step: it answered %s with the answer to an earlier call (one stopped before it was answered), and this fit's answer is still owed; %s",
                             doing, restart_advice))
    }
    got <- lapply(got, `[[`, "value")
    for (i in seq_along(ws))
      if (inherits(got[[i]], "quorvex_worker_error"))
        fail(ws[i], sprintf("failed %s: %s", doing, got[[i]]$message))
    got
  }

  # A round that ended in an error of its own: a time limit, or a worker
  # that could not be reached or read from.  A worker found at the end of
  # its connection while its answer was read is the one that died: those
  # before it in the round were read in full, those after it may still owe
  # their answers.
  lost_round <- function(ws, e) {
    busy <<- integer(0)
    what <- conditionMessage(e)
    if (is_time_limit(e)) {
      cut_off(ws, sprintf("when a fit was stopped (%s) while it worked on it", what))
      stop(sprintf("cluster: the fit was stopped (%s) while %s worked on it; their connections are closed, so that nothing reads their answers later: %s",
                   what, paste(who[ws], collapse = ", "), restart_advice), call. = FALSE)
    }
    reading <- any(grepl("unserialize", deparse(conditionCall(e)), fixed = TRUE))
    dead <- NA_integer_
    for (w in ws) if (at_end(w)) {
      dead <- w
      break
    }
    clean <- if (reading && !is.na(dead)) ws[seq_len(match(dead, ws) - 1L)] else integer(0)
    cut_off(setdiff(ws, clean), sprintf("when %s stopped answering during a fit",
                                        who[if (is.na(dead)) ws[1] else dead]))
    fail(if (is.na(dead)) ws[1] else dead,
         sprintf("stopped answering (%s): it has died or its connection is closed; %s",
                 sub("\\s+$", "", what), restart_advice))
  }

  check <- function() {
    usable()
    answers <- call_round(seq_len(workers), worker_check, rep(list(list()), workers),
                     "the check for the quorvex package")
    here <- as.character(utils::packageVersion("quorvex"))
    for (w in seq_len(workers)) {
      a <- answers[[w]]
      host <- nodes[[w]]$host
      if (!(is.character(host) && length(host) == 1)) host <- a$host
      who[w] <<- sprintf("worker %d (%s, pid %d)", w, host, a$pid)
      if (!isTRUE(a$installed))
        fail(w, sprintf("has no quorvex package installed (R library paths there: %s); install it on every worker",
                        paste(a$libs, collapse = ", ")))
      if (!identical(a$version, here))
        fail(w, sprintf("has quorvex %s but this session has %s; install the same version on every worker",
                        a$version, here))
    }
    invisible()
  }

  threads <- 1L
  begin <- function(seg, center, scaled, xfac, fit_threads) {
    began <<- TRUE
    threads <<- fit_threads
    call_round(seq_len(workers), worker_begin,
          rep(list(list(seg, center, scaled, xfac, fit_threads)), workers), "taking the segments")
    invisible()
  }

  # Every segment of share w (row w of shares) on worker w, in rounds of
  # one piece per worker: worker_fun(first, last, ...) with `fixed` after
  # the piece's segments, and `data` too with a worker's first piece;
  # absorb(piece, answer) takes each answer.
  run_shares <- function(shares, worker_fun, fixed, data, absorb, tick, doing) {
    at <- shares[, 1]
    last <- shares[, 2]
    size <- pmax(1L, pmin(as.integer(ceiling((last - at + 1L) / cluster_steps)), 8L * threads))
    sent <- logical(workers)
    while (any(at <= last)) {
      ws <- which(at <= last)
      pieces <- cbind(at[ws], pmin(at[ws] + size[ws] - 1L, last[ws]))
      args <- lapply(seq_along(ws), function(i)
        c(list(pieces[i, 1], pieces[i, 2]), fixed, if (!sent[ws[i]]) data))
      started <- proc.time()[["elapsed"]]
      got <- call_round(ws, worker_fun, args, doing)
      took <- proc.time()[["elapsed"]] - started
      sent[ws] <- TRUE
      for (i in seq_along(ws)) {
        absorb(pieces[i, ], got[[i]])
        tick(pieces[i, 2] - pieces[i, 1] + 1L)
      }
      at[ws] <- pieces[, 2] + 1L
      size[ws] <- next_piece(size[ws], took)
    }
    invisible()
  }

  # One component's left-out fits: R (n x q, rows filled for every
  # segment), passes and status of every segment.
  component <- function(X, Y, start, h, shares, seg, tick) {
    R <- matrix(NA_real_, nrow(X), ncol(Y))
    passes <- integer(seg$nseg)
    status <- integer(seg$nseg)
    absorb <- function(piece, a) {
      R[segment_rows(seg, piece[1], piece[2]), ] <<- a$R
      passes[piece[1]:piece[2]] <<- a$passes
      status[piece[1]:piece[2]] <<- a$status
    }
    run_shares(shares, worker_piece, list(start), list(X, Y), absorb, tick,
               sprintf("the cross-validation of component %d", h))
    list(R = R, passes = passes, status = status, ticked = seg$nseg)
  }

  # The whole left-out models of every segment, as native_models() (or,
  # with `holes`, native_models_missing()) returns them.
  models <- function(X, Y, ncomp, holes, shares, seg, tick, keep = FALSE) {
    out <- models_frame(nrow(X), ncol(X), ncol(Y), ncomp, seg$nseg, keep)
    absorb <- function(piece, a) out <<- absorb_models(out, piece, a, seg, keep)
    run_shares(shares, worker_models, list(ncomp, holes, keep), list(X, Y), absorb, tick,
               "the left-out models")
    out
  }

  end <- function() {
    began <<- FALSE
    call_round(seq_len(workers), worker_end, rep(list(list()), workers),
          "the clean-up at the end of the fit")
    invisible()
  }

  # On any exit: a round cut short by an interrupt cuts off its workers
  # (said in a message, as an interrupt carries none); the workers still in
  # step are cleared of what the fit left on them.  Failures here are not
  # reported over the condition that brought us here.
  finish <- function() {
    if (length(busy) > 0) {
      stopped <- busy
      busy <<- integer(0)
      cut_off(stopped, "when a fit was interrupted while it worked on it")
      message(sprintf("quorvex: the fit was stopped while %s still worked on left-out fits; their connections are closed, so that nothing reads their answers later: %s",
                      paste(who[stopped], collapse = ", "), restart_advice))
    }
    if (!began) return(invisible())
    began <<- FALSE
    left <- which(!cut)
    on.exit(if (length(busy) > 0) {
      cut_off(busy, "when a fit was stopped while its workers were being cleared")
      busy <<- integer(0)
    })
    if (length(left) > 0)
      tryCatch(call_round(left, worker_end, rep(list(list()), length(left)),
                     "the clean-up at the end of the fit"),
               error = function(e) NULL)
    invisible()
  }

  # Pieces of the shares with any worker function, its data kept on the
  # workers till the end (worker_jackknife).
  chunks <- function(shares, worker_fun, fixed, data, absorb, doing, fit_threads) {
    began <<- TRUE
    threads <<- fit_threads
    run_shares(shares, worker_fun, fixed, data, absorb, function(fits) NULL, doing)
    end()
  }

  list(check = check, begin = begin, component = component, models = models, end = end,
       chunks = chunks, finish = finish)
}

# On a worker: fun with args, an error as a value, so that the round's
# other answers are still read and the worker named; with the round's tag.  Sent with the base
# environment, so that it runs before quorvex is known to be there.
worker_call <- function(args, fun, tag) {
  list(tag = tag,
       value = tryCatch(do.call(fun, args, quote = TRUE),
                        error = function(e) structure(list(message = conditionMessage(e)),
                                                      class = "quorvex_worker_error")))
}
environment(worker_call) <- baseenv()

# Run on each worker first, without needing quorvex there (it is sent with
# the base environment, not quorvex's namespace).
worker_check <- function() {
  installed <- requireNamespace("quorvex", quietly = TRUE)
  list(installed = installed,
       version = if (installed) as.character(utils::packageVersion("quorvex")) else NA_character_,
       libs = .libPaths(), pid = Sys.getpid(), host = Sys.info()[["nodename"]])
}
environment(worker_check) <- baseenv()

# On a worker: keep the segments and preparation of a fit.
worker_begin <- function(seg, center, scaled, xfac, threads) {
  rm(list = ls(cluster_store, all.names = TRUE), envir = cluster_store)
  assign("seg", seg, envir = cluster_store)
  assign("center", center, envir = cluster_store)
  assign("scaled", scaled, envir = cluster_store)
  assign("xfac", xfac, envir = cluster_store)
  assign("threads", threads, envir = cluster_store)
  TRUE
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
  link$chunks(cluster_shares(length(segs), length(nodes), threads), worker_jackknife,
              list(ncomp, threads), list(slim, segs), absorb, doing, threads)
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

# On a worker: forget the fit.
worker_end <- function() {
  rm(list = ls(cluster_store, all.names = TRUE), envir = cluster_store)
  TRUE
}
