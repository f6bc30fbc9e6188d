# A factor response is fitted as its indicator columns: the same bits as
# giving those columns, and the class is the largest predicted indicator.

test_that("a factor response is the fit of its indicator columns", {
  ir <- iris_frame()
  ind <- sapply(levels(ir$Species), function(l) as.numeric(ir$Species == l))
  want <- pls2(ir[, 1:4], ind, ncomp = 3, scale = TRUE)
  for (fit in list(pls2(Species ~ ., data = ir, ncomp = 3, scale = TRUE),
                   pls2(ir[, 1:4], ir$Species, ncomp = 3, scale = TRUE),
                   pls2(ir[, 1:4], ir["Species"], ncomp = 3, scale = TRUE))) {
    # The same numbers; only a classifier also has the error-rate rule.
    same <- setdiff(fit_numbers, c("selection", "selected"))
    expect_identical(fit[same], want[same])
    expect_identical(fit$selection[names(fit$selection) != "error"],
                     want$selection[names(want$selection) != "error"])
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

test_that("the cross-validated classes and error rates are a hand-written leave-one-out's", {
  skip_if_not_installed("pls")
  env <- new.env()
  utils::data("mayonnaise", package = "pls", envir = env)
  may <- env$mayonnaise
  cases <- list(iris = list(X = as.matrix(iris[, 1:4]), y = iris$Species, ncomp = 3),
                mayonnaise = list(X = unclass(may$NIR), y = factor(may$oil.type), ncomp = 6))
  for (name in names(cases)) {
    d <- cases[[name]]
    fit <- pls2(d$X, d$y, ncomp = d$ncomp, threads = 2)
    n <- nrow(d$X)
    wrong <- matrix(FALSE, n, d$ncomp)
    for (i in seq_len(n)) {
      left <- pls2(d$X[-i, , drop = FALSE], d$y[-i], ncomp = d$ncomp, validation = "none",
                   threads = 1)
      for (a in seq_len(d$ncomp))
        wrong[i, a] <- predict(left, d$X[i, , drop = FALSE], ncomp = a, type = "class") != d$y[i]
    }
    expect_identical(unname(colSums(wrong)), unname(colSums(as.matrix(
      vapply(fit$cv_classes, function(p) p != d$y, logical(n))))), info = name)
    expect_equal(unname(fit$cv_error["error rate", -1]), unname(colMeans(wrong)), info = name)
    ber <- apply(wrong, 2, function(w) mean(tapply(w, d$y, mean)))
    expect_equal(unname(fit$cv_error["balanced error rate", -1]), unname(ber), info = name)
    expect_identical(fit$rule, "error")
    out <- capture.output(print(fit))
    expect_true(any(grepl("^Cross-validated classes with", out)), info = name)
  }
})

test_that("an ordered factor is a classifier of its levels, its classes ordered as it is", {
  ir <- iris_frame()
  # Levels out of alphabetical order: the classes keep the factor's order.
  lev <- c("versicolor", "setosa", "virginica")
  ord <- ordered(ir$Species, levels = lev)
  want <- pls2(ir[, 1:4], factor(ir$Species, levels = lev), ncomp = 2, threads = 1,
               progress = FALSE)
  d <- ir
  d$Species <- ord
  # One typical flower of each species.
  new <- aggregate(ir[, 1:4], list(ir$Species), mean)[, -1]
  for (fit in list(pls2(ir[, 1:4], ord, ncomp = 2, threads = 1, progress = FALSE),
                   pls2(Species ~ ., data = d, ncomp = 2, threads = 1, progress = FALSE))) {
    expect_identical(fit[fit_numbers], want[fit_numbers])
    expect_identical(rownames(fit$C), lev)
    expect_identical(unname(fit$classes), ord)
    expect_identical(fit$cv_error, want$cv_error)
    # Predicted and cross-validated classes are ordered with the same
    # levels, so they compare with the response.
    for (cls in list(predict(fit, type = "class"), fit$cv_classes[[2]])) {
      expect_s3_class(cls, "ordered")
      expect_identical(levels(cls), lev)
    }
    cls <- predict(fit, type = "class")
    expect_identical(as.character(cls), as.character(predict(want, type = "class")))
    expect_identical(mean(unname(cls) == ord), mean(predict(want, type = "class") == want$classes))
    expect_identical(as.character(predict(fit, new, type = "class")),
                     c("setosa", "versicolor", "virginica"))
    expect_s3_class(predict(fit, new, type = "class"), "ordered")
    expect_true(any(grepl("Classifies into 3 classes (versicolor, setosa, virginica)",
                          capture.output(print(fit)), fixed = TRUE)))
    for (k in 0:2) {
      rows <- as.data.frame(fit, what = "rows", ncomp = k)
      for (v in c("class", "fitted_class", "cv_class")) expect_s3_class(rows[[v]], "ordered")
    }
  }
})
