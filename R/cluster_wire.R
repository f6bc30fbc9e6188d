# The messages between this session and a cluster's workers.  Over
# sockets (every cluster parallel makes), each call is written out in small
# pieces and each answer read as its socket becomes readable, so that a
# stop (an interrupt, or a time limit, which R raises at its own checks
# even in the middle of a socket's read or write) leaves every worker in a
# state known here: a call written up to a known byte, an answer owed, or
# an answer cut off in the middle of its reading.  settle() brings the
# first two back in step within a bound (the rest of the call written, the
# answer read and thrown away); the third cannot be, and the caller cuts
# it off.
#
# Only base R's connection functions are used (serialize(), writeBin(),
# socketSelect(), unserialize()), over the two messages a worker of the
# parallel package reads and sends: "EXEC", with a function and its
# arguments, and "VALUE", with what it returned.  Each call's tag comes back
# with its answer, so an answer no call of this fit asked for (one owed to
# a call of the user's that was stopped before its answer was read) is
# known for what it is and thrown away.
#
# R checks for a stop inside writeBin() before each send() it makes; a
# piece no larger than what the socket takes at once, once it is writable,
# goes in a single send().  A stop in writeBin() then wrote none of its
# piece, and the call's rest is written from the byte the pieces before
# reached.
wire_piece_bytes <- 2048L
# How often a wait on the sockets lets R check for a time limit.
wire_poll_seconds <- 0.05

elapsed_now <- function() proc.time()[["elapsed"]]

# Called at every moment of the wire where a stop can land ("sending" before
# each piece of a call, "waiting" between waits, "reading" before each
# answer); nothing here, a stop for a test that takes its place.
wire_event <- function(what) invisible()

# R's check for an interrupt or a time limit (host_check() in
# compiled.R), made where no message is half read or written.
let_stops_through <- function() host_check()

# The wire to the workers `nodes` (all on sockets).  lost(w, e) is called
# with a connection's own error on worker w (the worker died, or its
# connection was closed) and does not return; stray(w) is told of each
# answer thrown away.  Its state is one environment, per worker: the
# bytes of a call being written (`calls`), its tag (`sending`), how many
# of its bytes are out (`written`), the tag of the answer owed (`owed`),
# whether an answer was being read (`reading`); each step below takes it.
cluster_wire <- function(nodes, lost, stray) {
  workers <- length(nodes)
  wire <- new.env(parent = emptyenv())
  wire$cons <- lapply(nodes, function(node) node$con)
  wire$xdr <- !vapply(nodes, inherits, NA, "SOCK0node")
  wire$lost <- lost
  wire$stray <- stray
  wire$calls <- vector("list", workers)
  wire$sending <- rep(NA_character_, workers)
  wire$written <- integer(workers)
  wire$owed <- rep(NA_character_, workers)
  wire$reading <- logical(workers)
  wire$tag <- paste(Sys.getpid(), format(Sys.time(), "%Y%m%d%H%M%OS6"))
  wire$count <- 0L
  list(post = function(w, fun, args) wire_post(wire, w, fun, args),
       collect = function(ws, deadline = Inf) wire_collect(wire, ws, deadline),
       clear_waiting = function(w) wire_clear_waiting(wire, w),
       busy = function() wire_busy(wire),
       settle = function(deadline) wire_settle(wire, deadline),
       forget = function(w) wire_forget(wire, w))
}

# A connection's own error is the worker's; a time limit is the user's.
wire_guard <- function(wire, w, expr) tryCatch(expr, error = function(e)
  if (is_time_limit(e)) stop(e) else wire$lost(w, e))

# Write worker w's call on until it is out (TRUE) or the deadline passes.
# R's own checks between the steps are held off (suspendInterrupts() holds
# its time limit too), so that a stop lands only in socketSelect() or in
# writeBin() before its send(), and never between a piece's send() and its
# count; socketSelect() still lets both kinds of stop through.
wire_write_call <- function(wire, w, deadline = Inf) {
  bytes <- wire$calls[[w]]
  n <- length(bytes)
  con <- wire$cons[[w]]
  wire_guard(wire, w, suspendInterrupts({
    while (wire$written[w] < n) {
      if (elapsed_now() > deadline) return(FALSE)
      if (!isTRUE(socketSelect(list(con), write = TRUE, timeout = wire_poll_seconds))) next
      wire_event("sending")
      end <- min(n, wire$written[w] + wire_piece_bytes)
      writeBin(bytes[(wire$written[w] + 1L):end], con)
      wire$written[w] <- end
    }
    wire$owed[w] <- wire$sending[w]
    wire$calls[w] <- list(NULL)
    wire$sending[w] <- NA_character_
  }))
  # A stop held off above is taken here, with the call out, rather than at
  # whatever check comes next, perhaps after the fit has returned.
  let_stops_through()
  TRUE
}

# fun(args) on worker w, through worker_call(); its answer is owed once
# this returns.
wire_post <- function(wire, w, fun, args) {
  wire$count <- wire$count + 1L
  this <- paste(wire$tag, wire$count)
  msg <- list(type = "EXEC", data = list(fun = worker_call, args = list(args, fun, this),
                                         return = TRUE, tag = this), tag = NULL)
  bytes <- serialize(msg, NULL, xdr = wire$xdr[w])
  suspendInterrupts({
    wire$calls[[w]] <- bytes
    wire$sending[w] <- this
    wire$written[w] <- 0L
  })
  wire_write_call(wire, w)
  invisible()
}

# One message from worker w: its answer to the call it owes (a list with w
# and the value worker_call() gave, or the worker's own failure as a
# "snow-try-error"), or NULL for an answer no call of ours asked for,
# thrown away.
wire_read_answer <- function(wire, w) {
  con <- wire$cons[[w]]
  # R's own checks between the steps here are held off (suspendInterrupts()
  # holds its time limit too), so that a stop can land only inside
  # unserialize()'s reads, and the state kept here is always the socket's.
  got <- wire_guard(wire, w, suspendInterrupts({
    wire$reading[w] <- TRUE
    msg <- unserialize(con)
    wire$reading[w] <- FALSE
    ours <- is.list(msg) && !is.na(wire$owed[w]) && identical(msg$tag, wire$owed[w])
    if (ours) wire$owed[w] <- NA_character_
    list(msg = msg, ours = ours)
  }))
  # (As in wire_write_call: the answer is read whole, the state is the
  # socket's.)
  let_stops_through()
  msg <- got$msg
  if (got$ours) {
    value <- msg$value
    if (!isTRUE(msg$success)) return(list(w = w, value = structure(
      list(message = sub("\\s+$", "", as.character(value))), class = "quorvex_worker_error")))
    return(list(w = w, value = unserialize(value)$value))
  }
  wire$stray(w)
  NULL
}

# The next answer of those owed by workers ws, as it comes; NULL once none
# is owed or the deadline passed.
wire_collect <- function(wire, ws, deadline = Inf) {
  cons <- wire$cons
  repeat {
    live <- ws[!is.na(wire$owed[ws])]
    if (length(live) == 0L || elapsed_now() > deadline) return(NULL)
    ready <- tryCatch(socketSelect(cons[live], timeout = wire_poll_seconds),
                      error = function(e) if (is_time_limit(e)) stop(e) else NULL)
    if (is.null(ready)) {
      # One of them failed: find which.
      for (w in live) wire_guard(wire, w, socketSelect(cons[w], timeout = 0))
      next
    }
    let_stops_through()
    wire_event("waiting")
    for (w in live[ready]) {
      wire_event("reading")
      let_stops_through()
      got <- wire_read_answer(wire, w)
      if (!is.null(got)) return(got)
    }
  }
}

# Throw away what worker w sent with no call of ours owed (answers to the
# user's own stopped calls); a closed connection is lost(w, ..).
wire_clear_waiting <- function(wire, w) {
  cons <- wire$cons
  while (isTRUE(wire_guard(wire, w, socketSelect(cons[w], timeout = 0)))) {
    msg <- wire_guard(wire, w, unserialize(cons[[w]]))
    wire$stray(w)
  }
  invisible()
}

# The workers with a call half written, an answer owed or half read.
wire_busy <- function(wire) which(!is.na(wire$sending) | !is.na(wire$owed) | wire$reading)

# After a stop: calls half written are written out and the answers owed
# read and thrown away, until the deadline.  The workers left out of step
# are returned with why, for the caller to cut off; their state here is
# forgotten.
wire_settle <- function(wire, deadline) {
  out <- list()
  late <- function(ws, why) {
    for (w in ws) {
      out[[length(out) + 1L]] <<- list(w = w, why = why)
      wire_forget(wire, w)
    }
  }
  late(which(wire$reading), "when a fit was stopped while its answer was being read")
  for (w in which(!is.na(wire$sending)))
    if (!wire_write_call(wire, w, deadline))
      late(w, "when a fit was stopped while a call was being sent to it, and the rest could not be sent in time")
  while (!is.null(wire_collect(wire, which(!is.na(wire$owed)), deadline))) NULL
  late(which(!is.na(wire$owed)),
       sprintf("when it was still at work on a stopped fit's call %g s after the stop", cluster_settle_seconds))
  out
}

wire_forget <- function(wire, w) {
  wire$calls[w] <- list(NULL)
  wire$sending[w] <- NA_character_
  wire$owed[w] <- NA_character_
  wire$reading[w] <- FALSE
}

# The same for nodes whose connection is not a socket, through parallel's
# exported clusterApply(): calls posted are sent together with the first
# collect(), which reads all their answers.  A stop while it runs leaves
# their state unknown: settle() gives them all to be cut off.
cluster_queue <- function(nodes, lost, stray) {
  workers <- length(nodes)
  queued <- vector("list", workers)
  answers <- vector("list", workers)
  owed <- logical(workers)
  flying <- integer(0)
  tag <- paste(Sys.getpid(), format(Sys.time(), "%Y%m%d%H%M%OS6"))
  count <- 0L

  post <- function(w, fun, args) {
    count <<- count + 1L
    queued[[w]] <<- list(run = worker_call, args = args, fun = fun, tag = paste(tag, count))
    owed[w] <<- TRUE
    invisible()
  }

  send_queued <- function() {
    ws <- which(!vapply(queued, is.null, NA))
    jobs <- queued[ws]
    queued[ws] <<- list(NULL)
    flying <<- ws
    got <- tryCatch(parallel::clusterApply(nodes[ws], jobs, queue_job),
      error = function(e) if (is_time_limit(e)) stop(e) else lost(ws[1], e))
    flying <<- integer(0)
    for (i in seq_along(ws)) {
      a <- tryCatch(unserialize(got[[i]]), error = function(e) NULL)
      answers[[ws[i]]] <<- if (is.list(a) && identical(a$tag, jobs[[i]]$tag)) a$value else {
        stray(ws[i])
        structure(list(message = "answered with the answer to an earlier call"),
                  class = "quorvex_worker_error")
      }
    }
  }

  collect <- function(ws, deadline = Inf) {
    if (!any(owed[ws])) return(NULL)
    if (!any(owed[ws] & !vapply(answers[ws], is.null, NA))) send_queued()
    w <- ws[owed[ws] & !vapply(answers[ws], is.null, NA)][1]
    value <- answers[[w]]
    answers[w] <<- list(NULL)
    owed[w] <<- FALSE
    list(w = w, value = value)
  }

  busy <- function() union(flying, which(owed & vapply(answers, is.null, NA) &
                                            vapply(queued, is.null, NA)))

  settle <- function(deadline) {
    ws <- busy()
    for (w in ws) forget(w)
    lapply(ws, function(w) list(w = w, why = "when a fit was stopped while it worked on it"))
  }

  forget <- function(w) {
    queued[w] <<- list(NULL)
    answers[w] <<- list(NULL)
    owed[w] <<- FALSE
    flying <<- setdiff(flying, w)
  }

  list(post = post, collect = collect, clear_waiting = function(w) invisible(), busy = busy,
       settle = settle, forget = forget)
}

# On a worker: one queued call.  Sent with the base environment, as
# worker_call() is.
queue_job <- function(job) job$run(job$args, job$fun, job$tag)
environment(queue_job) <- baseenv()
