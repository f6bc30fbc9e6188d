# The permutation test against refits of the permuted data done here, its
# p-values on data with and without structure, and its independence of the
# threads.

test_that("each permuted value is the fit of pls2 on the permuted rows of Y", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L$Waist, ncomp = 3, scale = TRUE)
  set.seed(3)
  pt <- permutation_test(fit, times = 6, ncomp = 2)
  expect_s3_class(pt, "quorvex_permutation")
  tab <- summary(fit)$components
  expect_equal(pt$observed, c(R2Y = tab[2, "R2Y cum"], Q2 = tab[2, "Q2 cum"]))
  expect_identical(dim(pt$permutations), c(20L, 6L))
  for (k in 1:6) {
    o <- pt$permutations[, k]
    expect_identical(sort(o), 1:20)
    refit <- summary(pls2(L[, 1:3], L$Waist[o], ncomp = 2, scale = TRUE))$components
    expect_equal(pt$permuted$R2Y[k], refit[2, "R2Y cum"], tolerance = 1e-12)
    expect_equal(pt$permuted$Q2[k], refit[2, "Q2 cum"], tolerance = 1e-12)
    # One response: the plain correlation of the permuted and original y.
    expect_equal(pt$permuted$correlation[k], stats::cor(L$Waist, L$Waist[o]), tolerance = 1e-12)
  }
  at_least <- c(R2Y = sum(pt$permuted$R2Y >= pt$observed[["R2Y"]]),
                Q2 = sum(pt$permuted$Q2 >= pt$observed[["Q2"]]))
  expect_identical(pt$p.value, (1 + at_least) / 7)
  # The lines of the validation plot: least squares with the fit at 1.
  for (v in c("R2Y", "Q2")) {
    line <- stats::coef(stats::lm(c(pt$permuted[[v]], pt$observed[[v]]) ~
                                    c(pt$permuted$correlation, 1)))
    expect_equal(unname(c(pt$intercept[[v]], pt$slope[[v]])), unname(line), tolerance = 1e-10)
  }
})

test_that("structured data beat every permutation; on a noise response Q2 does not", {
  d <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  fit <- pls2(d$X, d$Y, ncomp = 3)
  set.seed(11)
  pt <- permutation_test(fit, times = 19)
  expect_identical(pt$ncomp, max(1L, summary(fit)$suggested))
  expect_identical(pt$p.value, c(R2Y = 1 / 20, Q2 = 1 / 20))
  expect_true(all(pt$permuted$Q2 < pt$observed[["Q2"]]))
  set.seed(12)
  noise <- pls2(d$X, stats::rnorm(30), ncomp = 2)
  set.seed(13)
  null <- permutation_test(noise, times = 39, ncomp = 1)
  expect_gt(null$p.value[["Q2"]], 0.2)
  expect_lt(null$observed[["Q2"]], 0.0975)
})

test_that("the result depends on the seed alone, not on the threads", {
  d <- random_xy(n = 25, p = 5, q = 2, seed = 4)
  fit <- pls2(d$X, d$Y, ncomp = 2, scale = TRUE)
  run <- function(threads) {
    set.seed(99)
    out <- permutation_test(fit, times = 5, ncomp = 2, threads = threads)
    out$call <- NULL
    out
  }
  one <- run(1)
  expect_identical(run(3), one)
  expect_identical(run(1), one)
  set.seed(100)
  expect_false(identical(permutation_test(fit, times = 5, ncomp = 2)$permutations, one$permutations))
})

test_that("the refits repeat the fit's recorded settings and its kept rows", {
  L <- linnerud_frame()
  # Each refit is cross-validated as the fit was: here k-fold segments
  # drawn once, and the data prepared once, so a refit equals pls2 on the
  # permuted rows with the fit's own segments, bit for bit.
  for (cv_prep in c("once", "fold")) {
    set.seed(11)
    fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2, validation = "CV", segments = 4,
                cv_prep = cv_prep, threads = 1)
    set.seed(3)
    pt <- permutation_test(fit, times = 1, ncomp = 2, threads = 1)
    o <- pt$permutations[, 1]
    Yo <- as.matrix(L[o, 4:6])
    rownames(Yo) <- NULL
    direct <- pls2(as.matrix(L[, 1:3]), Yo, ncomp = 2, validation = "CV",
                   segments = unclass(fit$segments), cv_prep = cv_prep, threads = 1)
    expect_identical(unlist(pt$permuted[1, c("R2Y", "Q2")]),
                     quorvex:::cumulative_fit(direct, 2), label = cv_prep)
  }
  # A formula fit with rows dropped for missing values permutes the rows it kept.
  L$Pulse[c(2, 9)] <- NA
  kept <- pls2(cbind(Weight, Pulse) ~ ., data = L, ncomp = 2)
  set.seed(1)
  expect_identical(dim(permutation_test(kept, times = 3, ncomp = 1)$permutations), c(18L, 3L))
})

test_that("print shows the p-values and plot draws the validation plot", {
  L <- linnerud_frame()
  fit <- pls2(cbind(Weight, Waist, Pulse) ~ ., data = L, ncomp = 2)
  set.seed(2)
  pt <- permutation_test(fit, times = 9, ncomp = 2)
  out <- capture.output(res <- print(pt))
  expect_identical(res, pt)
  expect_match(out[1], "9 permutations of the rows of Y, 2 components")
  row <- function(v) as.numeric(strsplit(trimws(grep(paste0("^", v, " "), out, value = TRUE)), " +")[[1]][-1])
  expect_equal(row("R2Y")[4], pt$p.value[["R2Y"]], tolerance = 1e-3)
  expect_equal(row("Q2")[4], pt$p.value[["Q2"]], tolerance = 1e-3)
  expect_true(any(grepl("smallest possible is 0.1", out, fixed = TRUE)))
  # A bad digits stops before anything is printed.
  printed <- capture.output(expect_error(print(pt, digits = -1), "digits must be a single whole number"))
  expect_length(printed, 0)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(withVisible(plot(pt))$visible, FALSE)
  expect_identical(plot(pt, main = "mine"), pt)
})

test_that("permutation_test refuses bad arguments with their values", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2)
  # Uncentred constant responses: any order of the rows is the same Y.
  set.seed(1)
  flat <- suppressWarnings(pls2(matrix(rnorm(100), 20), rep(1, 20), ncomp = 2, center = FALSE,
                                threads = 1, progress = FALSE))
  flat2 <- suppressWarnings(pls2(L[, 1:3], cbind(a = rep(2.5, 20), b = 7), ncomp = 2,
                                 center = FALSE, threads = 1, progress = FALSE))
  cases <- list(
    list(quote(permutation_test(flat, times = 5)),
         "every column of Y is constant \\(column 1 \\('Y'\\) is 1 on all 20 rows\\), so every permutation"),
    list(quote(permutation_test(flat2, times = 5)), "column 1 \\('a'\\) is 2.5 on all 20 rows"),
    list(quote(permutation_test(fit, times = 0)), "times must be a single whole number of 1 or more .*got 0"),
    list(quote(permutation_test(fit, times = 2.5)), "times must be .*got 2.5"),
    list(quote(permutation_test(fit, times = "100")), "times must be .*got \"100\""),
    list(quote(permutation_test(fit, times = c(5, 6))), "times must be .*length 2"),
    list(quote(permutation_test(fit, ncomp = 3)), "ncomp must be a whole number between 1 and 2.*got 3"),
    list(quote(permutation_test(fit, ncomp = 0)), "ncomp must be .*got 0"),
    list(quote(permutation_test(fit, threads = 0)), "threads must be a single whole number"),
    list(quote(permutation_test(fit, permutations = 10)), "permutation_test does not take 'permutations'"),
    list(quote(permutation_test(L)), "fit must be a fit from pls2\\(\\), not data.frame")
  )
  expect_error_cases(cases)
})
