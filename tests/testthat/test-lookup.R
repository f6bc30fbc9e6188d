# The library registers nothing with R: every routine is found by its plain
# name in the loaded quorvex.so, the way .C looks it up.

test_that("all fifteen routines are found by name and none is registered", {
  routines <- c("boucle", "boucler", "bouclen", "multpps", "multppsc", "multpp",
                "multmat", "multmat2", "multsom", "colSums", "matmoins",
                "bouclenp", "bouclep", "bouclecv", "bouclef")
  for (name in routines)
    expect_true(is.loaded(name, PACKAGE = "quorvex"), label = paste(name, "is loaded"))
  dll <- getLoadedDLLs()[["quorvex"]]
  registered <- getDLLRegisteredRoutines(dll)
  expect_identical(sum(lengths(registered)), 0L)
})
