# The transport of the left-out fits to the workers of a cluster from the
# parallel package: rounds of calls, the workers' names, the state of a
# cluster a stop cut short.  What the workers compute and how the answers
# are put together is cluster.R's.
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

# The size of the next piece of a share, from the last one's and how long
# its round took.
next_piece <- function(size, took) {
  grow <- if (took > 0) cluster_round_seconds / took else 4
  pmax(1L, as.integer(round(size * min(4, max(0.25, grow)))))
}

# The words for a time limit's error, which R raises as a plain error.
is_time_limit <- function(e) grepl("time limit", conditionMessage(e), fixed = TRUE)

# A handler for tryCatch() that gives `value` for a connection's own error
# but lets a time limit through: swallowed, a stop would pass for a closed
# or dead worker, and a healthy one would be cut off for it.
or_else <- function(value) function(e) if (is_time_limit(e)) stop(e) else value

restart_advice <- "restart the cluster (parallel::stopCluster() on its other workers, then a new cluster)"

# The conversation with the workers: rounds of calls, the worker named on
# every failure, its state cleared at the end; a round cut short cuts off
# the workers whose answers may still be owed.  What the calls compute is
# the caller's (cluster.R): check() and begin() open a fit, run_shares()
# deals its pieces, end() clears the workers, finish() runs on any exit.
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
    readable <- tryCatch(socketSelect(list(con), timeout = 0), error = or_else(TRUE))
    if (!readable) return(FALSE)
    tryCatch(length(readBin(con, "raw", 1L)) == 0L, error = or_else(TRUE))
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
      if (!isTRUE(tryCatch(isOpen(con), error = or_else(FALSE))))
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
    # From the loaded namespace, not packageVersion(): that reads the
    # installed DESCRIPTION, and a time limit striking while it does came
    # out as "there is no package called 'quorvex'".
    here <- as.character(package_version(getNamespaceVersion("quorvex")))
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

  # The start of a fit on `fit_threads` threads a worker: with `keep` (a
  # named list), a round leaving it on every worker for the fit's calls.
  threads <- 1L
  begin <- function(fit_threads, keep = NULL, doing = NULL) {
    began <<- TRUE
    threads <<- fit_threads
    if (!is.null(keep))
      call_round(seq_len(workers), worker_keep, rep(list(list(keep)), workers), doing)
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

  list(check = check, begin = begin, run_shares = run_shares, end = end, finish = finish)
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

# On a worker: keep `values` (a named list) for the calls of one fit, in
# place of whatever an earlier fit left.
worker_keep <- function(values) {
  rm(list = ls(cluster_store, all.names = TRUE), envir = cluster_store)
  for (name in names(values)) assign(name, values[[name]], envir = cluster_store)
  TRUE
}

# On a worker: forget the fit.
worker_end <- function() {
  rm(list = ls(cluster_store, all.names = TRUE), envir = cluster_store)
  TRUE
}
