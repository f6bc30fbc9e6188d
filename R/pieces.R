# The fit driven from R one component at a time, for a cluster: the
# whole-data fit of a component in the library, then its cross-validation
# in pieces of segments on the cluster's workers, the residuals gathered
# and PRESS summed in row order.  (On this machine's threads the library's
# own loop runs, with its progress told from there.)  The same bits as the library's own loop: every component's
# fit starts afresh from the deflated data, and the sum runs over the rows
# in the same order from zero.

# run_cv(deflated, start, first, last, tick) returns list(R = residual
# rows of segments first..last, passes, status), `deflated` being problem
# `pr` on the data deflated by the components so far; `pieces` lists the
# (first, last) ranges.  A run_cv that moves the progress bar itself calls
# tick(fits) as fits are done and returns how many it counted as `ticked`.
fit_in_pieces <- function(pr, ncomp, rss0, threads, progress, run_cv,
                          pieces = segment_pieces(pr$seg$nseg, threads)) {
  seg <- pr$seg
  n <- nrow(pr$X)
  q <- ncol(pr$Y)
  out <- component_results(n, ncol(pr$X), q, ncomp, seg$nseg, rss0)
  bar <- if (progress) start_progress(ncomp, seg$nseg) else NULL
  on.exit(close_progress(bar), add = TRUE)
  for (h in seq_len(ncomp)) {
    rss_before <- out$RSS[(h - 1L) * q + seq_len(q)]
    one <- native_fit(pr, 1L, rss_before, threads, validate = FALSE)
    if (one$start[1] < 0L) break
    out <- put_component(out, one, h)

    tick <- function(fits) if (!is.null(bar) && fits > 0) advance_progress(bar, h, ncomp, fits)
    R <- matrix(NA_real_, n, q)
    for (k in seq_len(nrow(pieces))) {
      first <- pieces[k, 1]
      last <- pieces[k, 2]
      got <- run_cv(pr, one$start[1] + 1L, first, last, tick)
      rows <- segment_rows(seg, first, last)
      R[rows, ] <- got$R[rows, , drop = FALSE]
      at <- (h - 1L) * seg$nseg + (first:last)
      out$cvpasses[at] <- got$passes
      out$cvstatus[at] <- got$status
      tick(last - first + 1L - (got$ticked %||% 0L))
    }
    press <- press_sum(R)
    out$PRESS[(h - 1L) * q + seq_len(q)] <- press
    out$Q2[(h - 1L) * q + seq_len(q)] <- q2(press, rss_before)
    pr <- problem_on(pr, one$X, one$Y)
  }
  out$X <- pr$X
  out$Y <- pr$Y
  out
}

# What native_fit() returns, for ncomp components built one at a time:
# nothing fitted yet, RSS before the first component rss0.
component_results <- function(n, p, q, ncomp, nseg, rss0) {
  list(RSS = c(rss0, double(q * ncomp)), C = double(q * ncomp), PRESS = double(q * ncomp),
       Q2 = double(q * ncomp), P = double(p * ncomp), W = double(p * ncomp),
       T = double(n * ncomp), U = double(n * ncomp), start = rep(-1L, ncomp),
       fitpasses = integer(ncomp), fitstatus = integer(ncomp),
       cvpasses = integer(nseg * ncomp), cvstatus = integer(nseg * ncomp))
}

# `out` with component h set from `one`, a one-component fit on all rows
# of the data deflated by the components before it.
put_component <- function(out, one, h) {
  q <- length(one$C)
  for (name in c("C", "P", "W", "T", "U")) {
    size <- length(one[[name]])
    out[[name]][(h - 1L) * size + seq_len(size)] <- one[[name]]
  }
  out$RSS[h * q + seq_len(q)] <- one$RSS[q + seq_len(q)]
  out$start[h] <- one$start[1]
  out$fitpasses[h] <- one$fitpasses[1]
  out$fitstatus[h] <- one$fitstatus[1]
  out
}

# 1-based rows of segments first..last.
segment_rows <- function(seg, first, last) {
  seg$rows[(seg$start[first] + 1L):seg$start[last + 1L]] + 1L
}

# Contiguous ranges of segments, `per` of them at a time: as many pieces as
# give a progress bar steps of a few per cent and each piece enough fits to
# keep every thread busy.
segment_pieces <- function(nseg, threads, steps = 50L) {
  per <- max(ceiling(nseg / steps), 8L * threads)
  first <- seq(1L, nseg, by = per)
  cbind(first, pmin(first + per - 1L, nseg))
}

start_progress <- function(ncomp, nseg, envir = parent.frame()) {
  cli::cli_progress_bar(.auto_close = FALSE,
    total = ncomp * nseg,
    format = "component {cli::pb_extra$component}/{ncomp} | {cli::pb_current}/{cli::pb_total} fits | ETA {cli::pb_eta}",
    extra = list(component = 1L), .envir = envir, clear = TRUE)
}

# Every bar is closed by the function that drives it, on its way out, and
# never by cli on its own (.auto_close = FALSE): an interrupt or a time
# limit that strikes inside cli's own code would otherwise leave cli's
# clean-up an error of its own, in place of the interrupt.
close_progress <- function(bar) {
  if (!is.null(bar)) try(cli::cli_progress_done(id = bar), silent = TRUE)
  invisible()
}

advance_progress <- function(bar, h, ncomp, fits) {
  if (is.null(bar)) return(invisible())
  cli::cli_progress_update(inc = fits, id = bar, extra = list(component = h))
}
