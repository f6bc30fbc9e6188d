# Preparing the data: centring and scaling the columns over their cells
# present (the library itself does neither), the checks of the magnitudes
# the sums of squares can hold, and the factors that scale X on each
# segment's remaining rows.  Complete data and data with missing cells
# take the same functions, told which cells are present.

# The cells present of a fit's data X and Y, for the preparation: TRUE
# for both when the fit has no `holes` (complete data, the arithmetic over
# all rows), else each matrix's mask (!is.na()), so that both sides are
# prepared over their cells present as soon as the fit has a hole.
present_cells <- function(X, Y, holes) {
  if (!holes) return(list(X = TRUE, Y = TRUE))
  list(X = !is.na(X), Y = !is.na(Y))
}

# Whether a mask of present cells marks every cell present as complete
# data (TRUE), rather than a matrix of them.
all_present <- function(present) isTRUE(present)

# Centres and scales the columns of x over its cells present (the library
# itself does neither): `present` TRUE for complete data, else the
# logical matrix of the cells present (the others NA in x), which stay NA.
# Scaling divides by the sample standard deviation.  `given`: the scale =
# the user wrote, for the messages.
prepare_columns <- function(x, arg, center, scale, given = "TRUE", pareto = FALSE,
                            present = TRUE) {
  holes <- !all_present(present)
  m <- if (center) colMeans(x, na.rm = holes) else rep(0, ncol(x))
  s <- rep(1, ncol(x))
  if (scale) s <- column_sd(x, arg, given, present)
  if (pareto) s <- sqrt(s)
  names(m) <- names(s) <- colnames(x)
  data <- x
  if (center) data <- sweep(data, 2, m, "-")
  if (scale) data <- sweep(data, 2, s, "/")
  data <- strip_names_flag(data)
  dimnames(data) <- NULL
  storage.mode(data) <- "double"
  list(data = data, center = m, scale = s)
}

# The sample standard deviations of x's columns over their cells present,
# or an error naming the first column they cannot scale: one whose
# deviation overflows, one with a single cell present, one constant.
column_sd <- function(x, arg, given, present) {
  holes <- !all_present(present)
  s <- apply(x, 2, stats::sd, na.rm = holes)
  huge <- which(is.infinite(s))
  if (length(huge) > 0)
    stop(sprintf(paste0("scale = %s but the standard deviation of %s column %s overflows in double ",
                        "precision (its values reach %s); rescale the column (divide it by a power of ten)"),
                 given, arg, describe_column(x, huge[1]),
                 format(max(abs(x[, huge[1]]), na.rm = holes), digits = 6)),
         call. = FALSE)
  few <- which(is.na(s))
  if (length(few) > 0)
    stop(sprintf("scale = %s but %s column %s has a single cell present: its standard deviation is undefined",
                 given, arg, describe_column(x, few[1])), call. = FALSE)
  flat <- which(!(s > 0))
  if (length(flat) > 0) {
    j <- flat[1]
    first <- x[if (holes) present[, j] else 1L, j][1]
    stop(sprintf("scale = %s but %s column %s has zero variance %s(every %s is %s)",
                 given, arg, describe_column(x, j), if (holes) "over its cells present " else "",
                 if (holes) "one" else "value", format(first, digits = 15)), call. = FALSE)
  }
  s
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
# segment: 1 / its standard deviation over the segment's remaining rows
# (their cells present), so that the fit sees the column scaled on its own
# rows.  0 where the remaining rows are constant (or, with holes, only one
# cell is left): the column then carries nothing for that fit.  `present`
# as prepare_columns() takes it.  p x nseg.
fold_scale_factors <- function(prepared, segments, present = TRUE) {
  spread <- if (all_present(present)) remaining_spread(prepared)
            else remaining_spread_present(prepared)
  f <- vapply(segments, function(rows) {
    got <- spread(rows)
    inverse_sd(got$v, got$v > got$floor)
  }, numeric(ncol(prepared)))
  matrix(as.double(f), nrow = ncol(prepared))
}

# The variance of each column over all rows but `rows`, and the floor
# below which it counts as rounding: from column sums over the segment, so
# that every segment costs one pass over its own rows.
remaining_spread <- function(prepared) {
  n <- nrow(prepared)
  totals <- colSums(prepared)
  squares <- colSums(prepared * prepared)
  floor <- 1e-14 * squares / (n - 1)
  function(rows) {
    d <- prepared[rows, , drop = FALSE]
    m <- n - length(rows)
    r1 <- totals - colSums(d)
    list(v = (squares - colSums(d * d) - r1 * r1 / m) / (m - 1), floor = floor)
  }
}

# The same over the cells present, each column's variance taken directly
# from its remaining present cells: with holes the counts differ by
# column, and the sums' shortcut would cancel on columns with few cells.
remaining_spread_present <- function(prepared) {
  floor <- 1e-14 * (colSums(prepared^2, na.rm = TRUE) /
                      pmax(colSums(!is.na(prepared)) - 1, 1))
  function(rows) {
    list(v = apply(prepared[-rows, , drop = FALSE], 2, stats::var, na.rm = TRUE), floor = floor)
  }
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
