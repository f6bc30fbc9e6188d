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
