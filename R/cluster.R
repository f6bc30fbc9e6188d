# Cross-validation on the workers of a cluster from the parallel package.
#
# The fit runs component by component here (fit_in_pieces): the whole-data
# fit of a component on this machine, then its left-out fits on the workers.
# Each worker gets a contiguous share of the segments; the deflated X and Y
# travel once per component with the first piece of each share, the
# segments (and the per-fit scale factors) once per fit.  A share is handed
# over in a few pieces so that the progress bar moves and an interrupt or a
# failed worker leaves at most one piece to wait for on the others.  The
# residuals come back by rows and PRESS is summed here in row order, so the
# bits are those of the fit on one thread.
#
# Calls go through the snow-style message layer of the parallel package
# (sendCall, recvResult): one call outstanding per worker, each worker's
# answer taken as soon as its socket is readable, so that a worker that dies
# (its socket closes) is noticed at once, not after the others.

# What a worker keeps between the calls of one fit.
cluster_store <- new.env(parent = emptyenv())

# How long a worker may take to answer the calls that do no fitting (the
# check at the start, the clean-up at the end), in seconds.
cluster_quick_timeout <- 10

# A fit stopped by an error, an interrupt or a time limit waits this long
# (seconds) for the answers still due from its workers, then leaves the
# rest to be read, and thrown away, before the next fit on the same
# connections (cluster_backlog), so that it stops at once and the cluster
# stays in step.
cluster_stop_wait <- 0.05
# How long the next fit waits for those answers, in seconds.
cluster_drain_timeout <- 600

# Answers owed to a stopped fit, by connection: a list of the connection
# and the count.
cluster_backlog <- new.env(parent = emptyenv())

backlog_key <- function(con) {
  id <- attr(con, "conn_id")
  if (is.null(id)) NULL else paste(format(id), summary(con)$description)
}

fit_on_cluster <- function(cluster, X, Y, ncomp, seg, center, scaled, xfac, rss0, threads,
                           progress) {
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
# with the workers cleared whatever happens: at once, leaving what they
# still owe to the next fit, when the user stops it.
on_cluster <- function(cluster, seg, center, scaled, xfac, threads, work) {
  nodes <- check_cluster(cluster)
  link <- cluster_link(nodes)
  stopped <- FALSE
  on.exit(link$finish(quick = stopped), add = TRUE)
  link$check()
  link$begin(seg, center, scaled, xfac, threads)
  shares <- cluster_shares(seg$nseg, length(nodes), threads)
  out <- when_stopped(work(link, shares), function() stopped <<- TRUE)
  link$end()
  out
}

# expr, with on_stop() run first should the user stop it: an interrupt, or
# a time limit (which R signals as an error).
when_stopped <- function(expr, on_stop) {
  withCallingHandlers(expr,
    interrupt = function(c) on_stop(),
    error = function(e) if (grepl("time limit", conditionMessage(e))) on_stop())
}

# The whole left-out models on the cluster's workers, each taking a
# contiguous share of the segments in a few pieces; with `holes` (missing
# cells in X or Y) the workers run bouclem in place of bouclew.  With
# `keep`, the segments' models come back too, as models_here() gives them.
models_on_cluster <- function(cluster, X, Y, ncomp, seg, center, scaled, xfac, threads,
                              progress, holes = FALSE, keep = FALSE) {
  on_cluster(cluster, seg, center, scaled, xfac, threads, function(link, shares) {
    bar <- if (progress) start_model_progress(seg$nseg)
    on.exit(close_progress(bar), add = TRUE)
    tick <- function(fits) if (!is.null(bar)) advance_model_progress(bar, fits)
    out <- link$models(X, Y, ncomp, holes, shares, seg, tick, keep)
    out
  })
}

# The cluster as a list of nodes, after checking it is one.
check_cluster <- function(cluster) {
  if (!inherits(cluster, "cluster"))
    stop(sprintf("cluster must be a cluster from the parallel package (parallel::makePSOCKcluster() or another snow-style cluster); got %s",
                 format_value(cluster)), call. = FALSE)
  if (length(cluster) < 1)
    stop("cluster has no workers", call. = FALSE)
  cluster
}

# The pieces a worker's share of one component is cut into: enough for the
# progress bar to move and for a failure or an interrupt to wait for little
# work on the other workers, few enough that the round trips cost little.
cluster_steps <- 10L

# Contiguous shares of the segments 1..nseg for `workers` workers (as even
# as possible, the larger ones first), each cut into pieces: a list with one
# two-column matrix (first, last) per worker, empty for a worker left
# without segments.
cluster_shares <- function(nseg, workers, threads) {
  sizes <- diff(round(seq(0, nseg, length.out = workers + 1L)))
  sizes <- sort(sizes, decreasing = TRUE)
  ends <- cumsum(sizes)
  lapply(seq_len(workers), function(w) {
    if (sizes[w] == 0) return(matrix(integer(0), 0, 2))
    first <- ends[w] - sizes[w] + 1L
    unname(segment_pieces(sizes[w], threads, steps = cluster_steps) + first - 1L)
  })
}

# The conversation with the workers: calls sent, answers awaited with the
# worker named on every failure, and the workers' state cleared at the end
# (after waiting for any answer still due, so that the cluster is left in
# step for its next user).
cluster_link <- function(nodes) {
  send_call <- utils::getFromNamespace("sendCall", "parallel")
  recv_result <- utils::getFromNamespace("recvResult", "parallel")
  workers <- length(nodes)
  due <- integer(workers)      # calls sent whose answers are not yet read
  lost <- logical(workers)     # the connection failed: the worker is not used again
  began <- FALSE
  who <- vapply(seq_len(workers), function(w) {
    host <- nodes[[w]]$host
    if (is.character(host) && length(host) == 1) sprintf("worker %d (%s)", w, host)
    else sprintf("worker %d", w)
  }, "")
  fail <- function(w, what) {
    stop(sprintf("cluster: %s %s", who[w], what), call. = FALSE)
  }

  # A message is sent or read, and counted, with interrupts held off: an
  # interrupt (or time limit) in the middle would leave half a message on
  # the socket or a call not counted, and the cluster out of step.  Reads
  # start only once the socket is readable, so the hold is short.
  send <- function(w, fun, args) {
    ok <- suspendInterrupts(tryCatch({
      send_call(nodes[[w]], fun, args)
      due[w] <<- due[w] + 1L
      TRUE
    }, error = function(e) conditionMessage(e)))
    if (!isTRUE(ok)) {
      lost[w] <<- TRUE
      fail(w, sprintf("cannot be reached (%s): it has stopped or its connection is closed; restart the cluster",
                      ok))
    }
  }

  # Read worker w's answer to its oldest call not yet answered.
  receive <- function(w) {
    value <- suspendInterrupts({
      got <- tryCatch(list(recv_result(nodes[[w]])), error = function(e) e)
      due[w] <<- due[w] - 1L
      got
    })
    if (inherits(value, "error")) {
      lost[w] <<- TRUE
      # A time limit is checked even while a message is read: part of the
      # answer may be left on the socket.
      if (grepl("time limit", conditionMessage(value))) {
        # Part of the answer is gone: the connection is out of step for good.
        key <- backlog_key(nodes[[w]]$con)
        if (!is.null(key))
          assign(key, list(con = nodes[[w]]$con, count = NA_integer_), envir = cluster_backlog)
        fail(w, sprintf("was being read from when R stopped the fit (%s): part of its answer is lost and its connection out of step; restart the cluster (parallel::stopCluster(), then a new cluster)",
                        conditionMessage(value)))
      }
      fail(w, sprintf("stopped answering (%s): it has died or its connection is closed; restart the cluster",
                      conditionMessage(value)))
    }
    value[[1]]
  }

  # The index of a worker whose answer is ready, waiting at most `wait`
  # seconds; NA if none is.  Workers without a socket (not a PSOCK-style
  # node) are read in turn, waiting as long as they take.
  ready <- function(wait) {
    busy <- which(due > 0)
    cons <- lapply(busy, function(w) nodes[[w]]$con)
    if (!all(vapply(cons, inherits, NA, "sockconn"))) return(busy[1])
    got <- socketSelect(cons, write = FALSE, timeout = wait)
    if (any(got)) busy[which(got)[1]] else NA_integer_
  }

  # The answer of a call every worker was sent, within `timeout` seconds.
  gather <- function(timeout, what) {
    answers <- vector("list", workers)
    deadline <- Sys.time() + timeout
    while (any(due > 0)) {
      w <- ready(0.05)
      if (is.na(w)) {
        if (Sys.time() > deadline)
          fail(which(due > 0)[1], sprintf("did not answer %s within %g seconds; restart the cluster",
                                      what, timeout))
        next
      }
      answers[w] <- list(receive(w))
    }
    answers
  }

  # Answers a stopped fit left on these connections: read and thrown away
  # first, so that the conversation starts in step.
  drain <- function() {
    for (w in seq_len(workers)) {
      key <- backlog_key(nodes[[w]]$con)
      if (is.null(key) || !exists(key, envir = cluster_backlog, inherits = FALSE)) next
      owed <- get(key, envir = cluster_backlog)
      if (!identical(owed$con, nodes[[w]]$con)) {
        rm(list = key, envir = cluster_backlog)
        next
      }
      # Out of step for good: said at every use until the cluster is replaced.
      if (is.na(owed$count)) {
        lost[w] <<- TRUE
        fail(w, "is out of step since an earlier fit was stopped while reading its answer (part of it was lost); restart the cluster (parallel::stopCluster(), then a new cluster)")
      }
      rm(list = key, envir = cluster_backlog)
      deadline <- Sys.time() + cluster_drain_timeout
      for (k in seq_len(owed$count)) {
        while (!socketSelect(list(nodes[[w]]$con), timeout = 0.1)) {
          if (Sys.time() > deadline)
            fail(w, sprintf("is still busy with the work of a stopped fit after %g seconds; restart the cluster",
                            cluster_drain_timeout))
        }
        got <- suspendInterrupts(tryCatch({
          recv_result(nodes[[w]])
          TRUE
        }, error = function(e) conditionMessage(e)))
        if (!isTRUE(got)) {
          lost[w] <<- TRUE
          fail(w, sprintf("could not be read from after a stopped fit (%s); restart the cluster", got))
        }
      }
    }
  }

  check <- function() {
    drain()
    for (w in seq_len(workers)) send(w, worker_check, list())
    answers <- gather(cluster_quick_timeout, "the check for the quorvex package")
    here <- as.character(utils::packageVersion("quorvex"))
    for (w in seq_len(workers)) {
      a <- answers[[w]]
      if (inherits(a, "try-error"))
        fail(w, sprintf("failed the check for the quorvex package: %s", worker_message(a)))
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

  begin <- function(seg, center, scaled, xfac, threads) {
    began <<- TRUE
    for (w in seq_len(workers))
      send(w, worker_begin, list(seg, center, scaled, xfac, threads))
    answers <- gather(cluster_quick_timeout * 6, "the segments of the fit")
    for (w in seq_len(workers)) check_answer(w, answers[[w]], "taking the segments")
  }

  check_answer <- function(w, a, doing) {
    if (inherits(a, "try-error")) fail(w, sprintf("failed %s: %s", doing, worker_message(a)))
  }

  # Every piece of shares[[w]] on worker w: worker_fun(first, last, ...) with
  # `fixed` after the piece's segments, and `data` too with a worker's
  # first piece; absorb(piece, answer) takes each answer as it comes.  Each
  # worker has up to `ahead` pieces asked for at a time, so that it finds
  # its next piece waiting when it finishes one: an answer can take tens of
  # milliseconds to come back over a socket that holds back small writes,
  # and the worker would sit idle for that time.
  run_shares <- function(shares, worker_fun, fixed, data, absorb, tick, doing, ahead = 3L) {
    sent <- integer(workers)     # pieces of each share asked for
    read <- integer(workers)     # pieces of each share answered
    ask <- function(w) {
      sent[w] <<- sent[w] + 1L
      piece <- shares[[w]][sent[w], ]
      args <- c(list(piece[1], piece[2]), fixed)
      if (sent[w] == 1L) args <- c(args, data)
      send(w, worker_fun, args)
    }
    for (w in seq_len(workers))
      for (k in seq_len(min(ahead, nrow(shares[[w]])))) ask(w)
    while (any(due > 0)) {
      w <- ready(0.05)
      if (is.na(w)) next
      a <- receive(w)
      check_answer(w, a, doing)
      read[w] <- read[w] + 1L
      piece <- shares[[w]][read[w], ]
      absorb(piece, a)
      tick(piece[2] - piece[1] + 1L)
      if (sent[w] < nrow(shares[[w]])) ask(w)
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
    n <- nrow(X)
    p <- ncol(X)
    q <- ncol(Y)
    nseg <- seg$nseg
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
    absorb <- function(piece, a) {
      rows <- segment_rows(seg, piece[1], piece[2])
      segs <- piece[1]:piece[2]
      out$pred[rows, , ] <<- a$pred
      out$xres[rows, ] <<- a$xres
      out$passes[segs, ] <<- a$passes
      out$status[segs, ] <<- a$status
      out$tcv[rows, ] <<- a$tcv
      out$tss[segs, ] <<- a$tss
      if (keep) {
        out$wseg[, , segs] <<- a$wseg
        out$pseg[, , segs] <<- a$pseg
        out$cseg[, , segs] <<- a$cseg
        out$xcen[, segs] <<- a$xcen
        out$ycen[, segs] <<- a$ycen
      }
    }
    run_shares(shares, worker_models, list(ncomp, holes, keep), list(X, Y), absorb, tick,
               "the left-out models")
    out
  }

  end <- function() {
    began <<- FALSE
    for (w in seq_len(workers)) send(w, worker_end, list())
    gather(cluster_quick_timeout, "the clean-up at the end of the fit")
    invisible()
  }

  # On any exit: read the answers still due from the workers that are not
  # lost, for a moment when the user stopped the fit (`quick`: an interrupt
  # or a time limit), else for as long as a piece may take; whatever is
  # still owed after that is left to the next fit on these connections
  # (drain), and said so.  Then clear what the fit
  # left on the workers that are in step.  Failures here are not reported
  # over the error that brought us here.
  finish <- function(quick = FALSE) {
    deadline <- Sys.time() + if (quick) cluster_stop_wait else cluster_quick_timeout * 6
    repeat {
      if (!any(due > 0 & !lost)) break
      wait <- as.numeric(difftime(deadline, Sys.time(), units = "secs"))
      if (wait <= 0) break
      w <- tryCatch(ready(min(wait, 0.05)), error = function(e) NA_integer_)
      if (!is.na(w) && !lost[w]) tryCatch(receive(w), error = function(e) NULL)
    }
    owing <- which(due > 0 & !lost)
    for (w in owing) {
      key <- backlog_key(nodes[[w]]$con)
      if (!is.null(key) && inherits(nodes[[w]]$con, "sockconn")) {
        assign(key, list(con = nodes[[w]]$con, count = due[w]), envir = cluster_backlog)
      } else {
        # No socket to wait on later: wait now, as long as it takes.
        tryCatch(while (due[w] > 0) receive(w), error = function(e) NULL)
      }
    }
    owing <- owing[due[owing] > 0]
    if (length(owing) > 0)
      message(sprintf(paste0("quorvex: the fit was stopped while %s still worked on left-out fits it had been sent; ",
                             "the next pls2() on this cluster reads and discards their answers first. ",
                             "Before other use of the cluster, wait for them to finish or restart it."),
                      paste(who[owing], collapse = ", ")))
    if (!began) return(invisible())
    for (w in which(!lost & due == 0)) {
      tryCatch({
        send(w, worker_end, list())
        got <- if (inherits(nodes[[w]]$con, "sockconn"))
          socketSelect(list(nodes[[w]]$con), timeout = cluster_quick_timeout) else TRUE
        if (got) receive(w)
      }, error = function(e) NULL)
    }
    invisible()
  }

  list(check = check, begin = begin, component = component, models = models, end = end,
       finish = finish)
}

# The text of a worker's error as the parallel package returns it.
worker_message <- function(a) sub("\\s+$", "", as.character(a))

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
  got <- native_cv(s$X, s$Y, start, s$seg, first, last, s$center, s$scaled, s$xfac, s$threads)
  rows <- segment_rows(s$seg, first, last)
  list(R = got$R[rows, , drop = FALSE], passes = got$passes, status = got$status)
}

# On a worker: the whole left-out models of segments first..last (with
# `holes`, over the cells present); their rows' predictions, X residuals and
# scores, their passes, status and t't, and with `keep` the models.
worker_models <- function(first, last, ncomp, holes, keep = FALSE, X = NULL, Y = NULL) {
  s <- worker_data(X, Y)
  native <- if (holes) native_models_missing else native_models
  got <- native(s$X, s$Y, ncomp, s$seg, first, last, s$center, s$scaled, s$xfac, s$threads,
                keep = keep)
  rows <- segment_rows(s$seg, first, last)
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

# On a worker: forget the fit.
worker_end <- function() {
  rm(list = ls(cluster_store, all.names = TRUE), envir = cluster_store)
  TRUE
}
