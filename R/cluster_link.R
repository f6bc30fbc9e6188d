# The left-out fits on the workers of a cluster from the parallel package:
# one fit's conversation with them (its check, the state it leaves on them,
# the ranges of segments dealt, the clean-up), the workers' names in every
# error, and what a stop leaves.  The messages themselves are
# cluster_wire.R's; what the workers compute is remote.R's.
#
# A stop (an interrupt or a time limit) leaves the workers in step: on the
# way out the fit finishes sending a call it was sending, reads and throws
# away the answers still owed, and clears the workers, within about
# cluster_settle_seconds; the next fit or the user's own call finds them as
# before.  A worker that could not be brought back in step by then (its
# answer cut in the middle of its reading, or still at work, or dead) is
# cut off: its connection is closed, so that no later call, ours or the
# user's, can read an answer meant for the stopped fit, and every later fit
# on the cluster names it and says to restart the cluster.

# What a worker keeps between the calls of one fit.
cluster_store <- new.env(parent = emptyenv())

# Workers cut off by a fit cut short, by connection: the connection, why,
# and the worker as the fit knew it.
cluster_cut <- new.env(parent = emptyenv())

connection_key <- function(con) {
  id <- attr(con, "conn_id")
  if (is.null(id)) NULL else format(id)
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

# A worker's share of the segments goes in ranges, one at a time, the next
# sent as soon as the last one's answer is read (no worker waits for
# another): the first one segment a thread, the later ones sized so that
# each takes about cluster_piece_seconds.  The progress bar moves as they
# end; ranges of any size give the same bits (every segment's model is its
# own).  After a stop the workers' ranges under way end within about that
# time, so the way out of a stopped fit takes about as long; a worker
# still at work cluster_settle_seconds after the stop is cut off.
cluster_piece_seconds <- 0.25
cluster_settle_seconds <- 1

# The size of the next range of a share, from the last one's and how long
# it took.
next_piece <- function(size, took) {
  grow <- if (took > 0) cluster_piece_seconds / took else 4
  pmax(1L, as.integer(round(size * min(4, max(0.25, grow)))))
}

# Contiguous shares of the segments 1..nseg for `workers` workers (as even
# as possible, the larger ones first): a two-column matrix (first, last),
# one row per worker, first > last for a worker left without segments.
cluster_shares <- function(nseg, workers) {
  sizes <- sort(diff(round(seq(0, nseg, length.out = workers + 1L))), decreasing = TRUE)
  ends <- as.integer(cumsum(sizes))
  cbind(ends - as.integer(sizes) + 1L, ends)
}

# The words for a time limit's error, which R raises as a plain error.
is_time_limit <- function(e) grepl("time limit", conditionMessage(e), fixed = TRUE)

# A handler for tryCatch() that gives `value` for a connection's own error
# but lets a time limit through: swallowed, a stop would pass for a closed
# or dead worker, and a healthy one would be cut off for it.
or_else <- function(value) function(e) if (is_time_limit(e)) stop(e) else value

restart_advice <- "restart the cluster (parallel::stopCluster() on its other workers, then a new cluster)"

# A session of one fit on the workers `nodes` (checked, given `shared`),
# work(deal) run in it, and the workers cleared whatever happens; what
# remote_executor() opens for a cluster.
on_cluster <- function(nodes, shared, threads, work) {
  link <- cluster_link(nodes)
  on.exit(link$finish(), add = TRUE)
  link$check()
  link$begin(shared, doing = "taking the segments")
  deal <- function(nseg, fun, fixed, data, absorb, tick, doing)
    link$run_shares(cluster_shares(nseg, length(nodes)), threads, fun, fixed, data, absorb,
                    tick, doing)
  out <- work(deal)
  link$end()
  out
}

# The conversation with the workers of one fit: check() and begin() open
# it, run_shares() deals its ranges, end() clears the workers, finish()
# runs on any exit and settles what a stop left.  Its state is one
# environment (the nodes, their names, which are cut off, whether a fit
# began, the wire), which each step below takes.
cluster_link <- function(nodes) {
  link <- new.env(parent = emptyenv())
  link$nodes <- nodes
  link$workers <- length(nodes)
  link$cut <- logical(link$workers)
  link$began <- FALSE
  link$told <- logical(link$workers)
  link$who <- vapply(seq_len(link$workers), function(w) {
    host <- nodes[[w]]$host
    if (is.character(host) && length(host) == 1) sprintf("worker %d (%s)", w, host)
    else sprintf("worker %d", w)
  }, "")
  sockets <- all(vapply(nodes, function(node) inherits(node$con, "sockconn"), NA))
  link$wire <- (if (sockets) cluster_wire else cluster_queue)(
    nodes, function(w, e) link_lost(link, w, e), function(w) link_stray(link, w))
  list(check = function() link_check(link),
       begin = function(shared, doing) link_begin(link, shared, doing),
       run_shares = function(shares, threads, fun, fixed, data, absorb, tick, doing)
         link_run_shares(link, shares, threads, fun, fixed, data, absorb, tick, doing),
       end = function() link_end(link),
       finish = function() link_finish(link))
}

link_fail <- function(link, w, what) {
  stop(sprintf("cluster: %s %s", link$who[w], what), call. = FALSE)
}

# Close the connections of workers ws, remembering why: the worker leaves
# once it finds its connection gone, and every later use of the
# connection is an error, not an answer meant for someone else.
link_cut_off <- function(link, ws, why) {
  for (w in ws) {
    link$cut[w] <- TRUE
    link$wire$forget(w)
    con <- link$nodes[[w]]$con
    key <- connection_key(con)
    if (!is.null(key))
      assign(key, list(con = con, why = why), envir = cluster_cut)
    try(close(con), silent = TRUE)
  }
}

# A connection's own error on worker w: it died, or its connection was
# closed.  Those whose answers are still owed are settled by finish().
link_lost <- function(link, w, e) {
  link_cut_off(link, w, "after it stopped answering during a fit")
  link_fail(link, w, sprintf("stopped answering (%s): it has died or its connection is closed; %s",
                             sub("\\s+$", "", conditionMessage(e)), restart_advice))
}

# An answer no call of this fit asked for, thrown away: said once per
# worker.
link_stray <- function(link, w) {
  if (link$told[w]) return(invisible())
  link$told[w] <- TRUE
  message(sprintf("quorvex: %s sent an answer no call of this fit asked for (to a call stopped before its answer was read); it was thrown away",
                  link$who[w]))
}

# Every worker usable before anything is sent: not cut off by an earlier
# fit, its connection open, and anything it sent unasked thrown away.
link_usable <- function(link) {
  for (w in seq_len(link$workers)) {
    con <- link$nodes[[w]]$con
    key <- connection_key(con)
    if (!is.null(key) && exists(key, envir = cluster_cut, inherits = FALSE)) {
      earlier <- get(key, envir = cluster_cut)
      if (identical(earlier$con, con))
        link_fail(link, w, sprintf("was cut off %s; %s", earlier$why, restart_advice))
      rm(list = key, envir = cluster_cut)
    }
    if (!isTRUE(tryCatch(isOpen(con), error = or_else(FALSE))))
      link_fail(link, w, sprintf("cannot be reached: its connection is closed; %s", restart_advice))
    link$wire$clear_waiting(w)
  }
}

# fun with args[[i]] on worker ws[i], every call sent before any answer is
# read; the answers in the order of ws, after every error the workers met
# is reported naming the first of them.
link_call_all <- function(link, ws, fun, args, doing) {
  wire <- link$wire
  for (i in seq_along(ws)) wire$post(ws[i], fun, args[[i]])
  got <- vector("list", length(ws))
  while (!is.null(a <- wire$collect(ws))) got[match(a$w, ws)] <- list(a$value)
  for (i in seq_along(ws)) link_failed(link, ws[i], got[[i]], doing)
  got
}

link_failed <- function(link, w, answer, doing) {
  if (inherits(answer, "quorvex_worker_error"))
    link_fail(link, w, sprintf("failed %s: %s", doing, answer$message))
}

# Every worker reachable and holding this session's version of the
# package; the workers' names then carry their hosts and pids.
link_check <- function(link) {
  link_usable(link)
  workers <- link$workers
  answers <- link_call_all(link, seq_len(workers), worker_check, rep(list(list()), workers),
                           "the check for the quorvex package")
  # From the loaded namespace, not packageVersion(): that reads the
  # installed DESCRIPTION, and a time limit striking while it does came
  # out as "there is no package called 'quorvex'".
  here <- as.character(package_version(getNamespaceVersion("quorvex")))
  for (w in seq_len(workers)) {
    a <- answers[[w]]
    host <- link$nodes[[w]]$host
    if (!(is.character(host) && length(host) == 1)) host <- a$host
    link$who[w] <- sprintf("worker %d (%s, pid %d)", w, host, a$pid)
    if (!isTRUE(a$installed))
      link_fail(link, w, sprintf("has no quorvex package installed (R library paths there: %s); install it on every worker",
                                 paste(a$libs, collapse = ", ")))
    if (!identical(a$version, here))
      link_fail(link, w, sprintf("has quorvex %s but this session has %s; install the same version on every worker",
                                 a$version, here))
  }
  invisible()
}

# The start of a fit: `shared` (a named list, perhaps empty) left on every
# worker for the fit's calls, in place of what an earlier fit left.
link_begin <- function(link, shared, doing) {
  link$began <- TRUE
  link_call_all(link, seq_len(link$workers), worker_keep,
                rep(list(list(shared)), link$workers), doing)
  invisible()
}

# Every segment of share w (row w of shares) on worker w, a range at a
# time: fun(first, last, <fixed>, <shared>, <data>) by name, `data`
# travelling with a worker's first range; absorb(range, answer) takes each
# answer as it comes.
link_run_shares <- function(link, shares, threads, fun, fixed, data, absorb, tick, doing) {
  wire <- link$wire
  at <- shares[, 1]
  last <- shares[, 2]
  size <- pmax(1L, pmin(last - at + 1L, threads))
  sent <- logical(link$workers)
  piece <- matrix(NA_integer_, link$workers, 2)
  started <- numeric(link$workers)
  give <- function(w) {
    piece[w, ] <<- c(at[w], min(at[w] + size[w] - 1L, last[w]))
    wire$post(w, worker_run, list(piece[w, 1], piece[w, 2], fun, fixed, if (!sent[w]) data))
    sent[w] <<- TRUE
    started[w] <<- elapsed_now()
  }
  for (w in which(at <= last)) give(w)
  while (!is.null(a <- wire$collect(seq_len(link$workers)))) {
    w <- a$w
    link_failed(link, w, a$value, doing)
    done <- piece[w, ]
    at[w] <- done[2] + 1L
    size[w] <- next_piece(size[w], elapsed_now() - started[w])
    # The worker's next range first, so that it works while this answer
    # is taken in.
    if (at[w] <= last[w]) give(w)
    absorb(done, a$value)
    tick(done[2] - done[1] + 1L)
  }
  invisible()
}

link_end <- function(link) {
  link$began <- FALSE
  link_call_all(link, seq_len(link$workers), worker_end, rep(list(list()), link$workers),
                "the clean-up at the end of the fit")
  invisible()
}

# On any exit.  What a stop or a failure left under way is settled within
# cluster_settle_seconds; the workers it could not bring back in step are
# cut off, and a message names them (an interrupt carries none, and the
# condition on its way is left as it is).  The workers in step are
# cleared of what the fit left on them.  Failures here are not reported
# over the condition that brought us here.
link_finish <- function(link) {
  link_settle(link)
  if (!link$began) return(invisible())
  link$began <- FALSE
  left <- which(!link$cut)
  if (length(left) > 0)
    tryCatch(link_call_all(link, left, worker_end, rep(list(list()), length(left)),
                           "the clean-up at the end of the fit"),
             error = function(e) NULL, interrupt = function(e) NULL)
  link_settle(link)
  invisible()
}

# What is under way on the wire after a stop, brought back in step or cut
# off and named.
link_settle <- function(link) {
  wire <- link$wire
  if (length(wire$busy()) == 0L) return(invisible())
  late <- tryCatch(wire$settle(elapsed_now() + cluster_settle_seconds),
                   error = function(e) NULL, interrupt = function(e) NULL)
  if (is.null(late))
    late <- lapply(wire$busy(), function(w)
      list(w = w, why = "when the way out of a stopped fit was itself stopped"))
  if (length(late) == 0L) return(invisible())
  ws <- vapply(late, `[[`, 0L, "w")
  for (one in late) link_cut_off(link, one$w, one$why)
  message(sprintf("quorvex: the fit was stopped, and %s could not be brought back in step (%s); their connections are closed, so that nothing reads their answers later: %s",
                  paste(link$who[ws], collapse = ", "), late[[1]]$why, restart_advice))
}

# On a worker: fun with args, an error as a value, so that the other
# answers are still read and the worker named; with the call's tag, and
# serialized here, so that the answer goes out in one write and arrives
# whole almost at once (a stop that lands while an answer is read, in the
# middle of it, costs its worker).  Sent with the base environment, so
# that it runs before quorvex is known to be there.
worker_call <- function(args, fun, tag) {
  serialize(list(tag = tag,
                 value = tryCatch(do.call(fun, args, quote = TRUE),
                                  error = function(e) structure(list(message = conditionMessage(e)),
                                                                class = "quorvex_worker_error"))),
            NULL)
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

# On a worker: keep `shared` for the calls of one fit, in place of whatever
# an earlier fit left.
worker_keep <- function(shared) {
  rm(list = ls(cluster_store, all.names = TRUE), envir = cluster_store)
  assign("shared", shared, envir = cluster_store)
  TRUE
}

# On a worker: fun(first, last, <fixed>, <shared>, <data>) by name, with the
# data that came with the share's first range (and are kept for the next).
worker_run <- function(first, last, fun, fixed, data = NULL) {
  if (!is.null(data)) assign("data", data, envir = cluster_store)
  if (is.null(cluster_store$data))
    stop("this worker holds no data of a fit (its state was cleared)", call. = FALSE)
  do.call(fun, c(list(first, last), fixed, cluster_store$shared, cluster_store$data),
          quote = TRUE)
}

# On a worker: forget the fit.
worker_end <- function() {
  rm(list = ls(cluster_store, all.names = TRUE), envir = cluster_store)
  TRUE
}
