# The left-out fits as futures (cluster = "future"): they run wherever the
# session's future::plan() sends them (this session, background sessions,
# the hosts of a cluster, the jobs of a scheduler through
# future.batchtools).  Each future takes a contiguous chunk of the
# segments with X and Y and returns its segments' models (or, component by
# component, their residuals); the chunks are put together here by rows, so
# the bits are those of the fit on one thread under every plan.  future is
# a suggested package: nothing here runs without it.

check_future <- function() {
  if (!requireNamespace("future", quietly = TRUE))
    stop("cluster = \"future\" needs the future package, which is not installed: install.packages(\"future\"), then choose where the futures run with future::plan()",
         call. = FALSE)
  invisible()
}

# At most this many futures per fit (or per component): each carries X and
# Y, and a plan without a fixed number of workers (a scheduler) would
# otherwise get one job per segment.
future_chunks_max <- 64L

# Contiguous chunks (first, last) of the segments 1..nseg: two for each of
# the plan's workers, so that a worker that ends early takes another, and
# the progress moves as they end.
future_chunks <- function(nseg) {
  workers <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
  if (length(workers) != 1 || !is.finite(workers) || workers < 1) workers <- future_chunks_max
  k <- as.integer(min(nseg, 2 * workers, future_chunks_max))
  ends <- round(seq(0, nseg, length.out = k + 1L))
  unname(cbind(ends[-(k + 1L)] + 1L, ends[-1L]))
}

# A session of futures for one fit (what remote_executor() opens for
# cluster = "future"): the futures an earlier stopped fit left are settled
# first, then every range dealt goes as futures in chunks, each carrying
# `shared` and the range's data.
open_futures <- function(shared, threads, work) {
  check_future()
  settle_left_futures()
  work(function(nseg, fun, fixed, data, absorb, tick, doing)
    run_futures(future_chunks(nseg), fun, c(fixed, shared, data), absorb, tick, doing))
}

# Futures a stopped fit could not settle on its way out, for the next fit
# to settle first.
future_left <- new.env(parent = emptyenv())

# How long the way out of a stopped fit waits for the futures under way
# (what it leaves, the next fit settles first).
future_settle_seconds <- 0.3

# What to do when the plan's workers came out of a stop out of step.
future_advice <- "set the plan again (future::plan() as you set it, which starts its workers afresh) and fit again"

# run(first, last, ...) for every chunk as a future, `args` (by name) after
# the chunk's segments; absorb(chunk, value) takes each value as its
# future is resolved (in whatever order they end), tick(segments) after it.
# A stop (an interrupt, a time limit, a failed future) leaves the futures
# not yet collected: the way out waits up to future_settle_seconds for
# them and throws their values away, and the next fit settles those still
# running first (see ?pls2).
run_futures <- function(chunks, run, args, absorb, tick, doing) {
  total <- sum(chunks[, 2] - chunks[, 1] + 1L)
  step <- if (requireNamespace("progressr", quietly = TRUE))
    progressr::progressor(steps = total) else function(...) invisible()
  k <- nrow(chunks)
  fs <- vector("list", k)
  done <- logical(k)
  on.exit(settle_futures(fs[!done]), add = TRUE)
  label <- function(j) sprintf("quorvex segments %d-%d", chunks[j, 1], chunks[j, 2])
  failed <- function(j, e) {
    # A stop of the user's, not a failure of the future's.
    if (is_time_limit(e)) stop(e)
    own <- failed_chunk(e, chunks)
    if (!is.na(own)) j <- own
    stop(sprintf("future: %s of segments %d to %d failed: %s%s", doing, chunks[j, 1], chunks[j, 2],
                 sub("\\s+$", "", conditionMessage(e)),
                 if (inherits(e, "FutureError")) paste0("; if a fit under this plan was stopped, ", future_advice)
                 else ""), call. = FALSE)
  }
  collect <- function(j) {
    value <- tryCatch(future::value(fs[[j]]), error = function(e) failed(j, e))
    done[j] <<- TRUE
    fs[j] <<- list(NULL)
    absorb(chunks[j, ], value)
    fits <- chunks[j, 2] - chunks[j, 1] + 1L
    tick(fits)
    step(amount = fits)
  }
  ready <- function(j) isTRUE(tryCatch(future::resolved(fs[[j]]), error = function(e) failed(j, e)))
  for (j in seq_len(k)) {
    fs[[j]] <- tryCatch(
      future::future(quote(do.call(run, c(list(first, last), args), quote = TRUE)),
                     substitute = FALSE,
                     globals = list(run = run, first = chunks[j, 1], last = chunks[j, 2],
                                    args = args),
                     packages = "quorvex", seed = FALSE, label = label(j)),
      error = function(e) failed(j, e))
    # Those already ended, taken while the others are launched.
    for (i in which(!done[seq_len(j - 1L)])) if (ready(i)) collect(i)
  }
  while (!all(done)) {
    waiting <- which(!done)
    ended <- waiting[vapply(waiting, ready, NA)]
    if (length(ended) == 0) {
      Sys.sleep(0.01)
      next
    }
    for (j in ended) collect(j)
  }
  invisible()
}

# The chunk (row of chunks) whose future an error of the future package
# names, by its label "quorvex segments a-b": the error of one future can
# surface while another is launched or polled.  NA when it names none.
failed_chunk <- function(e, chunks) {
  said <- c(tryCatch(e$future$label, error = function(e) NULL), conditionMessage(e))
  found <- regmatches(said, regexpr("quorvex segments [0-9]+-[0-9]+", said))
  if (length(found) == 0) return(NA_integer_)
  ends <- as.integer(strsplit(sub("quorvex segments ", "", found[1]), "-", fixed = TRUE)[[1]])
  which(chunks[, 1] == ends[1] & chunks[, 2] == ends[2])[1]
}

# Futures a stop left behind: those that end within future_settle_seconds
# are collected (their values thrown away), so that their workers are free
# for the next fit; the rest are left for the next fit to settle.
settle_futures <- function(fs) {
  fs <- Filter(Negate(is.null), fs)
  if (length(fs) == 0) return(invisible())
  deadline <- elapsed_now() + future_settle_seconds
  tryCatch({
    while (length(fs) > 0 && elapsed_now() < deadline) {
      ended <- vapply(fs, function(f) isTRUE(tryCatch(future::resolved(f), error = function(e) TRUE)), NA)
      for (f in fs[ended]) try(future::value(f), silent = TRUE)
      fs <- fs[!ended]
      if (length(fs) > 0) Sys.sleep(0.01)
    }
  }, error = function(e) NULL, interrupt = function(e) NULL)
  if (length(fs) > 0) assign("futures", c(get0("futures", future_left, inherits = FALSE), fs),
                             envir = future_left)
  invisible()
}

# Before a fit: the futures an earlier stopped fit left, waited for and
# their values thrown away.  A failure of the future package itself there
# (a worker out of step after the stop, a dead one) stops the fit with what
# to do; a failure of the chunk's own work is the earlier fit's and is let go.
settle_left_futures <- function() {
  fs <- get0("futures", future_left, inherits = FALSE)
  if (length(fs) == 0) return(invisible())
  rm("futures", envir = future_left)
  for (f in fs) {
    e <- tryCatch({
      future::value(f)
      NULL
    }, FutureError = function(e) e, error = function(e) NULL)
    if (!is.null(e))
      stop(sprintf("future: a fit stopped earlier left this plan's workers unusable (%s): %s",
                   sub("\\s+$", "", conditionMessage(e)), future_advice), call. = FALSE)
  }
  invisible()
}
