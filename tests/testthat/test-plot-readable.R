# The views stay readable on awkward fits: Q2 far below zero, rows past one
# outlier limit but not the joint one, long predictor names; and the
# printouts fit a screen.

png_device <- function(width = 800, height = 600, env = parent.frame()) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = width, height = height)
  withr::defer({ grDevices::dev.off(); unlink(file) }, envir = env)
}

collapsing_q2 <- function() {
  set.seed(11)
  n <- 21
  X <- matrix(stats::rnorm(n * 12), n)
  Y <- cbind(a = X[, 1] + stats::rnorm(n, sd = 0.5), b = stats::rnorm(n))
  pls2(X, Y, ncomp = 8, scale = TRUE, progress = FALSE, threads = 2)
}

test_that("Q2 bars below the floor are cut there and their values written", {
  fit <- collapsing_q2()
  png_device()
  q2 <- rbind(fit$Q2, Total = fit$Q2total)
  expect_true(min(q2) < -1)
  drawn <- plot(fit, type = "q2")
  expect_identical(drawn$ylim[1], -1)
  expect_identical(unname(drawn$cut), q2[q2 < -1])
  expect_match(drawn$sub, "bars below -1 are cut at -1")
  # The bars as they are, every one of them, in the result.
  expect_identical(drawn$bars, q2)
  # A floor of the caller's.
  low <- plot(fit, type = "q2", ylim = c(-3, 1))
  expect_identical(low$floor, -3)
  expect_identical(unname(low$cut), q2[q2 < -3])
  # Nothing below: nothing cut, no note.
  fine <- plot(pls2(matrix(stats::rnorm(60), 20), stats::rnorm(20), ncomp = 1, progress = FALSE),
               type = "q2")
  expect_null(fine$cut)
  expect_null(fine$sub)
})

test_that("the outlier view colours by what it draws: red past the joint limit, orange past one", {
  d <- planted_xy()
  fit <- pls2(d$X, d$Y, ncomp = 2, threads = 2, progress = FALSE)
  png_device()
  for (limits in c("conformal", "parametric")) {
    diag <- diagnostics(fit, ncomp = 2, limits = limits)
    drawn <- quorvex:::plot_outliers(diag)
    t2 <- attr(diag, "T2.limit")
    spe <- attr(diag, "SPE.limit")
    past_one <- diag$T2 > t2 | diag$SPE > spe
    expect_identical(drawn$col == "#B2182B", diag$outlier %in% TRUE, label = limits)
    expect_identical(drawn$col == "#E08214", past_one & !diag$outlier, label = limits)
    if (limits == "conformal") {
      joint <- attr(diag, "outlier.limit")
      expect_identical(drawn$joint, joint)
      expect_match(drawn$legend[1], sprintf("joint limit \\(solid, ratio %s\\)", format(joint, digits = 4)))
      # Red rows lie beyond the corner drawn.
      score <- pmax(diag$T2 / t2, diag$SPE / spe)
      expect_true(all(score[diag$outlier] > joint * (1 - 1e-12)))
    } else {
      # Parametric: flagged is beyond either line; none is orange.
      expect_identical(diag$outlier, past_one)
      expect_false(any(drawn$col == "#E08214"))
      expect_match(drawn$legend[1], "beyond the T2 or the SPE limit")
    }
  }
})

test_that("long predictor names are written whole, or shrunk, and abbreviated apart as a last resort", {
  set.seed(2)
  X <- matrix(stats::rnorm(21 * 6), 21)
  colnames(X) <- c("Odour.Intensity.before.shaking", "Aroma.quality.before.shaking",
                   "Fruity.before.shaking", "Flower.before.shaking", "Spice.before.shaking", "Acidity")
  fit <- pls2(X, X[, 1] + stats::rnorm(21), ncomp = 2, progress = FALSE)
  png_device(800, 600)
  drawn <- plot(fit, type = "vip")
  expect_identical(unname(drawn$names), colnames(X))
  # The margin is the caller's again.
  expect_equal(graphics::par("mar"), c(5.1, 4.1, 4.1, 2.1))
  png_device(250, 200)
  small <- plot(fit, type = "coefficients")
  expect_false(anyDuplicated(small$names) > 0)
  expect_true(all(nchar(small$names) <= nchar(colnames(X))))
})

test_that("print() of many diagnostics shows the flagged rows and a head, and all with n = Inf", {
  set.seed(9)
  X <- matrix(stats::rnorm(150 * 5), 150)
  X[7, ] <- X[7, ] * 8
  fit <- pls2(X, X[, 1] + stats::rnorm(150), ncomp = 2, progress = FALSE, threads = 2)
  d <- diagnostics(fit)
  out <- capture.output(print(d))
  expect_lt(length(out), 50L)
  expect_true(any(grepl("^Flagged rows", out)))
  expect_match(out[length(out)], sprintf("^\\.\\.\\. and %d more rows: print\\(x, n = Inf\\)", 140))
  flagged <- which(d$outlier)
  expect_true(all(vapply(as.character(utils::head(flagged, 10)), function(r)
    any(startsWith(out, paste0(r, " "))), NA)))
  expect_match(paste(out, collapse = " "), "A row is flagged when max\\(T2 / T2 limit, SPE / SPE limit\\)")
  all <- capture.output(print(d, n = Inf))
  expect_gt(length(all), 150L)
  expect_error(print(d, n = -1), "n must be a single number of rows")
})

test_that("print(fit) leaves what Q2 measures to summary()", {
  fit <- collapsing_q2()
  shown <- capture.output(print(fit))
  expect_false(any(grepl("PRESS(h)", shown, fixed = TRUE)))
  expect_true(any(grepl("what Q2 measures", shown, fixed = TRUE)))
  expect_true(any(grepl("PRESS(h)", capture.output(print(summary(fit))), fixed = TRUE)))
})
