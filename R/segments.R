# The segments of the cross-validation: which rows each left-out fit leaves
# out, as a list of increasing row-index vectors that cover every row once.

# Leave-one-out: one row per segment.
loo_segments <- function(n) as.list(seq_len(n))

# The segments pls2 uses for validation = "LOO" or "CV".
make_segments <- function(n, validation, segments, segment.type) {
  if (validation == "LOO") return(loo_segments(n))
  if (is.list(segments)) return(check_segment_list(segments, n))
  if (!is.numeric(segments) || length(segments) != 1 || !is.finite(segments) ||
      abs(segments - round(segments)) > 1e-8)
    stop(sprintf("segments must be a whole number of segments or a list of row-index vectors; got %s",
                 format_value(segments)), call. = FALSE)
  k <- as.integer(round(segments))
  if (k < 2 || k > n)
    stop(sprintf("segments must be between 2 and %d, the number of rows; got %d", n, k),
         call. = FALSE)
  which <- switch(segment.type,
    random = {
      order <- sample.int(n)
      rep_len(seq_len(k), n)[order(order)]
    },
    consecutive = rep(seq_len(k), times = diff(round(seq(0, n, length.out = k + 1)))),
    interleaved = rep_len(seq_len(k), n))
  lapply(split(seq_len(n), factor(which, levels = seq_len(k))), sort)
}

# A user's list of segments: whole row numbers in 1..n, each row in exactly
# one segment.  Returned sorted within each segment, unnamed.
check_segment_list <- function(segments, n) {
  if (length(segments) < 2)
    stop(sprintf("segments: a list of at least 2 segments is needed; got %d", length(segments)),
         call. = FALSE)
  seen <- integer(n)
  for (s in seq_along(segments)) {
    rows <- segments[[s]]
    if (!is.numeric(rows) || length(rows) == 0 || any(!is.finite(rows)) ||
        any(abs(rows - round(rows)) > 1e-8))
      stop(sprintf("segments[[%d]] must be a non-empty vector of whole row numbers; got %s",
                   s, format_value(rows)), call. = FALSE)
    rows <- as.integer(round(rows))
    bad <- rows[rows < 1 | rows > n]
    if (length(bad) > 0)
      stop(sprintf("segments[[%d]] holds row %d, outside 1..%d", s, bad[1], n), call. = FALSE)
    twice <- rows[seen[rows] > 0 | duplicated(rows)]
    if (length(twice) > 0) {
      other <- if (seen[twice[1]] > 0) seen[twice[1]] else s
      stop(sprintf("row %d is in segments[[%d]] and segments[[%d]]: each row must be in one segment",
                   twice[1], other, s), call. = FALSE)
    }
    seen[rows] <- s
    segments[[s]] <- sort(rows)
  }
  missing <- which(seen == 0)
  if (length(missing) > 0)
    stop(sprintf("row%s %s %s in no segment: the segments must cover every row",
                 if (length(missing) > 1) "s" else "",
                 paste(utils::head(missing, 5), collapse = ", "),
                 if (length(missing) > 1) "are" else "is"), call. = FALSE)
  if (any(lengths(segments) >= n - 1))
    stop(sprintf("segments[[%d]] leaves fewer than 2 rows to fit on", which(lengths(segments) >= n - 1)[1]),
         call. = FALSE)
  unname(segments)
}
