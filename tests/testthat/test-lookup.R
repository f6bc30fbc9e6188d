# How R reaches the library: the entry points are registered for .C with
# their argument counts and types, lookup by name stays on, and every routine
# of the installed header is registered for other packages' C code.  The
# routines are read from the header R installs, inst/include/quorvex.h, so
# the registration cannot fall behind it unnoticed.

header_routines <- function() {
  file <- system.file("include", "quorvex.h", package = "quorvex")
  expect_true(nzchar(file), label = "quorvex.h is installed in the package's include/")
  text <- paste(readLines(file), collapse = "\n")
  text <- gsub("/\\*.*?\\*/", " ", text, perl = TRUE)
  decls <- regmatches(text, gregexpr("QUORVEX_API\\s+[A-Za-z_][A-Za-z_0-9 *]*\\([^)]*\\)\\s*;",
                                     text, perl = TRUE))[[1]]
  name <- sub("(?s)^QUORVEX_API\\s+[^(]*?(\\w+)\\s*\\(.*$", "\\1", decls, perl = TRUE)
  params <- lapply(sub("(?s)^[^(]*\\(([^)]*)\\).*$", "\\1", decls, perl = TRUE), function(p)
    trimws(strsplit(p, ",")[[1]]))
  data.frame(name = name, nargs = lengths(params),
             by_pointer = vapply(params, function(p) all(grepl("\\*", p)), NA))
}

test_that("the entry points that take only pointers are the .C table, with the header's counts", {
  routines <- header_routines()
  expect_true(all(c("boucle", "boucler", "bouclen", "bouclenp", "bouclep",
                    "multpps", "matmoins") %in% routines$name))
  expect_identical(routines$nargs[routines$name == "boucle"], 25L)
  dll <- getLoadedDLLs()[["quorvex"]]
  dotc <- getDLLRegisteredRoutines(dll)$.C
  registered <- vapply(dotc, function(r) r$numParameters, 1L)
  entry <- routines[routines$by_pointer, ]
  expect_setequal(names(registered), entry$name)
  expect_identical(registered[entry$name], stats::setNames(entry$nargs, entry$name))
  # .Call: only the whole-model (with and without missing cells) and the
  # per-component cross-validations that tell an R function their
  # progress, and R's check for a stop.
  expect_setequal(names(getDLLRegisteredRoutines(dll)$.Call),
                  c("bouclew_progress", "bouclem_progress", "bouclef_progress", "host_check"))
})

test_that("the entry points are found by their names, the kernels not at all", {
  routines <- header_routines()
  for (name in routines$name[routines$by_pointer])
    expect_true(is.loaded(name, PACKAGE = "quorvex"), label = paste(name, "is loaded"))
  dll <- getLoadedDLLs()[["quorvex"]]
  expect_false(dll[["dynamicLookup"]])
  expect_identical(getNativeSymbolInfo("boucle", PACKAGE = "quorvex")$numParameters, 25L)
  # A kernel takes its sizes by value, which .C() cannot pass: R refuses to
  # find it instead of letting it read a pointer as a size.
  for (name in routines$name[!routines$by_pointer])
    expect_false(is.loaded(name, PACKAGE = "quorvex"), label = paste(name, "is hidden from .C"))
  expect_error(.C("colSums", as.double(1:6), 3.0, 2L, double(2), PACKAGE = "quorvex"),
               "colSums")
})

test_that("a .C call with a wrong count or type of arguments stops in R", {
  d <- linnerud_xy()
  n <- nrow(d$X); p <- ncol(d$X); q <- ncol(d$Y)
  args <- list(X = d$X, Y = d$Y, u = d$Y[, 1], wold = rep(1, p), n = n, p = p, q = q,
               w = double(p), dw = double(p), c = double(q), t = double(n))
  call_boucler <- function(a) do.call(.C, c(list("boucler"), a, list(PACKAGE = "quorvex")))
  expect_identical(call_boucler(args)$w, raw_boucler(d$X, d$Y)$w)
  expect_error(call_boucler(args[-11]), "expecting 11 for 'boucler'")
  expect_error(call_boucler(c(args, list(extra = 1))), "expecting 11 for 'boucler'")
  # A size given as a double, or data given as integers, would be misread.
  expect_error(call_boucler(utils::modifyList(args, list(n = as.double(n)))),
               "argument 5")
  int_X <- args
  int_X$X <- matrix(1:(n * p), n, p)
  expect_error(call_boucler(int_X), "argument 1")
})

test_that("another package's C code reaches every routine through R_GetCCallable", {
  skip_on_cran()
  include <- system.file("include", package = "quorvex")
  dir <- tempfile("linking")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  owd <- setwd(dir)
  on.exit(setwd(owd), add = TRUE, after = FALSE)
  writeLines(c(
    "#include <R_ext/Rdynload.h>",
    "#include <quorvex.h>",
    "extern \"C\" void fetch(char** names, int* count) {",
    "  for (int i = 0; i < *count; ++i) R_GetCCallable(\"quorvex\", names[i]);",
    "}",
    "extern \"C\" void call_boucler(double* X, double* Y, double* u, double* wold, int* n,",
    "                               int* p, int* q, double* w, double* dw, double* c, double* t) {",
    "  auto f = reinterpret_cast<decltype(&boucler)>(R_GetCCallable(\"quorvex\", \"boucler\"));",
    "  f(X, Y, u, wold, n, p, q, w, dw, c, t);",
    "}"), "linking.cpp")
  lib <- paste0("linking", .Platform$dynlib.ext)
  out <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "-o", lib, "linking.cpp"),
                 env = paste0("PKG_CPPFLAGS=", shQuote(paste0("-I", include))),
                 stdout = TRUE, stderr = TRUE)
  expect_true(file.exists(lib), label = paste(c("R CMD SHLIB built the library:", out),
                                              collapse = "\n"))
  lib <- normalizePath(lib)
  dyn.load(lib)
  on.exit(dyn.unload(lib), add = TRUE, after = FALSE)
  names <- header_routines()$name
  expect_silent(.C("fetch", names, length(names), PACKAGE = "linking"))
  expect_error(.C("fetch", "nonesuch", 1L, PACKAGE = "linking"), "nonesuch")
  d <- linnerud_xy(scale = TRUE)
  n <- nrow(d$X); p <- ncol(d$X); q <- ncol(d$Y)
  through_callable <- .C("call_boucler", X = d$X, Y = d$Y, u = d$Y[, 1], wold = rep(1, p),
                         n = n, p = p, q = q, w = double(p), dw = double(p), c = double(q),
                         t = double(n), PACKAGE = "linking")
  expect_identical(through_callable, raw_boucler(d$X, d$Y))
})

test_that("the numbers R reads from the library are the header's", {
  file <- system.file("include", "quorvex.h", package = "quorvex")
  lines <- grep("^#define QUORVEX_[A-Z_]+ ", readLines(file), value = TRUE)
  value <- function(name) {
    line <- grep(paste0("^#define ", name, " "), lines, value = TRUE)
    expect_length(line, 1L)
    as.integer(gsub("[()]", "", sub("^#define \\S+\\s+(\\S+).*$", "\\1", line)))
  }
  expect_identical(quorvex:::pass_limit, value("QUORVEX_PASS_LIMIT"))
  expect_identical(quorvex:::status_hit_limit, value("QUORVEX_HIT_PASS_LIMIT"))
  expect_identical(quorvex:::status_degenerate, value("QUORVEX_DEGENERATE"))
  expect_identical(quorvex:::status_exhausted, value("QUORVEX_EXHAUSTED"))
  expect_identical(quorvex:::no_memory, value("QUORVEX_NO_MEMORY"))
})
