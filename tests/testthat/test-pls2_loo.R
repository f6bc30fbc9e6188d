linnerud_df <- function() {
  env <- new.env()
  utils::data("linnerud", package = "quorvex", envir = env)
  env$linnerud
}

test_that("pls2_loo with cv_prep = \"once\" gives the raw .C results, named", {
  L <- linnerud_df()
  for (scale in c(FALSE, TRUE)) {
    fit <- pls2_loo(L[, 1:3], L[, 4:6], ncomp = 3, scale = scale, cv_prep = "once")
    d <- linnerud_xy(scale = scale)
    raw <- raw_boucle(unname(d$X), unname(d$Y), 3, rss0 = colSums(d$Y * d$Y))
    for (name in c("W", "T", "P", "C", "U", "RSS", "PRESS", "Q2")) {
      expect_identical(as.vector(fit[[name]]), as.vector(raw[[name]]), label = name)
    }
    expect_identical(as.vector(fit$Xres), as.vector(raw$X))
    expect_identical(as.vector(fit$Yres), as.vector(raw$Y))
    expect_equal(fit$center, list(X = colMeans(L[, 1:3]), Y = colMeans(L[, 4:6])))
    expect_equal(fit$scale$Y, if (scale) sapply(L[, 4:6], stats::sd) else c(Weight = 1, Waist = 1, Pulse = 1))
  }
  expect_identical(dimnames(fit$W), list(c("Chins", "Situps", "Jumps"), paste("Comp", 1:3)))
  expect_identical(dimnames(fit$Q2), list(c("Weight", "Waist", "Pulse"), paste("Comp", 1:3)))
  expect_identical(colnames(fit$RSS), paste("Comp", 0:3))
  expect_identical(dim(fit$T), c(20L, 3L))
  expect_equal(fit$Q2total, 1 - colSums(fit$PRESS) / colSums(fit$RSS[, 1:3]))
  expect_s3_class(fit, "quorvex")
})

test_that("matrices, data frames and a vector Y give the same fit", {
  L <- linnerud_df()
  X <- as.matrix(L[, 1:3])
  a <- pls2_loo(X, L$Pulse, ncomp = 2)
  b <- pls2_loo(L[, 1:3], L[, "Pulse", drop = FALSE], ncomp = 2)
  for (name in c("W", "T", "PRESS", "Q2")) expect_identical(unname(a[[name]]), unname(b[[name]]))
  expect_identical(rownames(a$Q2), "Y")
  expect_identical(rownames(b$Q2), "Pulse")
  # Uncentred data go to the library as they are.
  raw <- raw_boucle(X * 1.0, cbind(L$Pulse * 1.0), 2)
  expect_identical(as.vector(pls2_loo(X, L$Pulse, 2, center = FALSE)$W), raw$W)
})

test_that("print shows the Q2 table with a total row", {
  L <- linnerud_df()
  fit <- pls2_loo(L[, 1:3], L[, 4:6], ncomp = 2)
  out <- capture.output(res <- print(fit))
  expect_identical(res, fit)
  expect_match(out[1], "20 observations, 3 predictors, 3 responses, 2 components \\(X and Y centred, not scaled\\)")
  q2 <- out[-seq_len(grep("^Q2 \\[LOO\\]", out))]
  table <- q2[grep("^(Weight|Waist|Pulse|Total) ", q2)]
  expect_length(table, 4)
  shown <- as.numeric(strsplit(trimws(sub("^Total", "", table[4])), " +")[[1]])
  expect_equal(shown, unname(fit$Q2total), tolerance = 1e-3)
})

test_that("pls2_loo refuses bad input with the argument and the numbers", {
  L <- linnerud_df()
  X <- as.matrix(L[, 1:3]); Y <- as.matrix(L[, 4:6])
  with_na <- X; with_na[3, 2] <- NA
  with_inf <- Y; with_inf[c(5, 7), 3] <- Inf
  flat_x <- X; flat_x[, 2] <- 7
  flat_y <- Y; flat_y[, 1] <- 180
  factors <- data.frame(a = 1:20, g = factor(rep(c("u", "v"), 10)))
  cases <- list(
    list(list(letters[1:20], Y, 1), "X must be a numeric matrix, data frame or vector, not character"),
    list(list(X > 5, Y, 1), "X must be .* not a logical matrix"),
    list(list(array(1, c(20, 2, 2)), Y, 1), "X must be .* not a 3-dimensional array"),
    list(list(factors, Y, 1), "X column 'g' is not numeric \\(it is factor\\)"),
    list(list(X[, 0], Y, 1), "X has no columns"),
    list(list(with_na, Y, 1), "X has 1 missing or non-finite value .*row 3, column 2 \\('Situps'\\)"),
    list(list(X, with_inf, 1), "Y has 2 missing or non-finite values .*row 5, column 3 \\('Pulse'\\)"),
    list(list(X, Y[-1, ], 1), "X has 20 rows but Y has 19"),
    list(list(X[1, , drop = FALSE], Y[1, , drop = FALSE], 1), "at least 3 rows .*got 1"),
    list(list(X[1:2, ], Y[1:2, ], 1), "at least 3 rows .*got 2"),
    list(list(X, Y), "ncomp is missing"),
    list(list(X, Y, 0), "ncomp must be between 1 and 3 = min\\(n - 1, p\\).*got 0"),
    list(list(X, Y, 4), "ncomp must be between 1 and 3 .*n = 20 rows and p = 3 predictors; got 4"),
    list(list(X[1:3, ], Y[1:3, ], 3), "ncomp must be between 1 and 2 .*n = 3 rows"),
    list(list(X, Y, 1.5), "ncomp must be a single whole number .*got 1.5"),
    list(list(X, Y, c(1, 2)), "ncomp must be a single whole number .*length 2"),
    list(list(X, Y, "2"), "ncomp must be a single whole number .*got \"2\""),
    list(list(X, Y, NA_real_), "ncomp must be a single whole number .*got NA"),
    list(list(X, Y, 1, center = NA), "center must be TRUE or FALSE; got NA"),
    list(list(X, Y, 1, scale = "yes"), "scale must be TRUE .*, \"Y\", \"both\" or \"pareto\" .*; got \"yes\""),
    list(list(flat_x, Y, 1, scale = TRUE), "scale = TRUE but X column 2 \\('Situps'\\) has zero variance \\(every value is 7\\)"),
    list(list(X, flat_y, 1), "Y column 1 \\('Weight'\\) is all zero after centring"),
    list(list(X, Y * 0, 1, center = FALSE), "Y column 1 \\('Weight'\\) is all zero: "),
    list(list(X * 0 + 3, Y, 1), "X is all zero after centring")
  )
  for (case in cases) {
    expect_error(do.call(pls2_loo, case[[1]]), case[[2]])
  }
})
