# pls2() is one path to boucle whatever the form of the call: the matrix and
# formula methods and pls2_loo() must hand the library the same bits and
# carry the user's names onto every output.

test_that("the formula, matrix and pls2_loo calls give the same bits", {
  L <- linnerud_frame()
  for (scale in c(FALSE, TRUE)) {
    # A data frame's automatic row names name the fit's rows, as in lm().
    rows <- as.character(1:20)
    by_matrix <- pls2(`rownames<-`(as.matrix(L[, 1:3]), rows), as.matrix(L[, 4:6]), ncomp = 3,
                      scale = scale)
    by_frame <- pls2(L[, 1:3], L[, 4:6], ncomp = 3, scale = scale)
    by_formula <- pls2(cbind(Weight, Waist, Pulse) ~ ., data = L, ncomp = 3, scale = scale)
    by_terms <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, L, ncomp = 3,
                     scale = scale)
    old <- pls2_loo(L[, 1:3], L[, 4:6], 3, scale = scale)
    for (other in list(by_frame, by_formula, by_terms, old)) {
      expect_identical(other[fit_numbers], by_matrix[fit_numbers])
    }
  }
  # One response named on the left of the formula.
  one <- pls2(Pulse ~ Chins + Situps, data = L, ncomp = 2)
  expect_identical(unname(one$W), unname(pls2(L[, 1:2], L$Pulse, ncomp = 2)$W))
  expect_identical(rownames(one$C), "Pulse")
})

test_that("with cv_prep = \"once\" the fit is the raw boucle call on the centred and scaled data", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2, scale = TRUE, cv_prep = "once")
  d <- linnerud_xy(scale = TRUE)
  raw <- raw_boucle(unname(d$X), unname(d$Y), 2)
  for (name in c("W", "T", "P", "C", "U", "RSS", "PRESS", "Q2"))
    expect_identical(as.vector(fit[[name]]), raw[[name]], label = name)
  expect_equal(fit$center$X, colMeans(L[, 1:3]))
  expect_equal(fit$scale$X, sapply(L[, 1:3], stats::sd))
  expect_identical(fit$ncomp, 2L)
  expect_identical(fit$preparation, c(center = TRUE, scaleX = TRUE, scaleY = TRUE))
  expect_equal(fit$SSX, sum(d$X^2))
  # The default is min(10, n - 1, p) = 3 components here, centred, not scaled.
  default <- pls2(L[, 1:3], L[, 4:6])
  expect_identical(default$ncomp, 3L)
  expect_identical(default$preparation, c(center = TRUE, scaleX = FALSE, scaleY = FALSE))
})

test_that("row and column names of the data carry through to every output", {
  L <- linnerud_frame()
  men <- sprintf("man%02d", 1:20)
  rownames(L) <- men
  X <- as.matrix(L[, 1:3]); Y <- as.matrix(L[, 4:6])
  xs <- colnames(X); ys <- colnames(Y); comps <- paste("Comp", 1:2)
  for (fit in list(pls2(X, Y, ncomp = 2),
                   pls2(cbind(Weight, Waist, Pulse) ~ ., data = L, ncomp = 2))) {
    expect_identical(dimnames(fit$W), list(xs, comps))
    expect_identical(dimnames(fit$P), list(xs, comps))
    expect_identical(dimnames(fit$T), list(men, comps))
    expect_identical(dimnames(fit$U), list(men, comps))
    expect_identical(dimnames(fit$C), list(ys, comps))
    expect_identical(dimnames(fit$PRESS), list(ys, comps))
    expect_identical(dimnames(fit$Q2), list(ys, comps))
    expect_identical(dimnames(fit$RSS), list(ys, paste("Comp", 0:2)))
    expect_identical(dimnames(fit$Xres), list(men, xs))
    expect_identical(dimnames(fit$Yres), list(men, ys))
    expect_identical(names(fit$center$X), xs)
    expect_identical(names(fit$scale$Y), ys)
    expect_identical(dimnames(predict(fit)), list(men, ys))
    expect_identical(dimnames(predict(fit, L[3:5, 1:3])), list(men[3:5], ys))
    expect_identical(dimnames(coef(fit)), list(c("(Intercept)", xs), ys))
    expect_identical(names(vip(fit)), xs)
    expect_identical(colnames(summary(fit)$components)[5:7], paste("Q2", ys))
  }
  # Without names, the columns are numbered and the rows left unnamed.
  bare <- pls2(unname(X), unname(Y), ncomp = 1)
  expect_identical(dimnames(bare$W), list(c("X1", "X2", "X3"), "Comp 1"))
  expect_identical(dimnames(bare$T), list(NULL, "Comp 1"))
  expect_identical(rownames(bare$C), c("Y1", "Y2", "Y3"))
})
