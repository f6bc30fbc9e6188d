# The library built by CMake and the one R built from the same sources must
# give the same bits.  Set QUORVEX_CMAKE_LIB to a CMake-built quorvex.so; it
# is loaded under another name, and its R_pow and R_CheckUserInterrupt then
# resolve to R's own, as the package's do.

with_cmake_lib <- function(code) {
  lib <- Sys.getenv("QUORVEX_CMAKE_LIB")
  skip_if(lib == "", paste("QUORVEX_CMAKE_LIB is not set: point it at a CMake-built",
                           "quorvex.so to compare that build with R's bit for bit"))
  if (!file.exists(lib)) stop(sprintf("QUORVEX_CMAKE_LIB is '%s', which does not exist", lib))
  copy <- file.path(tempfile("cmake"), "quorvex_cmake.so")
  dir.create(dirname(copy))
  file.copy(lib, copy)
  dyn.load(copy)
  on.exit({ dyn.unload(copy); unlink(dirname(copy), recursive = TRUE) })
  force(code)
}

as_bytes <- function(res) {
  unlist(lapply(res, function(v) if (is.double(v)) writeBin(as.vector(v), raw()) else raw()))
}

expect_same_bits <- function(call, what) {
  ours <- call("quorvex")
  theirs <- call("quorvex_cmake")
  expect_identical(theirs, ours, label = paste(what, "from the CMake build"))
  expect_identical(as_bytes(theirs), as_bytes(ours), label = paste(what, "bytes"))
}

test_that("the CMake build gives the same bits as R's build", {
  with_cmake_lib({
    data_sets <- list(linnerud = linnerud_xy(), scaled = linnerud_xy(scale = TRUE),
                      random = random_xy(), tall = random_xy(n = 300, p = 6, q = 5, seed = 3),
                      wide = random_xy(n = 270, p = 21, q = 3, seed = 5),
                      near_one = near_one_xy())
    for (name in names(data_sets)) {
      d <- data_sets[[name]]
      expect_same_bits(function(pkg) raw_boucle(d$X, d$Y, min(4, ncol(d$X)), pkg = pkg),
                       paste("boucle on", name))
      expect_same_bits(function(pkg) raw_boucler(d$X, d$Y, pkg = pkg),
                       paste("boucler on", name))
      expect_same_bits(function(pkg) raw_bouclen(d$X, d$Y, pkg = pkg),
                       paste("bouclen on", name))
    }
  })
})

# The cross-validations by segments, whole-model and per-component, with the
# left-out fits centred (and scaled) on their own rows: the lanes of both
# builds, on shapes that fill several sets of lanes and leave some idle.
raw_by_segments <- function(routine, X, Y, ncomp, segs, scaled, pkg) {
  seg <- quorvex:::encode_segments(segs)
  n <- nrow(X); p <- ncol(X); q <- ncol(Y)
  xfac <- if (scaled) quorvex:::fold_scale_factors(X, segs) else double(1)
  if (routine == "bouclew")
    return(.C("bouclew", X = X, Y = Y, n = n, p = p, q = q, ncomp = as.integer(ncomp),
              nseg = seg$nseg, segstart = seg$start, segrows = seg$rows, first = 0L,
              last = seg$nseg, center = 1L, scaled = as.integer(scaled), xfac = xfac,
              pred = double(n * q * (ncomp + 1)), xres = double(n * (ncomp + 1)),
              passes = integer(seg$nseg * ncomp), status = integer(seg$nseg * ncomp),
              threads = 3L, tcv = double(n * ncomp), tss = double(seg$nseg * ncomp),
              keep = 1L, wseg = double(p * ncomp * seg$nseg), pseg = double(p * ncomp * seg$nseg),
              cseg = double(q * ncomp * seg$nseg), xcen = double(p * seg$nseg),
              ycen = double(q * seg$nseg),
              PACKAGE = pkg)[c("pred", "xres", "passes", "status", "tcv", "tss", "wseg", "pseg",
                               "cseg", "xcen", "ycen")])
  .C("bouclef", X = X, Y = Y, n = n, p = p, q = q, ncomp = as.integer(ncomp),
     nseg = seg$nseg, segstart = seg$start, segrows = seg$rows, center = 1L,
     scaled = as.integer(scaled), xfac = xfac, validate = 1L,
     RSS = c(colSums(Y * Y), double(q * ncomp)), C = double(q * ncomp),
     PRESS = double(q * ncomp), Q2 = double(q * ncomp), P = double(p * ncomp),
     W = double(p * ncomp), T = double(n * ncomp), U = double(n * ncomp),
     start = integer(ncomp), fitpasses = integer(ncomp), fitstatus = integer(ncomp),
     cvpasses = integer(seg$nseg * ncomp), cvstatus = integer(seg$nseg * ncomp),
     threads = 3L, PACKAGE = pkg)[c("PRESS", "W", "T", "cvpasses", "cvstatus")]
}

test_that("the CMake build gives R's bits for the cross-validations by segments", {
  with_cmake_lib({
    spectra <- random_xy(n = 60, p = 500, q = 2, seed = 9)
    data_sets <- list(random = random_xy(), tall = random_xy(n = 300, p = 6, q = 5, seed = 3),
                      spectra = spectra)
    for (name in names(data_sets)) {
      d <- data_sets[[name]]
      n <- nrow(d$X)
      set.seed(4)
      # Segments as the package makes them: rows increasing within each.
      for (segs in list(as.list(seq_len(n)), lapply(split(sample.int(n), rep_len(1:7, n)), sort)))
        for (routine in c("bouclew", "bouclef"))
          for (scaled in c(FALSE, TRUE))
            expect_same_bits(function(pkg) raw_by_segments(routine, d$X, d$Y, 3, segs, scaled, pkg),
                             sprintf("%s on %s, %d segments%s", routine, name, length(segs),
                                     if (scaled) ", scaled" else ""))
    }
  })
})

# Missing cells: the fit on all rows, the whole models of the segments
# (vector form and, past what it takes, the plain rules) and new rows
# scored from their cells present.
raw_missing <- function(routine, X, Y, ncomp, segs, pkg) {
  n <- nrow(X); p <- ncol(X); q <- ncol(Y)
  ncomp <- as.integer(ncomp)
  if (routine == "bouclemf")
    return(.C("bouclemf", X = X, Y = Y, n = n, p = p, q = q, ncomp = ncomp,
              RSS = c(colSums(Y * Y, na.rm = TRUE), double(q * ncomp)), C = double(q * ncomp),
              P = double(p * ncomp), W = double(p * ncomp), T = double(n * ncomp),
              U = double(n * ncomp), start = integer(ncomp), fitpasses = integer(ncomp),
              fitstatus = integer(ncomp), NAOK = TRUE, PACKAGE = pkg)[c("RSS", "C", "P", "W", "T",
                                                                        "fitpasses")])
  if (routine == "scoresm") {
    set.seed(2)
    W <- matrix(rnorm(p * ncomp), p)
    P <- matrix(rnorm(p * ncomp), p)
    return(.C("scoresm", E = X, n = n, p = p, ncomp = ncomp, W = W, P = P,
              T = double(n * ncomp), status = 0L, NAOK = TRUE, PACKAGE = pkg)[c("E", "T", "status")])
  }
  seg <- quorvex:::encode_segments(segs)
  nseg <- seg$nseg
  .C("bouclem", X = X, Y = Y, n = n, p = p, q = q, ncomp = ncomp, nseg = nseg,
     segstart = seg$start, segrows = seg$rows, first = 0L, last = nseg, center = 1L,
     scaled = 0L, xfac = double(1), pred = double(n * q * (ncomp + 1)),
     xres = double(n * (ncomp + 1)), passes = integer(nseg * ncomp),
     status = integer(nseg * ncomp), threads = 2L, tcv = double(n * ncomp),
     tss = double(nseg * ncomp), keep = 1L, wseg = double(p * ncomp * nseg),
     pseg = double(p * ncomp * nseg), cseg = double(q * ncomp * nseg),
     xcen = double(p * nseg), ycen = double(q * nseg), NAOK = TRUE,
     PACKAGE = pkg)[c("pred", "xres", "passes", "tcv", "tss", "wseg", "pseg", "cseg")]
}

test_that("the CMake build gives R's bits with missing cells", {
  with_cmake_lib({
    data_sets <- list(random = random_xy(n = 50, p = 8, q = 2, seed = 6),
                      spectra = random_xy(n = 40, p = 120, q = 2, seed = 8))
    for (name in names(data_sets)) {
      d <- data_sets[[name]]
      X <- with_holes(d$X, 0.06, seed = 4)
      Y <- with_holes(d$Y, 0.04, seed = 5)
      n <- nrow(X)
      set.seed(4)
      segs <- lapply(split(sample.int(n), rep_len(1:5, n)), sort)
      for (routine in c("bouclemf", "bouclem", "scoresm"))
        expect_same_bits(function(pkg) raw_missing(routine, X, Y, 2, segs, pkg),
                         sprintf("%s on %s", routine, name))
    }
  })
})
