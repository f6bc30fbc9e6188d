# The one problem a fit passes whole, and the one preparation of the
# columns told which cells are present.

# The preparation as it was written for complete data, and over the cells
# present, in plain R: the bits the one function must keep.
literal_prepare <- function(x, center, scale, pareto, holes) {
  m <- if (center) colMeans(x, na.rm = holes) else rep(0, ncol(x))
  s <- if (scale) apply(x, 2, stats::sd, na.rm = holes) else rep(1, ncol(x))
  if (pareto) s <- sqrt(s)
  data <- if (holes) {
    if (center || scale) sweep(sweep(x, 2, m, "-"), 2, s, "/") else x
  } else {
    d <- x
    if (center) d <- sweep(d, 2, m, "-")
    if (scale) d <- sweep(d, 2, s, "/")
    d
  }
  dimnames(data) <- NULL
  list(data = data, center = stats::setNames(m, colnames(x)),
       scale = stats::setNames(s, colnames(x)))
}

# The factors of each segment's remaining rows as they were written: from
# column sums for complete data, each column's variance over its present
# remaining cells with holes.
literal_fold_factors <- function(P, segs, holes) {
  n <- nrow(P)
  f <- vapply(segs, function(rows) {
    if (holes) {
      ref <- colSums(P^2, na.rm = TRUE) / pmax(colSums(!is.na(P)) - 1, 1)
      v <- apply(P[-rows, , drop = FALSE], 2, stats::var, na.rm = TRUE)
      keep <- v > 1e-14 * ref
    } else {
      d <- P[rows, , drop = FALSE]
      m <- n - length(rows)
      r1 <- colSums(P) - colSums(d)
      v <- (colSums(P * P) - colSums(d * d) - r1 * r1 / m) / (m - 1)
      keep <- v > 1e-14 * colSums(P * P) / (n - 1)
    }
    keep <- !is.na(keep) & keep
    out <- numeric(length(v))
    out[keep] <- 1 / sqrt(v[keep])
    out
  }, numeric(ncol(P)))
  matrix(f, ncol(P))
}

test_that("one preparation keeps the bits of complete data and of missing cells", {
  set.seed(41)
  X <- matrix(rnorm(23 * 5, mean = 4, sd = 3), 23, dimnames = list(NULL, paste0("v", 1:5)))
  X[, 5] <- c(rep(2, 3), rnorm(20))  # constant on some segments' remaining rows
  H <- X
  H[cbind(c(2, 7, 7, 11, 19, 23), c(1, 2, 4, 5, 3, 1))] <- NA
  segs <- unname(split(seq_len(23), rep_len(1:4, 23)))
  segs[[5]] <- 4:23                 # leaves 3 rows, the constant ones in column 5
  cases <- expand.grid(center = c(TRUE, FALSE), scale = c(TRUE, FALSE), pareto = c(FALSE, TRUE),
                       holes = c(FALSE, TRUE))
  cases <- cases[cases$scale | !cases$pareto, ]
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    x <- if (cs$holes) H else X
    present <- if (cs$holes) !is.na(x) else TRUE
    info <- paste(names(cs), unlist(cs), collapse = " ")
    got <- quorvex:::prepare_columns(x, "X", cs$center, cs$scale, pareto = cs$pareto,
                                     present = present)
    expect_identical(got, literal_prepare(x, cs$center, cs$scale, cs$pareto, cs$holes),
                     info = info)
    expect_identical(is.na(got$data), unname(is.na(x)), info = info)
    expect_identical(quorvex:::fold_scale_factors(got$data, segs, present),
                     literal_fold_factors(got$data, segs, cs$holes), info = info)
  }
  # A mask of every cell, as a fit with holes on its other side gives it:
  # the arithmetic over the cells present, as before.
  P <- quorvex:::prepare_columns(X, "X", TRUE, TRUE)$data
  expect_identical(quorvex:::fold_scale_factors(P, segs, !is.na(P)),
                   literal_fold_factors(P, segs, TRUE))
  expect_identical(quorvex:::fold_scale_factors(P, segs)[5, 5], 0)
})

test_that("the preparation names the column it cannot scale, with or without holes", {
  X <- cbind(a = c(1, 2, 3, 4), b = c(5, 5, 5, 5), c = c(1, NA, NA, NA), d = c(1e300, -1e300, 1e300, 0))
  prep <- function(cols, holes) {
    x <- X[, cols, drop = FALSE]
    quorvex:::prepare_columns(x, "X", TRUE, TRUE, given = "TRUE",
                              present = if (holes) !is.na(x) else TRUE)
  }
  expect_error(prep(c("a", "b"), FALSE),
               "scale = TRUE but X column 2 \\('b'\\) has zero variance \\(every value is 5\\)")
  expect_error(prep(c("a", "b"), TRUE),
               "has zero variance over its cells present \\(every one is 5\\)")
  expect_error(prep(c("a", "c"), TRUE),
               "X column 2 \\('c'\\) has a single cell present: its standard deviation is undefined")
  for (holes in c(FALSE, TRUE))
    expect_error(prep(c("a", "d"), holes),
                 "standard deviation of X column 2 \\('d'\\) overflows in double precision \\(its values reach 1e\\+300\\)",
                 info = holes)
})

test_that("what runs elsewhere gets the problem without its data, and the data once", {
  d <- random_xy(n = 17, p = 5, q = 2, seed = 42)
  X <- unname(d$X)
  Y <- unname(d$Y)
  H <- X
  H[c(3, 20, 41)] <- NA
  segs <- unname(split(seq_len(17), rep_len(1:6, 17)))
  seg <- quorvex:::encode_segments(segs)
  xfac <- quorvex:::fold_scale_factors(X, segs)
  # An opener that runs every range here, two segments at a time, and
  # records what it was handed.
  seen <- new.env()
  opener <- function(shared, threads, work) {
    seen$shared <- shared
    seen$data <- list()
    work(function(nseg, fun, fixed, data, absorb, tick, doing) {
      seen$data[[length(seen$data) + 1L]] <- data
      for (first in seq(1L, nseg, by = 2L)) {
        last <- min(first + 1L, nseg)
        absorb(c(first, last), do.call(fun, c(list(first, last), fixed, shared, data)))
        tick(last - first + 1L)
      }
    })
  }
  away <- quorvex:::remote_executor(opener)
  here <- quorvex:::executor(NULL)
  cases <- list(list(what = "complete, scaled", pr = test_problem(X, Y, seg, TRUE, TRUE, xfac)),
                list(what = "missing cells", pr = test_problem(H, Y, seg, TRUE, holes = TRUE)))
  for (case in cases) {
    pr <- case$pr
    expect_identical(away$models(pr, 2L, 1L, FALSE, keep = TRUE),
                     here$models(pr, 2L, 1L, FALSE, keep = TRUE), info = case$what)
    expect_null(seen$shared$frame$X)
    expect_null(seen$shared$frame$Y)
    expect_identical(seen$shared$frame$prep, pr$prep, info = case$what)
    expect_identical(seen$shared$frame$seg, seg, info = case$what)
    expect_length(seen$data, 1)
    expect_identical(seen$data[[1]], list(X = pr$X, Y = pr$Y), info = case$what)
    # Component by component: the deflated data once per component.
    rss0 <- colSums(Y * Y)
    outputs <- c("RSS", "C", "PRESS", "Q2", "P", "W", "T", "U", "start", "fitpasses",
                 "fitstatus", "cvpasses", "cvstatus")
    got <- away$components(pr, 3L, rss0, 1L, FALSE)
    want <- here$components(pr, 3L, rss0, 1L, FALSE)
    expect_identical(got[outputs], want[outputs], info = case$what)
    expect_identical(c(got$X, got$Y), c(want$X, want$Y), info = case$what)
    expect_length(seen$data, 3)
    expect_identical(seen$data[[1]], list(X = pr$X, Y = pr$Y), info = case$what)
    expect_false(identical(seen$data[[2]]$X, pr$X), info = case$what)
  }
})
