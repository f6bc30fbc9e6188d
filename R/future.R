# The left-out fits as futures (cluster = "future"): they run wherever the
# session's future::plan() sends them (this session, background sessions,
# the hosts of a cluster, the jobs of a scheduler through
# future.batchtools).  Each future takes a contiguous chunk of the
# segments with X and Y and returns its segments' models (or, component by
# component, their residuals); the chunks are put together here by rows, so
# the bits are those of the fit on one thread under every plan.  future is
# a suggested package: nothing here runs without it.

is_future_executor <- function(cluster) identical(cluster, "future")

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

# run(first, last, ...) for every chunk as a future, `args` after the
# chunk's segments; absorb(chunk, value) takes each value as its future is
# resolved (in whatever order they end), tick(segments) after it.  A stop
# (an interrupt, a time limit, a failed future) leaves the futures not yet
# collected to the plan: cancelled where the future package can cancel
# them, else abandoned (see ?pls2).
run_futures <- function(chunks, run, args, absorb, tick, doing) {
  total <- sum(chunks[, 2] - chunks[, 1] + 1L)
  step <- if (requireNamespace("progressr", quietly = TRUE))
    progressr::progressor(steps = total) else function(...) invisible()
  k <- nrow(chunks)
  fs <- vector("list", k)
  done <- logical(k)
  on.exit(abandon_futures(fs[!done]), add = TRUE)
  label <- function(j) sprintf("quorvex segments %d-%d", chunks[j, 1], chunks[j, 2])
  failed <- function(j, e) {
    # A stop of the user's, not a failure of the future's.
    if (is_time_limit(e)) stop(e)
    stop(sprintf("future: %s of segments %d to %d failed: %s", doing, chunks[j, 1], chunks[j, 2],
                 sub("\\s+$", "", conditionMessage(e))), call. = FALSE)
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

# Futures a stop left behind: cancelled where the installed future package
# has cancel(), else left to the plan (their values are never read).
abandon_futures <- function(fs) {
  fs <- Filter(Negate(is.null), fs)
  if (length(fs) == 0) return(invisible())
  if ("cancel" %in% getNamespaceExports("future")) {
    cancel <- getExportedValue("future", "cancel")
    for (f in fs) try(cancel(f), silent = TRUE)
  }
  invisible()
}

# The whole left-out models as futures; what models_on_cluster() returns.
models_on_future <- function(X, Y, ncomp, seg, center, scaled, xfac, threads, progress,
                             holes = FALSE, keep = FALSE) {
  check_future()
  bar <- if (progress) start_model_progress(seg$nseg)
  on.exit(close_progress(bar), add = TRUE)
  tick <- function(fits) if (!is.null(bar)) advance_model_progress(bar, fits)
  out <- models_frame(nrow(X), ncol(X), ncol(Y), ncomp, seg$nseg, keep)
  absorb <- function(chunk, a) out <<- absorb_models(out, chunk, a, seg, keep)
  run_futures(future_chunks(seg$nseg), segment_models,
              list(X, Y, ncomp, seg, center, scaled, xfac, threads, holes, keep), absorb, tick,
              "the left-out models")
  out
}

# The per-component schemes as futures: every component fitted on all rows
# here, its left-out fits as futures on the deflated data.
fit_on_future <- function(X, Y, ncomp, seg, center, scaled, xfac, rss0, threads, progress) {
  check_future()
  chunks <- future_chunks(seg$nseg)
  h <- 0L
  run_cv <- function(Xh, Yh, start, first, last, tick) {
    h <<- h + 1L
    R <- matrix(NA_real_, nrow(Xh), ncol(Yh))
    passes <- integer(seg$nseg)
    status <- integer(seg$nseg)
    absorb <- function(chunk, a) {
      R[segment_rows(seg, chunk[1], chunk[2]), ] <<- a$R
      passes[chunk[1]:chunk[2]] <<- a$passes
      status[chunk[1]:chunk[2]] <<- a$status
    }
    run_futures(chunks, segment_cv, list(Xh, Yh, start, seg, center, scaled, xfac, threads),
                absorb, tick, sprintf("the cross-validation of component %d", h))
    list(R = R, passes = passes, status = status, ticked = seg$nseg)
  }
  fit_in_pieces(X, Y, ncomp, seg, center, scaled, xfac, rss0, threads, progress,
                run_cv = run_cv, pieces = cbind(1L, seg$nseg))
}
