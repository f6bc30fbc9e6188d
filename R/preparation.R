# Preparing the data: centring and scaling the columns (the library itself
# does neither), the checks of the magnitudes the sums of squares can hold,
# and the factors that scale X on each segment's remaining rows.

# Centres and scales the columns of x (the library itself does neither).
# Scaling divides by the sample standard deviation.  `given`: the scale =
# the user wrote, for the messages.
prepare_columns <- function(x, arg, center, scale, given = "TRUE", pareto = FALSE) {
  m <- if (center) colMeans(x) else rep(0, ncol(x))
  s <- rep(1, ncol(x))
  if (scale) {
    s <- apply(x, 2, stats::sd)
    huge <- which(is.infinite(s))
    if (length(huge) > 0)
      stop(sprintf(paste0("scale = %s but the standard deviation of %s column %s overflows in double ",
                          "precision (its values reach %s); rescale the column (divide it by a power of ten)"),
                   given, arg, describe_column(x, huge[1]), format(max(abs(x[, huge[1]])), digits = 6)),
           call. = FALSE)
    flat <- which(!(s > 0))
    if (length(flat) > 0)
      stop(sprintf("scale = %s but %s column %s has zero variance (every value is %s)",
                   given, arg, describe_column(x, flat[1]), format(x[1, flat[1]], digits = 15)),
           call. = FALSE)
  }
  if (pareto) s <- sqrt(s)
  names(m) <- names(s) <- colnames(x)
  data <- x
  if (center) data <- sweep(data, 2, m, "-")
  if (scale) data <- sweep(data, 2, s, "/")
  data <- strip_names_flag(data)
  dimnames(data) <- NULL
  list(data = data, center = m, scale = s)
}

# Values whose squares overflow or underflow in double precision ruin the
# fit's sums of squares; say which and ask for a rescaled column.  The bound
# leaves room for sums over every row and column.
check_magnitudes <- function(prepared, original, arg, center, scale) {
  big <- sqrt(.Machine$double.xmax) / (4 * max(dim(prepared)))
  small <- sqrt(.Machine$double.xmin) * 2^30
  # Column maxima only where they may matter: a column can hold a value
  # above `big` only when the whole matrix does, and lie below `small` only
  # when its sum of magnitudes is below nrow * small.  colSums() and max()
  # run in compiled code, where one max() per column would cost far more on
  # wide data.
  a <- abs(prepared)
  column_max <- function(cols) vapply(cols, function(j) max(a[, j]), numeric(1))
  over <- if (length(a) && max(a) > big) which(column_max(seq_len(ncol(a))) > big) else integer(0)
  if (length(over) > 0) {
    j <- over[1]
    i <- which.max(abs(prepared[, j]))
    stop(sprintf(paste0("%s column %s holds %s (row %d), too large: sums of squares of such values ",
                        "overflow in double precision; rescale the column (divide it by a power of ten)"),
                 arg, describe_column(original, j), format(original[i, j], digits = 6), i),
         call. = FALSE)
  }
  # (twice that bound, against the rounding of the sums)
  maybe <- which(colSums(a) < 2 * nrow(a) * small)
  top <- column_max(maybe)
  under <- which(top > 0 & top < small)
  if (length(under) > 0) {
    j <- maybe[under[1]]
    stop(sprintf(paste0("%s column %s has no value larger than %s in magnitude%s: their squares ",
                        "underflow in double precision; rescale the column (multiply it by a power of ten)"),
                 arg, describe_column(original, j), format(top[under[1]], digits = 6),
                 preparation_words(center, scale)),
         call. = FALSE)
  }
  invisible()
}


# The factors that rescale each column of the prepared X (centred and
# divided by its standard deviation over all rows) in the fit of each
# segment: 1 / its standard deviation over the segment's remaining rows, so
# that the fit sees the column scaled on its own rows.  From column sums
# over the segment, so the cost is that of one pass over X.  0 where the
# remaining rows are constant: the column then carries nothing for that fit.
# p x nseg.
fold_scale_factors <- function(prepared, segments) {
  n <- nrow(prepared)
  totals <- colSums(prepared)
  squares <- colSums(prepared * prepared)
  f <- vapply(segments, function(rows) {
    d <- prepared[rows, , drop = FALSE]
    m <- n - length(rows)
    r1 <- totals - colSums(d)
    v <- (squares - colSums(d * d) - r1 * r1 / m) / (m - 1)
    inverse_sd(v, v > 1e-14 * squares / (n - 1))
  }, numeric(ncol(prepared)))
  matrix(as.double(f), nrow = ncol(prepared))
}

# 1 / sqrt(v) where `kept`, 0 elsewhere.  A constant column's v comes out of
# the sums as rounding, often below zero, and its square root must not be
# taken: ifelse() would evaluate it everywhere and warn of the NaNs.
inverse_sd <- function(v, kept) {
  kept <- !is.na(kept) & kept
  out <- numeric(length(v))
  out[kept] <- 1 / sqrt(v[kept])
  out
}
