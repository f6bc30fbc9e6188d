# The preparation of each left-out fit on its own rows (cv_prep = "fold"):
# component 1's PRESS is that of pls's leave-one-out, which centres (and
# scales) every training fold anew; "once" keeps the bits of boucle.

pls_data <- function(name) {
  env <- new.env()
  utils::data(list = name, package = "pls", envir = env)
  d <- env[[name]]
  switch(name,
         oliveoil = list(X = unclass(d$chemical), Y = unclass(d$sensory)),
         yarn = list(X = unclass(d$NIR), Y = cbind(density = d$density)),
         gasoline = list(X = unclass(d$NIR), Y = cbind(octane = d$octane)))
}

# pls's one-component leave-one-out PRESS; with scale = TRUE pls rescales X
# in every fold, and Y is divided by its full-data standard deviations first
# so that its PRESS is on the scale of pls2's.
pls_press1 <- function(X, Y, scale) {
  Y <- as.matrix(Y)
  if (scale) Y <- sweep(Y, 2, apply(Y, 2, stats::sd), "/")
  d <- data.frame(n = seq_len(nrow(X)))
  d$X <- unname(X)
  d$Y <- unname(Y)
  m <- pls::plsr(Y ~ X, data = d, ncomp = 1, validation = "LOO", scale = scale,
                 method = "oscorespls")
  as.vector(m$validation$PRESS[, 1])
}

test_that("component 1's fold PRESS equals pls's leave-one-out PRESS", {
  skip_if_not_installed("pls")
  set.seed(3)
  random <- list(X = matrix(rnorm(30 * 8), 30), Y = matrix(rnorm(30 * 2), 30))
  sets <- list(oliveoil = pls_data("oliveoil"), yarn = pls_data("yarn"),
               gasoline = pls_data("gasoline"), random = random)
  for (name in names(sets)) {
    d <- sets[[name]]
    for (scale in c(FALSE, TRUE)) {
      fit <- pls2(d$X, d$Y, ncomp = 1, scale = scale, threads = 2)
      expect_equal(as.vector(fit$PRESS[, 1]), pls_press1(d$X, d$Y, scale), tolerance = 1e-7,
                   label = sprintf("%s, scale = %s", name, scale))
    }
  }
})

test_that("cv_prep = \"once\" is boucle's bits and fold differs from it", {
  d <- linnerud_xy(scale = TRUE)
  L <- linnerud_frame()
  once <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, scale = TRUE, cv_prep = "once", threads = 3)
  raw <- raw_boucle(unname(d$X), unname(d$Y), 3)
  expect_identical(as.vector(once$PRESS), raw$PRESS)
  fold <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, scale = TRUE, cv_prep = "fold")
  expect_identical(fold$W, once$W)
  expect_false(isTRUE(all.equal(fold$PRESS, once$PRESS)))
  expect_identical(c(once$cv_prep, fold$cv_prep), c("once", "fold"))
})

test_that("fold results are the same bits on 1, 3 and 16 threads", {
  d <- random_xy(n = 61, p = 9, q = 3, seed = 5)
  for (scale in c(FALSE, TRUE)) {
    one <- pls2(d$X, d$Y, ncomp = 4, scale = scale, threads = 1)
    for (threads in c(3L, 16L)) {
      other <- pls2(d$X, d$Y, ncomp = 4, scale = scale, threads = threads)
      other$call <- one$call
      expect_identical(other, one, label = sprintf("scale = %s, %d threads", scale, threads))
    }
  }
})

test_that("on pure noise, component 1 is called significant no more often than by pls", {
  skip_if_not_installed("pls")
  count <- c(pls2 = 0, pls = 0)
  for (seed in 1:8) {
    set.seed(seed)
    X <- matrix(rnorm(10 * 100), 10)
    y <- rnorm(10)
    fit <- pls2(X, y, ncomp = 1, threads = 1)
    count["pls2"] <- count["pls2"] + (fit$Q2total[1] >= 0.0975)
    press <- pls_press1(X, y, FALSE)
    count["pls"] <- count["pls"] + (1 - press / sum((y - mean(y))^2) >= 0.0975)
  }
  expect_lte(count[["pls2"]], count[["pls"]] + 1)
  once <- vapply(1:8, function(seed) {
    set.seed(seed)
    X <- matrix(rnorm(10 * 100), 10)
    pls2(X, rnorm(10), ncomp = 1, cv_prep = "once", threads = 1)$Q2total[[1]] >= 0.0975
  }, logical(1))
  # The preparation once on all rows calls noise significant far more often.
  expect_gt(sum(once), count[["pls2"]])
})

test_that("a degenerate left-out fit gets a finite residual and a warning naming its row", {
  # p = 1 and one row carrying all of X: without it X is zero after centring.
  X <- cbind(x = c(0, 0, 0, 0, 5))
  y <- c(1, -1, 2, 0, 3)
  expect_warning(fit <- pls2(X, y, ncomp = 1, center = FALSE),
                 "component 1: the left-out fit of row 5 found nothing to fit")
  expect_true(all(is.finite(fit$PRESS)))
  # Without centring the row is predicted as 0: its squared residual is y^2.
  expect_identical(unname(fit$cv_status[5, 1]), 2L)
  expect_gte(fit$PRESS[1, 1], 9)
})

test_that("a zeroed first response column: the next component starts from the next column", {
  X <- cbind(a = c(1, -1, 1, -1, 2, -2), b = c(1, 1, -1, -1, 0.5, 0.3), c = c(2, 0, 1, 3, 0, 1))
  Y <- cbind(y1 = X[, "a"], y2 = X[, "b"] + X[, "c"])
  expect_warning(fit <- pls2(X, Y, ncomp = 2, center = FALSE, threads = 1), NA)
  expect_true(all(is.finite(fit$W)))
  expect_true(all(is.finite(fit$Q2[2, ])))
})

test_that("values whose squares overflow or underflow are refused with their place", {
  L <- linnerud_frame()
  big <- L[, 1:3]
  big[3, 2] <- 1e154
  expect_error(pls2(big, L[, 4:6], ncomp = 1),
               "X column 2 \\('Situps'\\) holds 1e\\+154 \\(row 3\\), too large.*rescale")
  expect_error(pls2(L[, 1:3], cbind(a = L[, 4] * 1e155), ncomp = 1),
               "Y column 1 \\('a'\\) holds .*too large")
  tiny <- L[, 1:3]
  tiny[, 1] <- tiny[, 1] * 1e-160
  expect_error(pls2(tiny, L[, 4:6], ncomp = 1), "X column 1 \\('Chins'\\) has no value larger than .*underflow")
  # Wide data, the first tiny column after an all-zero one and ordinary ones:
  # its own largest magnitude is named, and nothing was centred.
  set.seed(3)
  wide <- matrix(rnorm(6 * 40), 6, 40)
  wide[, 9] <- 0
  wide[, 17] <- c(1, -3, 2, 0, 1, 2) * 1e-160
  wide[, 30] <- wide[, 30] * 1e-170
  expect_error(pls2(wide, rnorm(6), ncomp = 1, center = FALSE),
               "X column 17 \\('X17'\\) has no value larger than 3e-160 in magnitude: .*underflow")
  wide[2, 25] <- -2e154
  expect_error(pls2(wide, rnorm(6), ncomp = 1, center = FALSE),
               "X column 25 \\('X25'\\) holds -2e\\+154 \\(row 2\\), too large")
})

test_that("bad cv_prep is an error naming it", {
  L <- linnerud_frame()
  expect_error(pls2(L[, 1:3], L[, 4:6], cv_prep = "fast"),
               "cv_prep must be one of \"model\", \"fold\", \"once\"; got \"fast\"")
})
