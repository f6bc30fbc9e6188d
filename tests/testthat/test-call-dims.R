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

# R takes the .Call entry without a report for every whole-model call: it
# fills only the entries no model writes, so an entry a model left unwritten
# would differ from .C's, whose every output starts as NA.
test_that("without a report, the whole models through .Call are .C's bits, every entry written", {
  seg <- quorvex:::encode_segments(split(seq_len(23), rep_len(1:6, 23)))
  one_column <- function() {
    set.seed(6)
    list(X = matrix(stats::rnorm(23), 23, 1), Y = matrix(stats::rnorm(46), 23, 2))
  }
  cases <- list(
    list(p = 5, ncomp = 3, first = 0L, last = 6L),
    list(p = 5, ncomp = 3, first = 2L, last = 5L),
    # One predictor, three components: models whose later components are
    # degenerate, which write zeros for them.
    list(p = 1, ncomp = 3, first = 0L, last = 6L))
  for (case in cases) for (keep in c(TRUE, FALSE)) {
    d <- if (case$p == 1) one_column() else random_xy(n = 23, p = case$p, q = 2, seed = 6)
    n <- 23; p <- case$p; q <- 2; k <- case$ncomp; nseg <- seg$nseg
    dims <- quorvex:::call_dims(n = n, p = p, q = q, ncomp = k, nseg = nseg,
                                first = case$first, last = case$last, center = TRUE,
                                scaled = FALSE, threads = 3, keep = keep)
    got <- .Call("bouclew_progress", d$X, d$Y, dims, seg$start, seg$rows, double(1), NULL,
                 PACKAGE = "quorvex")
    names(got) <- c("pred", "xres", "passes", "status", "tcv", "tss", "wseg", "pseg", "cseg",
                    "xcen", "ycen")
    kept <- function(size) rep(NA_real_, if (keep) size else 1L)
    plain <- .C("bouclew", X = d$X, Y = d$Y, n = 23L, p = as.integer(p), q = 2L,
                ncomp = as.integer(k), nseg = nseg, segstart = seg$start, segrows = seg$rows,
                first = case$first, last = case$last, center = 1L, scaled = 0L, xfac = double(1),
                pred = rep(NA_real_, n * q * (k + 1)), xres = rep(NA_real_, n * (k + 1)),
                passes = integer(nseg * k), status = integer(nseg * k), threads = 1L,
                tcv = rep(NA_real_, n * k), tss = double(nseg * k), keep = as.integer(keep),
                wseg = kept(p * k * nseg), pseg = kept(p * k * nseg), cseg = kept(q * k * nseg),
                xcen = kept(p * nseg), ycen = kept(q * nseg), NAOK = TRUE, PACKAGE = "quorvex")
    label <- sprintf("p = %d, segments %d..%d, keep %s", p, case$first, case$last, keep)
    for (m in c("pred", "xres", "passes", "status", "tcv", "tss"))
      expect_identical(got[[m]], plain[[m]], info = paste(label, m))
    for (m in c("wseg", "pseg", "cseg", "xcen", "ycen"))
      expect_identical(got[[m]], if (keep) plain[[m]], info = paste(label, m))
    fitted <- seq_len(nseg) > case$first & seq_len(nseg) <= case$last
    rows <- seg$rows[(seg$start[which(fitted)[1]] + 1):seg$start[max(which(fitted)) + 1]] + 1
    expect_false(anyNA(array(got$pred, c(n, q, k + 1))[rows, , ]), info = label)
    expect_true(all(is.na(array(got$pred, c(n, q, k + 1))[-rows, , ])), info = label)
    if (keep) {
      expect_false(anyNA(array(got$wseg, c(p, k, nseg))[, , fitted]), info = label)
      expect_true(all(is.na(array(got$wseg, c(p, k, nseg))[, , !fitted])), info = label)
    }
    if (p == 1) expect_true(any(bitwAnd(got$status, 2L) != 0), info = label)
  }
  dims <- quorvex:::call_dims(n = 23, p = 5, q = 2, ncomp = 2, nseg = seg$nseg, first = 0L,
                              last = 6L, center = TRUE, scaled = FALSE, threads = 1, keep = FALSE)
  d <- random_xy(n = 23, p = 5, q = 2, seed = 6)
  expect_error(.Call("bouclew_progress", d$X, d$Y, dims, seg$start, seg$rows, double(1), 3,
                     PACKAGE = "quorvex"),
               "bouclew_progress: the report must be a function or NULL")
})
