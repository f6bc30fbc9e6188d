# Missing cells (missing = "nipals"): every row is kept and every NA or NaN
# cell is left out of the products of the fit, each product rescaled by the
# cells present (quorvex.h, bouclemf and bouclem).  Here: the checks that
# keep a divisor of the compiled code from being 0, the scores of rows
# from their cells present and the per-component schemes over them.  The
# preparation over the cells present is preparation.R's, given the mask
# of the cells present.

# Rows and columns of a matrix with no cell present leave a product with
# nothing to sum: name the first.
check_some_present <- function(x, arg) {
  present <- !is.na(x)
  cols <- which(colSums(present) == 0)
  if (length(cols) > 0)
    stop(sprintf("%s column %s has every cell missing (%d of %d rows NA): drop the column",
                 arg, describe_column(x, cols[1]), nrow(x), nrow(x)), call. = FALSE)
  rows <- which(rowSums(present) == 0)
  if (length(rows) > 0)
    stop(sprintf("%s row %d has every cell missing (all %d columns NA): drop the row%s",
                 arg, rows[1], ncol(x), if (length(rows) > 1)
                   sprintf(" (and rows %s)", paste(utils::head(rows[-1], 5), collapse = ", ")) else ""),
         call. = FALSE)
  invisible()
}

# A response with a single cell present has nothing to fit or validate:
# centring takes that cell to 0, and the left-out fit of its row has no cell
# of the column left.  Only an uncentred fit on all rows can use it.
check_lone_responses <- function(Y, center, validated) {
  if (!center && !validated) return(invisible())
  counts <- colSums(!is.na(Y))
  lone <- which(counts == 1)
  if (length(lone) == 0) return(invisible())
  j <- lone[1]
  stop(sprintf(paste0("Y column %s has a single cell present (row %d; the other %d of its %d rows ",
                      "are missing): one value leaves nothing to fit or validate%s; drop the column"),
               describe_column(Y, j), which(!is.na(Y[, j])), nrow(Y) - 1L, nrow(Y),
               if (center) " (centring takes it to 0)" else
                 " (the left-out fit of its row has no cell of the column to fit on)"),
       call. = FALSE)
}

# Each left-out model centres, scales and fits its remaining rows alone: a
# column with no cell present among them has no mean and no product.  A
# response missing in every left-out row of a segment only leaves that
# segment out of the response's PRESS: say so.
check_segments_missing <- function(X, Y, segs) {
  px <- !is.na(X)
  py <- !is.na(Y)
  totx <- colSums(px)
  toty <- colSums(py)
  for (s in seq_along(segs)) {
    rows <- segs[[s]]
    left_x <- totx - colSums(px[rows, , drop = FALSE])
    bad <- which(left_x == 0)
    if (length(bad) > 0)
      stop(sprintf(paste0("segment %d of the cross-validation leaves X column %s with no cell present ",
                          "on its remaining rows (its %d rows hold every present cell of the column): ",
                          "use more segments or drop the column"),
                   s, describe_column(X, bad[1]), length(rows)), call. = FALSE)
    left_y <- toty - colSums(py[rows, , drop = FALSE])
    bad <- which(left_y == 0)
    if (length(bad) > 0)
      stop(sprintf(paste0("segment %d of the cross-validation leaves Y column %s with no cell present ",
                          "on its remaining rows: use more segments"),
                   s, describe_column(Y, bad[1])), call. = FALSE)
  }
  # (Leave-one-out: a row's missing response is simply not predicted against.)
  gone <- vapply(segs, function(rows)
    length(rows) > 1 && any(colSums(py[rows, , drop = FALSE]) == 0), NA)
  if (any(gone)) {
    which_segs <- which(gone)
    shown <- paste(utils::head(which_segs, 10), collapse = ", ")
    if (length(which_segs) > 10) shown <- paste0(shown, ", ...")
    cols <- which(vapply(seq_len(ncol(Y)), function(r)
      any(vapply(segs[which_segs], function(rows) !any(py[rows, r]), NA)), NA))
    warning(sprintf(paste0("%d segment%s of the cross-validation (%s) %s a response missing in every ",
                           "left-out row (Y column%s %s); %s only to the PRESS of the responses present"),
                    length(which_segs), if (length(which_segs) > 1) "s" else "", shown,
                    if (length(which_segs) > 1) "have" else "has",
                    if (length(cols) > 1) "s" else "",
                    paste(vapply(cols, function(j) describe_column(Y, j), ""), collapse = ", "),
                    if (length(which_segs) > 1) "they add" else "it adds"),
            call. = FALSE)
  }
  invisible()
}

# The scores of prepared rows E as the fit scores its own: t = x w over
# the cells present, divided by the sum of w^2 over them (rows with every
# cell present plainly), then x less t p' on the cells present, by the
# compiled code's own rule.  Components the fit did not reach (W or P NA)
# score NA and leave nothing of E.
project_prepared_missing <- function(E, W, P, ncomp) {
  storage.mode(E) <- "double"
  h <- seq_len(ncomp)
  reached <- colSums(!is.finite(W[, h, drop = FALSE])) == 0 &
    colSums(!is.finite(P[, h, drop = FALSE])) == 0
  k <- if (all(reached)) ncomp else which(!reached)[1] - 1L
  out <- native_scores_missing(unname(E), W, P, k)
  if (k < ncomp) {
    out$T <- cbind(out$T, matrix(NA_real_, nrow(E), ncomp - k))
    out$E[] <- NA_real_
  }
  out
}

# A fit's missing cells, for the methods that cannot take them yet.
refuse_missing_cells <- function(fit, what) {
  if (isTRUE(fit$missing_cells > 0))
    stop(sprintf("%s of a fit with missing cells (missing = \"nipals\", %d cells) is not supported; fit complete rows (missing = \"rows\")",
                 what, fit$missing_cells), call. = FALSE)
  invisible()
}

# The per-component schemes with missing cells (cv_prep = "fold", "once"):
# component h is fitted on all rows of the data deflated by the components
# before it (bouclemf, one component at a time), then validated by a
# one-component model of every segment on that same deflated data
# (bouclem): centred and scaled on the segment's remaining rows under
# "fold", as prepared once under "once".  PRESS of a response runs over the
# left-out rows whose response cell is present.  validate(deflated) gives
# the one-component models of every segment of problem `pr` on the
# deflated X and Y, wherever the executor runs them.  Returns what
# native_fit() does, so the fit is assembled as for complete data.
fit_components_missing <- function(pr, ncomp, rss0, progress, validate) {
  seg <- pr$seg
  n <- nrow(pr$X)
  q <- ncol(pr$Y)
  p <- ncol(pr$X)
  out <- component_results(n, p, q, ncomp, seg$nseg, rss0)
  bar <- if (progress) start_progress(ncomp, seg$nseg) else NULL
  on.exit(close_progress(bar), add = TRUE)
  for (h in seq_len(ncomp)) {
    rss_before <- out$RSS[(h - 1L) * q + seq_len(q)]
    one <- native_fit_missing(pr, 1L, rss_before)
    if (one$start[1] < 0L) break
    out <- put_component(out, one, h)
    models <- validate(pr)
    resid <- pr$Y - models$pred[, , 2L]
    press <- press_sum(resid, na.rm = TRUE)
    out$PRESS[(h - 1L) * q + seq_len(q)] <- press
    out$Q2[(h - 1L) * q + seq_len(q)] <- q2(press, rss_before)
    at <- (h - 1L) * seg$nseg + seq_len(seg$nseg)
    out$cvpasses[at] <- models$passes[, 1L]
    out$cvstatus[at] <- models$status[, 1L]
    advance_progress(bar, h, ncomp, seg$nseg)
    pr <- problem_on(pr, matrix(one$X, n, p), matrix(one$Y, n, q))
  }
  out$X <- pr$X
  out$Y <- pr$Y
  out
}
