# The .Call entries take their sizes and switches as one named integer
# vector (call_dims()) and read each by its name: the same bits in any
# order, the same as the .C entries, and an error that names what is wrong.

test_that("the .Call entries read dims by name, in any order, as the .C entries", {
  d <- random_xy(n = 23, p = 4, q = 2, seed = 5)
  X <- scale(d$X, scale = FALSE)
  Y <- d$Y
  seg <- quorvex:::encode_segments(split(seq_len(23), rep_len(1:5, 23)))
  xfac <- matrix(seq(0.5, 1.5, length.out = 4 * 5), 4, 5)
  none <- function(...) NULL

  models <- function(dims) {
    .Call("bouclew_progress", d$X, Y, dims, seg$start, seg$rows, as.double(xfac), none,
          PACKAGE = "quorvex")
  }
  dims <- quorvex:::call_dims(n = 23, p = 4, q = 2, ncomp = 3, nseg = 5, first = 1L,
                              last = 4L, center = TRUE, scaled = TRUE, threads = 2,
                              keep = TRUE)
  want <- models(dims)
  expect_identical(models(rev(dims)), want)
  expect_identical(models(dims[c(11, 1, 7, 3, 9, 5, 2, 8, 4, 10, 6)]), want)
  plain <- .C("bouclew", X = d$X, Y = Y, n = 23L, p = 4L, q = 2L, ncomp = 3L, nseg = seg$nseg,
              segstart = seg$start, segrows = seg$rows, first = 1L, last = 4L, center = 1L,
              scaled = 1L, xfac = as.double(xfac), pred = rep(NA_real_, 23 * 2 * 4),
              xres = rep(NA_real_, 23 * 4), passes = integer(5 * 3), status = integer(5 * 3),
              threads = 1L, tcv = rep(NA_real_, 23 * 3), tss = double(5 * 3), keep = 1L,
              wseg = rep(NA_real_, 4 * 3 * 5), pseg = rep(NA_real_, 4 * 3 * 5),
              cseg = rep(NA_real_, 2 * 3 * 5), xcen = rep(NA_real_, 4 * 5),
              ycen = rep(NA_real_, 2 * 5), NAOK = TRUE, PACKAGE = "quorvex")
  names(want) <- c("pred", "xres", "passes", "status", "tcv", "tss", "wseg", "pseg", "cseg",
                   "xcen", "ycen")
  for (m in names(want)) expect_identical(want[[m]], plain[[m]], info = m)

  fit <- function(dims) {
    .Call("bouclef_progress", X, Y, dims, seg$start, seg$rows, double(1), colSums(Y * Y),
          none, PACKAGE = "quorvex")
  }
  dims <- quorvex:::call_dims(n = 23, p = 4, q = 2, ncomp = 2, nseg = 5, center = FALSE,
                              scaled = FALSE, threads = 1)
  expect_identical(fit(rev(dims)), fit(dims))
  expect_identical(fit(dims)[[3]][1:2], colSums(Y * Y))

  cases <- list(
    list(dims = dims[names(dims) != "threads"], error = "dims has no entry \"threads\""),
    list(dims = unname(dims), error = "dims must be a named integer vector"),
    list(dims = replace(dims, "q", NA_integer_), error = "dims\\[\"q\"\\] is NA"))
  for (case in cases)
    expect_error(fit(case$dims), paste0("bouclef_progress: ", case$error))
})
