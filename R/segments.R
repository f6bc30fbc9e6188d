# The segments of the cross-validation: which rows each left-out fit leaves
# out, as a list of increasing row-index vectors that cover every row once.

# Leave-one-out: one row per segment.
loo_segments <- function(n) as.list(seq_len(n))

# The segments pls2 uses for validation = "LOO" or "CV", with how they were
# made as attribute "type" ("leave-one-out", the segment.type, or "given").
make_segments <- function(n, validation, segments, segment.type) {
  made <- if (validation == "LOO") loo_segments(n)
    else if (is.list(segments)) check_segment_list(segments, n)
    else k_segments(n, segments, segment.type)
  attr(made, "type") <- if (validation == "LOO") "leave-one-out"
    else if (is.list(segments)) "given" else segment.type
  made
}

# k segments of rows 1..n, as even in size as possible, cut as pls's
# cvsegments() cuts them, so that its folds can be reproduced: "random"
# deals a random permutation (sample.int(n), the draw cvsegments() makes)
# to the segments in turn, "interleaved" deals rows 1..n the same way, and
# "consecutive" gives the first segments ceiling(n / k) rows and the
# rest one fewer.
k_segments <- function(n, segments, segment.type) {
  if (!is.numeric(segments) || length(segments) != 1 || !is.finite(segments) ||
      abs(segments - round(segments)) > 1e-8)
    stop(sprintf("segments must be a whole number of segments or a list of row-index vectors; got %s",
                 format_value(segments)), call. = FALSE)
  k <- as.integer(round(segments))
  if (k < 2 || k > n)
    stop(sprintf("segments must be between 2 and %d, the number of rows; got %d", n, k),
         call. = FALSE)
  largest <- ceiling(n / k)
  if (n - largest < 2)
    stop(sprintf("segments = %d on %d rows leaves out %d rows at a time, fewer than 2 rows to fit on; use at least %d segments",
                 k, n, largest, ceiling(n / (n - 2))), call. = FALSE)
  which <- switch(segment.type,
    random = {
      order <- sample.int(n)
      rep_len(seq_len(k), n)[order(order)]
    },
    consecutive = {
      short <- k * largest - n
      rep(seq_len(k), times = c(rep(largest, k - short), rep(largest - 1L, short)))
    },
    interleaved = rep_len(seq_len(k), n))
  unname(lapply(split(seq_len(n), factor(which, levels = seq_len(k))), sort))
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
    if (!is.numeric(rows) || length(rows) == 0)
      stop(sprintf("segments[[%d]] must be a non-empty vector of whole row numbers; got %s",
                   s, format_value(rows)), call. = FALSE)
    odd <- which(!is.finite(rows) | abs(rows - round(rows)) > 1e-8)
    if (length(odd) > 0)
      stop(sprintf("segments[[%d]] must hold whole row numbers; element %d is %s",
                   s, odd[1], format(rows[odd[1]])), call. = FALSE)
    bad <- rows[rows < 1 | rows > n]
    if (length(bad) > 0)
      stop(sprintf("segments[[%d]] holds row %s, outside 1..%d", s, format(bad[1]), n),
           call. = FALSE)
    rows <- as.integer(round(rows))
    again <- rows[duplicated(rows)]
    if (length(again) > 0)
      stop(sprintf("segments[[%d]] holds row %d twice: each row must be in one segment once",
                   s, again[1]), call. = FALSE)
    twice <- rows[seen[rows] > 0]
    if (length(twice) > 0)
      stop(sprintf("row %d is in segments[[%d]] and segments[[%d]]: each row must be in one segment",
                   twice[1], seen[twice[1]], s), call. = FALSE)
    seen[rows] <- s
    segments[[s]] <- sort(rows)
  }
  missing <- which(seen == 0)
  if (length(missing) > 0)
    stop(sprintf("row%s %s %s in no segment: the segments must cover every row",
                 if (length(missing) > 1) "s" else "",
                 paste(c(utils::head(missing, 5), if (length(missing) > 5) "..."), collapse = ", "),
                 if (length(missing) > 1) "are" else "is"), call. = FALSE)
  large <- which(lengths(segments) > n - 2)
  if (length(large) > 0)
    stop(sprintf("segments[[%d]] holds %d of the %d rows and leaves fewer than 2 rows to fit on",
                 large[1], length(segments[[large[1]]]), n), call. = FALSE)
  unname(segments)
}
