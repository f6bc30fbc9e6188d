# The jackknife of the coefficients against pls's jack.test() on the same
# segments, and its refusals.

test_that("jackknife standard errors, t and p values are jack.test()'s", {
  skip_if_not_installed("pls")
  suppressPackageStartupMessages(library(pls))
  env <- new.env()
  utils::data("gasoline", "oliveoil", package = "pls", envir = env)
  gas <- env$gasoline[1:50, ]
  set.seed(2)
  segs <- split(sample.int(50), rep(1:5, 10))
  cases <- list(
    list(X = unclass(gas$NIR), Y = cbind(octane = gas$octane), ncomp = 3, args = list(validation = "LOO")),
    list(X = unclass(gas$NIR), Y = cbind(octane = gas$octane), ncomp = 2,
         args = list(validation = "CV", segments = segs)),
    list(X = unclass(env$oliveoil$chemical), Y = unclass(env$oliveoil$sensory), ncomp = 2,
         args = list(validation = "LOO")))
  for (case in cases) {
    fit <- do.call(pls2, c(list(case$X, case$Y, ncomp = case$ncomp + 1, threads = 2), case$args))
    jk <- jackknife(fit, ncomp = case$ncomp, threads = 2)
    df <- data.frame(row.names = seq_len(nrow(case$X)))
    df$X <- case$X
    df$Y <- case$Y
    ref <- do.call(plsr, c(list(Y ~ X, data = df, ncomp = case$ncomp + 1, jackknife = TRUE,
                                method = "oscorespls"), case$args))
    jt <- jack.test(ref, ncomp = case$ncomp)
    info <- paste(case$args$validation, ncol(case$Y))
    expect_equal(unname(jk$coefficients), unname(matrix(jt$coefficients, ncol = ncol(case$Y))),
                 tolerance = 1e-6, info = info)
    expect_equal(unname(jk$sd), unname(matrix(jt$sd, ncol = ncol(case$Y))), tolerance = 1e-6,
                 info = info)
    expect_equal(unname(jk$t), unname(matrix(jt$tvalues, ncol = ncol(case$Y))), tolerance = 1e-6,
                 info = info)
    expect_equal(unname(jk$p.value), unname(matrix(jt$pvalues, ncol = ncol(case$Y))),
                 tolerance = 1e-6, info = info)
    expect_identical(jk$df, as.integer(jt$df))
  }
  out <- capture.output(print(jk))
  expect_match(out[1], "^Jackknife of the coefficients with 2 components, from 16 left-out models")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(jk, response = 2), jk)
  expect_identical(plot(jk, response = colnames(jk$coefficients)[2]), jk)
})

test_that("the jackknife plot takes a response by name and spectra on the wavelength axis", {
  skip_if_not_installed("pls")
  gasoline <- bundled_frame("gasoline", "pls")
  fit <- pls2(octane ~ NIR, data = gasoline[1:40, ], ncomp = 3, validation = "CV",
              segments = 8, segment.type = "consecutive")
  jk <- jackknife(fit, ncomp = 2)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  drawn <- plot(fit, type = "coefficients", ncomp = 2)
  plot(jk, response = "octane")
  # The same axis as the coefficient plot's: 900 to 1700 nm, not 1 to 401.
  expect_identical(drawn$x, seq(900, 1700, by = 2))
  expect_true(graphics::par("usr")[1] > 800 && graphics::par("usr")[2] < 1800)
  expect_error(plot(jk, response = "fat"), "response \"fat\" is not a response of the fit \\('octane'\\)")
  expect_error(plot(jk, colour = 2), "the jackknife's plot does not take 'colour'; it takes the graphical parameters main")
})

test_that("jackknife refuses fits and arguments it cannot use", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2)
  none <- pls2(L[, 1:3], L[, 4:6], ncomp = 2, validation = "none")
  jk <- jackknife(fit, ncomp = 1)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  cases <- list(
    list(quote(jackknife(none)), "jackknife needs the segments of a cross-validated fit"),
    list(quote(jackknife(fit, ncomp = 3)), "ncomp must be a whole number between 1 and 2.*got 3"),
    list(quote(jackknife(fit, ncomp = 0)), "between 1 and 2.*got 0"),
    list(quote(jackknife(unclass(fit))), "fit must be a fit from pls2"),
    list(quote(plot(jk, response = 4)), "response must be a response.s name .* or a whole number between 1 and 3; got 4"),
    list(quote(print(jk, digits = 2.5)), "digits must be a single whole number"))
  expect_error_cases(cases)
})

test_that("with X scaled, the left-out coefficients are pls's brought back to X's units segment by segment", {
  skip_if_not_installed("pls")
  suppressPackageStartupMessages(library(pls))
  env <- new.env()
  utils::data("oliveoil", package = "pls", envir = env)
  X <- unclass(env$oliveoil$chemical)
  Y <- unclass(env$oliveoil$sensory)
  k <- nrow(X)
  fit <- pls2(X, Y, ncomp = 3, scale = "X", threads = 2, progress = FALSE)
  jk <- jackknife(fit, ncomp = 2, threads = 2)
  df <- data.frame(row.names = seq_len(k))
  df$X <- X
  df$Y <- Y
  ref <- plsr(Y ~ X, data = df, ncomp = 3, jackknife = TRUE, validation = "LOO", scale = TRUE,
              method = "oscorespls")
  jt <- jack.test(ref, ncomp = 2)
  # pls keeps each left-out model's coefficients on the scale of its own
  # remaining rows; jackknife() divides them by those standard deviations.
  for (s in seq_len(k)) {
    own <- apply(X[-s, ], 2, stats::sd)
    expect_equal(unname(jk$left_out[, , s] * own), unname(ref$validation$coefficients[, , 2, s]),
                 tolerance = 1e-6, info = s)
  }
  all_rows <- apply(X, 2, stats::sd)
  expect_equal(unname(jk$coefficients * all_rows), unname(matrix(jt$coefficients, ncol(X))),
               tolerance = 1e-6)
  # jack.test()'s t is its coefficients over the spread of the scaled
  # left-out ones; jackknife()'s is the same in X's units, and differs.
  scaled <- vapply(seq_len(k), function(s) c(jk$left_out[, , s] * apply(X[-s, ], 2, stats::sd)),
                   numeric(length(jk$t)))
  spread <- sqrt((k - 1) * rowMeans((scaled - rowMeans(scaled))^2))
  expect_equal(c(jk$coefficients * all_rows) / spread, c(jt$tvalues), tolerance = 1e-6)
  expect_gt(max(abs(log(abs(c(jk$t) / c(jt$tvalues))))), 0.1)
  # Scaling a single response as well multiplies every coefficient and its
  # spread alike (several responses scaled weigh differently in the fit).
  one <- lapply(c("X", "both"), function(scale)
    jackknife(pls2(X, Y[, 1], ncomp = 3, scale = scale, threads = 2, progress = FALSE),
              ncomp = 2, threads = 2))
  expect_equal(one[[2]]$t, one[[1]]$t, tolerance = 1e-6)
  expect_equal(one[[2]]$p.value, one[[1]]$p.value, tolerance = 1e-6)
})
