# Results as data: the tables of as.data.frame() hold the fit's own numbers
# (the same bits, only laid out), and scores() / loadings() give the fit's
# matrices as pls's accessors give them, with or without pls.

# A long column back as the rows x columns matrix it was laid out from.
as_wide <- function(v, n) matrix(v, nrow = n)

table_fits <- function() {
  L <- linnerud_frame()
  rownames(L) <- sprintf("man%02d", 1:20)
  holed <- L
  holed$Jumps[4] <- NA
  cls <- factor(ifelse(L$Pulse > 55, "high", "low"))
  list(whole = pls2(L[, 1:3], L[, 4:6], ncomp = 3, scale = TRUE),
       kfold = pls2(L[, 1:3], L[, 4:6], ncomp = 2, validation = "CV", segments = 5,
                    cv_prep = "fold"),
       none = pls2(as.matrix(unname(L[, 1:3])), as.matrix(L[, 4:6]), ncomp = 2,
                   validation = "none"),
       omitted = pls2(cbind(Weight, Pulse) ~ ., holed, ncomp = 2),
       cells = pls2(holed[, 1:3], L[, 4:6], ncomp = 2, missing = "nipals"),
       classifier = pls2(L[, 1:3], cls, ncomp = 2))
}

test_that("the rows table lays out the fit's observed, fitted and cross-validated values", {
  for (tag in names(fits <- table_fits())) {
    fit <- fits[[tag]]
    n <- nrow(fit$T)
    q <- nrow(fit$C)
    for (k in unique(c(0L, 1L, fit$ncomp))) {
      d <- as.data.frame(fit, ncomp = k)
      label <- sprintf("%s, ncomp = %d", tag, k)
      expect_identical(names(d)[1:7], c("row", "response", "observed", "fitted", "residual",
                                        "cv_fitted", "ncomp"), label = label)
      expect_identical(nrow(d), n * q, label = label)
      expect_identical(d$row, rep(rownames(fit$T) %||% seq_len(n), times = q), label = label)
      expect_identical(levels(d$response), rownames(fit$C), label = label)
      expect_identical(as.character(d$response), rep(rownames(fit$C), each = n), label = label)
      # The long columns are the fit's matrices column after column.
      expect_identical(as_wide(d$fitted, n), unname(predict(fit, ncomp = k)[rownames(fit$T) %||%
                                                                              seq_len(n), ]),
                       label = label)
      expect_identical(as_wide(d$residual, n), unname(quorvex:::fit_data(fit)$Y -
                                                        fitted(fit, ncomp = k)[rownames(fit$T) %||%
                                                                                 seq_len(n), ]),
                       label = label)
      expect_identical(d$observed, c(unname(quorvex:::fit_data(fit)$Y)), label = label)
      cv <- if (k > 0 && !is.null(fit$cvpred)) c(unname(fit$cvpred[, , k])) else rep(NA_real_, n * q)
      expect_identical(d$cv_fitted, cv, label = label)
      expect_true(all(d$ncomp == k), label = label)
      if (tag == "classifier") {
        expect_identical(d$class, rep(unname(fit$classes), times = q))
        expect_identical(d$fitted_class[1:n], unname(predict(fit, ncomp = k, type = "class")))
        want <- if (k > 0) fit$cv_classes[[k]] else factor(rep(NA, n), levels(fit$classes))
        expect_identical(d$cv_class[1:n], want)
      }
    }
  }
  # Under the whole-model scheme, fitted and cross-validated values differ.
  d <- as.data.frame(table_fits()$whole, ncomp = 2)
  expect_false(anyNA(d$cv_fitted))
  expect_gt(sum((d$observed - d$cv_fitted)^2), sum(d$residual^2))
})

test_that("the scores, variables and coefficients tables hold the fit's matrices", {
  for (tag in names(fits <- table_fits())) {
    fit <- fits[[tag]]
    A <- fit$ncomp
    h <- seq_len(A)
    s <- as.data.frame(fit, what = "scores")
    expect_identical(names(s), c("row", colnames(fit$T)), label = tag)
    expect_identical(unname(as.matrix(s[-1L])), unname(fit$T), label = tag)
    expect_identical(s$row, rownames(fit$T) %||% seq_len(nrow(fit$T)), label = tag)
    expect_identical(ncol(as.data.frame(fit, what = "scores", ncomp = 1)), 2L, label = tag)

    v <- as.data.frame(fit, what = "variables")
    expect_identical(names(v), c("block", "variable", "component", "weight", "loading", "vip"))
    x <- v[v$block == "X", ]
    y <- v[v$block == "Y", ]
    p <- nrow(fit$W)
    expect_identical(x$variable, rep(rownames(fit$W), times = A), label = tag)
    expect_identical(x$component, rep(h, each = p), label = tag)
    expect_identical(as_wide(x$weight, p), unname(fit$W), label = tag)
    expect_identical(as_wide(x$loading, p), unname(fit$P), label = tag)
    expect_identical(as_wide(x$vip, p), unname(sapply(h, function(a) vip(fit, ncomp = a))),
                     label = tag)
    expect_identical(as_wide(y$loading, nrow(fit$C)), unname(fit$C), label = tag)
    expect_true(all(is.na(y$weight) & is.na(y$vip)), label = tag)

    for (k in c(0L, A)) {
      co <- as.data.frame(fit, what = "coefficients", ncomp = k)
      B <- coef(fit, ncomp = k)
      expect_identical(names(co), c("term", "response", "estimate", "ncomp"))
      expect_identical(as_wide(co$estimate, nrow(B)), unname(B), label = tag)
      expect_identical(levels(co$term), rownames(B), label = tag)
      expect_identical(as.character(co$response), rep(colnames(B), each = nrow(B)), label = tag)
    }
  }
})

test_that("the summary's and the diagnostics' tables keep every figure and limit", {
  fits <- table_fits()
  for (tag in names(fits)) {
    fit <- fits[[tag]]
    s <- summary(fit)
    d <- as.data.frame(s)
    tab <- s$components
    expect_identical(d$component, seq_len(fit$ncomp), label = tag)
    expect_identical(unname(as.matrix(d[colnames(tab)])), unname(tab), label = tag)
    expect_identical(d$selected, seq_len(fit$ncomp) == s$selected, label = tag)
    rmsecv <- grep("^RMSECV ", names(d), value = TRUE)
    if (is.null(fit$RMSECV)) {
      expect_length(rmsecv, 0)
    } else {
      expect_identical(rmsecv, paste("RMSECV", rownames(fit$RMSECV)), label = tag)
      expect_identical(unname(t(as.matrix(d[rmsecv]))), unname(fit$RMSECV[, -1L]), label = tag)
    }

    # An unnamed fit takes newdata's columns by position.
    new_rows <- linnerud_frame()[c(2, 5), if (tag == "none") 1:3 else 1:6]
    for (nd in list(NULL, new_rows)) {
      diag <- diagnostics(fit, ncomp = 2, newdata = nd)
      dd <- as.data.frame(diag)
      expect_identical(names(dd), c("row", "T2", "T2.limit", "SPE", "SPE.limit", "DModX",
                                    "DModX.limit", "outlier"))
      for (col in c("T2", "SPE", "DModX", "outlier")) expect_identical(dd[[col]], diag[[col]])
      for (lim in c("T2.limit", "SPE.limit", "DModX.limit"))
        expect_identical(dd[[lim]], rep(attr(diag, lim), nrow(diag)), label = paste(tag, lim))
      expect_identical(dd$row, row.names(diag), label = tag)
      expect_identical(attr(dd, "row.names"), seq_len(nrow(dd)))
    }
  }
  # A subset of the diagnostics keeps its class; the limits it lost are NA.
  sub <- diagnostics(fits$whole)[1:3, ]
  expect_s3_class(sub, "quorvex_diagnostics")
  expect_identical(nrow(as.data.frame(sub)), 3L)
  # What a CSV file holds reads back as the table.
  path <- withr::local_tempfile(fileext = ".csv")
  d <- as.data.frame(fits$whole, ncomp = 2)
  utils::write.csv(d, path, row.names = FALSE)
  back <- utils::read.csv(path, stringsAsFactors = FALSE)
  expect_identical(names(back), names(d))
  expect_equal(back$fitted, d$fitted, tolerance = 1e-14)
})

test_that("as.data.frame refuses what it does not take, naming it", {
  fit <- table_fits()$whole
  expect_error_cases(list(
    list(quote(as.data.frame(fit, what = "loadings")),
         "^what must be one of \"rows\", \"scores\", \"variables\", \"coefficients\"; got \"loadings\"$"),
    list(quote(as.data.frame(fit, ncomp = 4)),
         "^ncomp must be a whole number between 0 and 3, the number of components of the fit; got 4$"),
    list(quote(as.data.frame(fit, what = "scores", ncomp = 0)),
         "^ncomp must be a whole number between 1 and 3.*got 0"),
    list(quote(as.data.frame(fit, row.names = letters[1:20])), "^row.names is not taken"),
    list(quote(as.data.frame(fit, comps = 2)), "^as.data.frame does not take 'comps'$"),
    list(quote(as.data.frame(summary(fit), digits = 2)), "^as.data.frame does not take 'digits'$"),
    list(quote(fit_matrix(fit, "weights")),
         "^which must be one of \"scores\", \"loadings\", \"loading.weights\", \"Yscores\", \"Yloadings\"; got \"weights\"$"),
    list(quote(fit_matrix(unclass(fit))), "^fit must be a fit from pls2\\(\\), not list$"),
    list(quote(fit_matrix(fit, ncomp = 0)), "^ncomp must be a whole number between 1 and 3")))
})

test_that("fit_matrix gives the fit's matrices in pls's classes", {
  fit <- table_fits()$whole
  cases <- list(list("scores", fit$T, "scores", TRUE), list("loadings", fit$P, "loadings", TRUE),
                list("loading.weights", fit$W, "loadings", FALSE),
                list("Yscores", fit$U, "scores", FALSE), list("Yloadings", fit$C, "loadings", FALSE))
  explvar <- 100 * summary(fit)$components[, "R2X"]
  for (case in cases) {
    m <- fit_matrix(fit, case[[1]])
    expect_identical(class(m), case[[3]], label = case[[1]])
    expect_identical(unclass(m)[, ], case[[2]], label = case[[1]])
    expect_identical(dimnames(m), dimnames(case[[2]]), label = case[[1]])
    if (case[[4]]) expect_equal(attr(m, "explvar"), explvar, tolerance = 1e-14)
    else expect_null(attr(m, "explvar"))
    two <- fit_matrix(fit, case[[1]], ncomp = 2)
    expect_identical(unclass(two)[, ], case[[2]][, 1:2], label = case[[1]])
  }
})

test_that("scores() and loadings() are methods for pls's generics", {
  skip_if_not_installed("pls")
  fit <- table_fits()$whole
  expect_identical(pls::scores(fit), fit_matrix(fit, "scores"))
  expect_identical(pls::loadings(fit), fit_matrix(fit, "loadings"))
  expect_identical(pls::scores(fit, ncomp = 1), fit_matrix(fit, "scores", ncomp = 1))
  # pls's own readers take them as they take pls's fits.
  expect_identical(pls::explvar(pls::scores(fit)), attr(fit_matrix(fit, "scores"), "explvar"))
  ref <- pls::plsr(as.matrix(linnerud_frame()[, 4:6]) ~ as.matrix(linnerud_frame()[, 1:3]),
                   ncomp = 2)
  expect_identical(class(pls::scores(fit)), class(pls::scores(ref)))
  expect_identical(class(pls::loadings(fit)), class(pls::loadings(ref)))
  expect_output(print(pls::loadings(fit)), "SS loadings")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(pls::scoreplot(pls::scores(fit), comps = 1:2))
  expect_error(pls::loadings(fit, comps = 1), "^loadings does not take 'comps'$")
})

test_that("without pls the package loads, fit_matrix works and stats::loadings is not masked", {
  skip_on_cran()
  # A library path holding every package this R sees except pls.
  here <- dirname(find.package("quorvex"))
  libs <- unique(c(here, setdiff(.libPaths(), .Library)))
  site <- withr::local_tempdir()
  for (lib in libs)
    for (pkg in setdiff(list.files(lib), c("pls", list.files(site))))
      file.symlink(file.path(lib, pkg), file.path(site, pkg))
  script <- withr::local_tempfile(fileext = ".R")
  writeLines(c(
    'stopifnot(!requireNamespace("pls", quietly = TRUE))',
    'library(quorvex)',
    'data(linnerud, package = "quorvex")',
    'fit <- pls2(linnerud[, 1:3], linnerud[, 4:6], ncomp = 2, progress = FALSE)',
    'stopifnot(identical(environment(loadings), asNamespace("stats")))',
    'stopifnot(identical(unclass(fit_matrix(fit, "loadings"))[, ], fit$P))',
    'stopifnot(nrow(as.data.frame(fit, what = "scores")) == 20L)',
    'cat("without pls: ok\\n")'), script)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                                  stdout = TRUE, stderr = TRUE,
                                  env = c(paste0("R_LIBS=", site), paste0("R_LIBS_SITE=", site),
                                          "R_LIBS_USER=/nonexistent")))
  expect_identical(utils::tail(out, 1), "without pls: ok", info = paste(out, collapse = "\n"))
})
