# A factor response is fitted as its indicator columns: the same bits as
# giving those columns, and the class is the largest predicted indicator.

test_that("a factor response is the fit of its indicator columns", {
  ir <- iris_frame()
  ind <- sapply(levels(ir$Species), function(l) as.numeric(ir$Species == l))
  want <- pls2(ir[, 1:4], ind, ncomp = 3, scale = TRUE)
  for (fit in list(pls2(Species ~ ., data = ir, ncomp = 3, scale = TRUE),
                   pls2(ir[, 1:4], ir$Species, ncomp = 3, scale = TRUE),
                   pls2(ir[, 1:4], ir["Species"], ncomp = 3, scale = TRUE))) {
    expect_identical(fit[fit_numbers], want[fit_numbers])
    expect_identical(rownames(fit$C), c("setosa", "versicolor", "virginica"))
    expect_identical(unname(fit$classes), ir$Species)
    expect_true(all(is.finite(fit$Q2)))
    expect_gt(fit$Q2total[[1]], 0.3)
  }
})

test_that("predict gives the class of the largest indicator, and most iris rows are right", {
  ir <- iris_frame()
  fit <- pls2(Species ~ ., data = ir, ncomp = 3)
  cls <- predict(fit, type = "class")
  expect_s3_class(cls, "factor")
  expect_identical(levels(cls), levels(ir$Species))
  expect_gt(mean(cls == ir$Species), 0.8)
  scores <- predict(fit, ir)
  expect_identical(unname(as.integer(cls)), unname(apply(scores, 1, which.max)))
  expect_identical(unname(predict(fit, ir, type = "class")), unname(cls))
  # New rows: one typical flower of each species.
  new <- aggregate(ir[, 1:4], list(ir$Species), mean)[, -1]
  expect_identical(as.character(predict(fit, new, type = "class")), levels(ir$Species))
  expect_identical(as.character(predict(pls2(ir[, 1:4], ir$Species, ncomp = 2), as.matrix(new),
                                        type = "class")), levels(ir$Species))
  # A level the data frame lists in another order keeps the training order.
  expect_identical(levels(predict(fit, ir[c(150, 1), ], type = "class")), levels(ir$Species))
})

test_that("print and summary say the fit classifies and show the training table", {
  ir <- iris_frame()
  fit <- pls2(Species ~ ., data = ir, ncomp = 2)
  tab <- table(ir$Species, predict(fit, type = "class"))
  for (out in list(capture.output(print(fit)), capture.output(print(summary(fit))))) {
    expect_true(any(grepl("Classifies into 3 classes (setosa, versicolor, virginica)", out,
                          fixed = TRUE)))
    expect_true(any(grepl(sprintf("%d of 150 right", sum(diag(tab))), out, fixed = TRUE)))
    row <- grep("^  virginica", out, value = TRUE)
    expect_identical(as.numeric(strsplit(trimws(row), " +")[[1]][-1]),
                     as.numeric(tab["virginica", ]))
  }
  expect_false(any(grepl("Classifies", capture.output(print(pls2(ir[, 1:3], ir[, 4], ncomp = 1))))))
})

test_that("a factor with one level, an empty level or missing values is refused by name", {
  ir <- iris_frame()
  one <- factor(rep("a", 150))
  empty <- factor(ir$Species, levels = c("setosa", "versicolor", "virginica", "other"))
  holes <- ir$Species; holes[c(7, 40)] <- NA
  expect_error(pls2(ir[, 1:4], one), "Y is a factor with one level \\('a'\\): classification needs two classes")
  expect_error(pls2(ir[, 1:4], empty), "Y level 'other' has no rows")
  expect_error(pls2(ir[, 1:4], holes), "Y is a factor with 2 missing values, the first at row 7")
  d <- ir; d$Species <- empty
  expect_error(pls2(Species ~ ., data = d), "the response level 'other' has no rows")
  d$Species <- one
  expect_error(pls2(Species ~ ., data = d), "the response is a factor with one level")
  # With the default na.omit the rows without a class are left out.
  d$Species <- holes
  expect_identical(length(pls2(Species ~ ., data = d)$classes), 148L)
  expect_error(pls2(Species ~ ., data = d, na.action = na.fail), "the first at row 7")
})
