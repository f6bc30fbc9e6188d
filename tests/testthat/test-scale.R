# scale =: what is scaled ("none", "X", "Y", "both"; TRUE and FALSE as
# before), pls's own choice ("X") against pls, and the cross-validated
# numbers in Y's units whichever is scaled.

scale_data <- function(n = 25, p = 6, seed = 21) {
  set.seed(seed)
  S <- matrix(rnorm(n * 2), n)
  X <- S %*% matrix(rnorm(2 * p), 2) + matrix(rnorm(n * p, sd = 0.4), n)
  X <- sweep(X, 2, c(1, 10, 0.1, 3, 50, 0.5)[seq_len(p)], "*")
  # Responses of very different sizes, so that scaling Y changes the fit.
  Y <- sweep(S %*% matrix(rnorm(2 * 3), 2) + matrix(rnorm(n * 3, sd = 0.5), n), 2,
             c(1, 100, 0.01), "*")
  colnames(Y) <- c("small", "large", "tiny")
  list(X = X, Y = Y)
}

test_that("scale takes TRUE, FALSE, \"none\", \"X\", \"Y\", \"both\" and \"pareto\", and nothing else", {
  d <- scale_data()
  for (bad in list("x", "XY", NA, NA_character_, c(TRUE, FALSE), 1, c("X", "Y"), NULL))
    expect_error(pls2(d$X, d$Y, ncomp = 2, scale = bad),
                 "scale must be TRUE \\(the same as \"both\"\\), FALSE \\(\"none\"\\), \"X\" \\(X alone, as pls's scale = TRUE\\), \"Y\", \"both\" or \"pareto\" \\(X by the square root of its standard deviations\\); got",
                 info = paste(deparse(bad), collapse = ""))
  expect_error(pls2(d$X, d$Y, ncomp = 2, scale = "x"), "got \"x\"")
  expect_error(pls2_loo(d$X, d$Y, ncomp = 2, scale = 2), "scale must be .*; got 2")
  # TRUE is "both" and FALSE is "none", to the bit.
  same <- function(a, b, info) for (m in fit_numbers) expect_identical(a[[m]], b[[m]], info = paste(info, m))
  same(pls2(d$X, d$Y, ncomp = 2, scale = TRUE, threads = 1),
       pls2(d$X, d$Y, ncomp = 2, scale = "both", threads = 1), "TRUE")
  same(pls2(d$X, d$Y, ncomp = 2, scale = FALSE, threads = 1),
       pls2(d$X, d$Y, ncomp = 2, scale = "none", threads = 1), "FALSE")
  # A constant Y column is no obstacle when only X is scaled; it is when Y is.
  flat <- d$Y
  flat[, 2] <- 5
  expect_error(pls2(d$X, flat, ncomp = 2, scale = "Y"),
               "scale = \"Y\" but Y column 2 \\('large'\\) has zero variance")
  expect_error(pls2(d$X, flat, ncomp = 2, scale = "X"), "Y column 2 \\('large'\\) is all zero after centring")
})

test_that("each choice scales what it names and says so", {
  d <- scale_data()
  sds <- function(m) unname(apply(m, 2, stats::sd))
  cases <- list(none = c(FALSE, FALSE), X = c(TRUE, FALSE), Y = c(FALSE, TRUE), both = c(TRUE, TRUE))
  header <- c(none = "X and Y centred, not scaled",
              X = "X and Y centred, only X scaled\\)",
              Y = "X and Y centred, only Y scaled\\)",
              both = "X and Y centred and scaled")
  for (how in names(cases)) {
    fit <- pls2(d$X, d$Y, ncomp = 2, scale = how)
    sx <- cases[[how]][1]
    sy <- cases[[how]][2]
    expect_identical(fit$preparation, c(center = TRUE, scaleX = sx, scaleY = sy), info = how)
    expect_equal(unname(fit$scale$X), if (sx) sds(d$X) else rep(1, 6), info = how)
    expect_equal(unname(fit$scale$Y), if (sy) sds(d$Y) else rep(1, 3), info = how)
    expect_match(capture.output(print(fit))[1], header[[how]], info = how)
    expect_match(capture.output(print(summary(fit)))[1], header[[how]], info = how)
    # The cross-validation line says which were scaled where.
    cv <- grep("^Cross-validated", capture.output(print(fit)), value = TRUE)
    expect_identical(grepl("X scaled on the remaining rows", cv), sx, info = how)
    expect_identical(grepl("Y scaled by its standard deviation over all rows", cv), sy, info = how)
    once <- grep("^Cross-validated", capture.output(print(update(fit, cv_prep = "once"))), value = TRUE)
    expect_match(once, c(none = "\\(X and Y centred once on all rows\\)",
                         X = "\\(X and Y centred, X scaled once on all rows\\)",
                         Y = "\\(X and Y centred, Y scaled once on all rows\\)",
                         both = "\\(X and Y centred and scaled once on all rows\\)")[[how]], info = how)
    # The methods take the fit back to Y's units.
    expect_equal(fitted(fit, ncomp = 2) + residuals(fit, ncomp = 2), d$Y, info = how,
                 ignore_attr = TRUE)
  }
  uncentred <- pls2(d$X, d$Y, ncomp = 2, center = FALSE, scale = "X")
  expect_match(capture.output(print(uncentred))[1], "\\(X scaled, not centred\\)")
})

# The fit with Y scaled equals the fit of Y divided by its standard
# deviations beforehand, its cross-validated predictions multiplied back:
# each scheme returns them in Y's units whatever is scaled.
test_that("scaling Y is the fit of Y divided by its standard deviations, in every scheme", {
  d <- scale_data()
  s <- apply(d$Y, 2, stats::sd)
  Ys <- sweep(d$Y, 2, s, "/")
  for (how in c("Y", "both")) {
    pre <- if (how == "Y") "none" else "X"
    for (prep in c("model", "fold", "once")) {
      info <- paste(how, prep)
      fit <- pls2(d$X, d$Y, ncomp = 3, scale = how, cv_prep = prep)
      ref <- pls2(d$X, Ys, ncomp = 3, scale = pre, cv_prep = prep)
      expect_equal(fit$Q2, ref$Q2, tolerance = 1e-8, info = info)
      expect_equal(fit$W, ref$W, tolerance = 1e-8, info = info)
      if (prep == "model") {
        expect_equal(fit$cvpred, sweep(ref$cvpred, 2, s, "*"), tolerance = 1e-8, info = info)
        expect_equal(fit$RMSECV, sweep(ref$RMSECV, 1, s, "*"), tolerance = 1e-8, info = info)
      }
    }
  }
  # With Y unscaled the large response dominates the components; scaled,
  # it does not: the choice matters on these data.
  expect_gt(max(abs(pls2(d$X, d$Y, ncomp = 2, scale = "X")$W -
                    pls2(d$X, d$Y, ncomp = 2, scale = "both")$W)), 0.1)
})

test_that("missing cells honour scale = \"X\": Y only centred, X scaled on each model's rows", {
  d <- scale_data(n = 30)
  X <- with_holes(d$X, 0.08, seed = 3)
  Y <- with_holes(d$Y, 0.05, seed = 4)
  fit <- pls2(X, Y, ncomp = 2, scale = "X", missing = "nipals", progress = FALSE)
  expect_identical(unname(fit$scale$Y), rep(1, 3))
  expect_equal(unname(fit$scale$X), unname(apply(X, 2, stats::sd, na.rm = TRUE)))
  # The same rows with Y divided by a constant beforehand: "X" leaves Y's
  # scale to the data, so the predictions divide by that constant too.
  half <- pls2(X, Y / 2, ncomp = 2, scale = "X", missing = "nipals", progress = FALSE)
  expect_equal(half$cvpred, fit$cvpred / 2, tolerance = 1e-8)
  fold <- withr::with_seed(2, pls2(X, Y, ncomp = 2, scale = "X", missing = "nipals",
                                   cv_prep = "fold", validation = "CV", segments = 5,
                                   progress = FALSE))
  expect_identical(unname(fold$scale$Y), rep(1, 3))
  expect_true(all(is.finite(fold$Q2)))
})

test_that("scale = \"X\" gives pls's plsr(..., scale = TRUE) cross-validation", {
  skip_if_not_installed("pls")
  suppressPackageStartupMessages(library(pls))
  env <- new.env()
  utils::data(list = "oliveoil", package = "pls", envir = env)
  olive <- list(X = unclass(env$oliveoil$chemical), Y = unclass(env$oliveoil$sensory), ncomp = 4)
  small <- scale_data()
  small$ncomp <- 3
  for (case in list(list(name = "small", d = small), list(name = "oliveoil", d = olive))) {
    d <- case$d
    n <- nrow(d$X)
    df <- data.frame(row.names = seq_len(n))
    df$X <- d$X
    df$Y <- d$Y
    for (validation in c("LOO", "CV")) {
      info <- paste(case$name, validation)
      args <- if (validation == "CV") list(validation = "CV", segments = 5) else list(validation = "LOO")
      # pls draws its random segments as pls2 does: the same seed, the same folds.
      fit <- withr::with_seed(8, do.call(pls2, c(list(d$X, d$Y, ncomp = d$ncomp, scale = "X"), args)))
      ref <- withr::with_seed(8, do.call(pls::plsr, c(list(Y ~ X, data = df, ncomp = d$ncomp,
                                                           scale = TRUE, method = "oscorespls"), args)))
      expect_equal(unname(fit$cvpred), unname(ref$validation$pred), tolerance = 1e-6, info = info)
      rmsep <- matrix(pls::RMSEP(ref, "CV")$val, nrow = ncol(d$Y))
      # With 0 components pls takes the leave-one-out mean whatever the
      # segments; pls2 the mean of each segment's remaining rows.
      shown <- if (validation == "LOO") seq_len(ncol(rmsep)) else -1L
      expect_equal(unname(fit$RMSECV)[, shown], rmsep[, shown], tolerance = 1e-6, info = info)
      # pls's coefficients are those of the scaled X; pls2's of X as given.
      expect_equal(unname(coef(fit, ncomp = d$ncomp)[-1, , drop = FALSE] * fit$scale$X),
                   unname(matrix(coef(ref, ncomp = d$ncomp), ncol(d$X))), tolerance = 1e-6,
                   info = info)
      # scale = TRUE scales Y as well, which pls does not: not pls's numbers.
      both <- withr::with_seed(8, do.call(pls2, c(list(d$X, d$Y, ncomp = d$ncomp, scale = TRUE), args)))
      expect_false(isTRUE(all.equal(unname(both$cvpred), unname(ref$validation$pred),
                                    tolerance = 1e-3)), info = info)
    }
  }
})

test_that("a column constant on a segment's remaining rows takes factor 0 there, with no warning", {
  # Row 1 alone moves column 1: the fit without it sees a constant column,
  # whose variance comes out of the sums as rounding below zero.
  set.seed(5)
  X <- cbind(c(1, rep(0.3, 7)), matrix(rnorm(24), 8))
  Y <- X[, 2:3] + matrix(rnorm(16, sd = 0.3), 8)
  P <- quorvex:::prepare_columns(X, "X", TRUE, TRUE)$data
  segs <- as.list(1:8)
  literal <- vapply(segs, function(r) 1 / apply(P[-r, ], 2, stats::sd), numeric(4))
  # Over all rows (complete data) and over the cells present (a mask,
  # though every cell is).
  for (present in list(TRUE, !is.na(P))) {
    expect_no_warning(fac <- quorvex:::fold_scale_factors(P, segs, present))
    expect_identical(fac[1, 1], 0)
    expect_true(all(is.finite(fac)))
    expect_equal(fac[-1], literal[-1], tolerance = 1e-10)
  }
  holes <- X
  holes[5, 3] <- NA
  for (args in list(list(), list(cv_prep = "fold"), list(validation = "CV", segments = 4),
                    list(X = holes, missing = "nipals"))) {
    call <- utils::modifyList(list(X = X, Y = Y, ncomp = 2, scale = "X", threads = 1,
                                   progress = FALSE), args)
    expect_no_warning(fit <- withr::with_seed(1, do.call(pls2, call)))
    expect_true(all(is.finite(fit$Q2)), info = deparse(args))
  }
})
