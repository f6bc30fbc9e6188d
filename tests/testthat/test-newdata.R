# newdata is matched to the fit by column name, the other columns left
# alone; the rows keep the data's row names from the fit to every result.

unname_rows <- quorvex:::unname_rows

test_that("a test frame that still holds the responses predicts as its predictors alone", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2)
  own <- L[, 1:3]
  # Extra columns before, between and after the predictors, of any type.
  wide <- data.frame(id = sprintf("man%02d", 1:20), L[, 4:5], Jumps = L$Jumps,
                     group = factor(rep(c("a", "b"), 10)), Chins = L$Chins, L["Pulse"],
                     Situps = L$Situps)
  # A matrix without row names gives rows without names, the one difference.
  for (nd in list(L, wide, as.matrix(L), as.matrix(L[, 6:1]))) {
    same <- if (is.matrix(nd)) unname_rows else identity
    for (type in c("response", "scores"))
      expect_identical(predict(fit, nd, ncomp = 2, type = type),
                       same(predict(fit, own, ncomp = 2, type = type)), label = type)
    expect_identical(diagnostics(fit, ncomp = 2, newdata = nd),
                     same(diagnostics(fit, ncomp = 2, newdata = own)))
  }
  # The issue's call, with the selected components.
  expect_identical(predict(pls2(L[, 1:3], L[, 4:6]), L), predict(pls2(L[, 1:3], L[, 4:6]), own))
  # A named vector is one row, matched the same way.
  row4 <- c(Pulse = 1, unlist(L[4, c(3, 1, 2)]))
  expect_identical(unname(predict(fit, row4, ncomp = 2)),
                   unname(predict(fit, own[4, ], ncomp = 2)))
})

test_that("columns in another order are taken by name, to the bit", {
  L <- linnerud_frame()
  fit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2, scale = TRUE)
  want <- predict(fit, L[, 1:3], ncomp = 2)
  expect_identical(predict(fit, L[, c(3, 1, 2)], ncomp = 2), want)
  expect_identical(predict(fit, as.matrix(L[, c(2, 3, 1)]), ncomp = 2), unname_rows(want))
  # By position only when a side has no names: then the count is checked.
  expect_identical(predict(fit, unname(as.matrix(L[, 1:3])), ncomp = 2), unname_rows(want))
  expect_error(predict(fit, unname(as.matrix(L[, 1:2]))),
               "^newdata has 2 columns but the fit has 3 predictors$")
  # A classifier's classes too.
  cls <- factor(ifelse(L$Pulse > 55, "high", "low"))
  da <- pls2(L[, 1:3], cls, ncomp = 2)
  expect_identical(predict(da, L[, 6:1], ncomp = 2, type = "class"),
                   predict(da, L[, 1:3], ncomp = 2, type = "class"))
})

test_that("a missing column is named alone, ten at most", {
  skip_if_not_installed("pls")
  data(gasoline, package = "pls", envir = environment())
  N <- unclass(gasoline$NIR)
  attr(N, "AsIs") <- NULL
  colnames(N) <- sub(" nm$", "", colnames(N))
  fit <- pls2(N, gasoline$octane, ncomp = 2, validation = "none")
  frame <- as.data.frame(N, optional = TRUE)
  cases <- list(
    list(101:103, "^newdata lacks 3 of the fit's 401 predictor columns: '1100', '1102', '1104'$"),
    list(1:10, "^newdata lacks 10 of the fit's 401 predictor columns: '900', .*, '918'$"),
    list(1:11, "^newdata lacks 11 of the fit's 401 predictor columns: '900', .*, '918' and 1 more$"),
    list(1:400, "^newdata lacks 400 of the fit's 401 predictor columns: '900', .*, '918' and 390 more$"))
  for (case in cases) {
    for (nd in list(N[, -case[[1]], drop = FALSE], frame[-case[[1]]])) {
      msg <- tryCatch(predict(fit, nd), error = conditionMessage)
      expect_match(msg, case[[2]])
      # Only the absent columns are quoted, never the ones present.
      expect_identical(lengths(regmatches(msg, gregexpr("'[0-9]+'", msg))),
                       min(10L, length(case[[1]])))
    }
  }
  # With every column present, extra ones do no harm.
  expect_identical(predict(fit, cbind(frame, octane = gasoline$octane)), predict(fit, frame))
})

test_that("a formula fit keeps model.frame's rules and names the variables it lacks", {
  L <- linnerud_frame()
  fit <- pls2(cbind(Weight, Pulse) ~ Chins + log(Situps), L, ncomp = 2)
  expect_identical(predict(fit, L[, c("Situps", "Chins")]), predict(fit, L))
  cases <- list(
    list(quote(predict(fit, L[, c("Chins", "Jumps")])),
         "^newdata lacks 1 of the formula's 2 variables: 'Situps'$"),
    list(quote(predict(fit, L["Jumps"])),
         "^newdata lacks 2 of the formula's 2 variables: 'Chins', 'Situps'$"),
    list(quote(diagnostics(fit, newdata = L["Chins"])),
         "^newdata lacks 1 of the formula's 2 variables: 'Situps'$"))
  expect_error_cases(cases)
})

test_that("a formula's matrix term is matched by column name, and a column it lacks is named", {
  skip_if_not_installed("pls")
  gasoline <- bundled_frame("gasoline", "pls")
  fit <- pls2(octane ~ NIR, data = gasoline[1:50, ], ncomp = 2, validation = "none")
  test <- gasoline[51:60, ]
  want <- predict(fit, test)
  # Columns in another order, or one more, give the same bits.
  shuffled <- test
  shuffled$NIR <- test$NIR[, rev(seq_len(ncol(test$NIR)))]
  expect_identical(predict(fit, shuffled), want)
  wider <- test
  wider$NIR <- cbind(test$NIR, "1702 nm" = 0)
  expect_identical(predict(fit, wider), want)
  cases <- list(list(400, "^newdata lacks 1 of the fit's 401 predictor columns: 'NIR1698 nm'$"),
                list(1:12, "^newdata lacks 12 of the fit's 401 predictor columns: 'NIR900 nm', .* and 2 more$"))
  for (case in cases) {
    short <- test
    short$NIR <- test$NIR[, -case[[1]], drop = FALSE]
    expect_error(predict(fit, short), case[[2]])
  }
})

test_that("the rows keep the data's row names through every result", {
  L <- linnerud_frame()
  men <- sprintf("man%02d", 1:20)
  named <- L
  rownames(named) <- men
  cls <- stats::setNames(factor(ifelse(L$Pulse > 55, "high", "low")), men)
  fits <- list(
    frame = pls2(named[, 1:3], named[, 4:6], ncomp = 2),
    x_only = pls2(named[, 1:3], as.matrix(L[, 4:6]), ncomp = 2),
    y_only = pls2(as.matrix(L[, 1:3]), named[, 4:6], ncomp = 2),
    matrix = pls2(as.matrix(named[, 1:3]), as.matrix(named[, 4:6]), ncomp = 2),
    formula = pls2(cbind(Weight, Waist, Pulse) ~ ., named, ncomp = 2),
    kfold = pls2(named[, 1:3], named[, 4:6], ncomp = 2, validation = "CV", segments = 4),
    classifier = pls2(named[, 1:3], cls, ncomp = 2))
  for (tag in names(fits)) {
    fit <- fits[[tag]]
    rows <- list(T = rownames(fit$T), U = rownames(fit$U), Xres = rownames(fit$Xres),
                 Yres = rownames(fit$Yres), fitted = rownames(fitted(fit)),
                 residuals = rownames(residuals(fit)), cvpred = dimnames(fit$cvpred)[[1]],
                 predict = rownames(predict(fit)), diagnostics = rownames(diagnostics(fit)))
    if (tag == "classifier")
      rows <- c(rows, list(classes = names(fit$classes), cv_classes = rownames(fit$cv_classes)))
    for (what in names(rows)) expect_identical(rows[[what]], men, label = paste(tag, what))
    # New rows are named by newdata, not by the fit.
    nd <- named[c(5, 2), ]
    rownames(nd) <- c("new1", "new2")
    expect_identical(rownames(predict(fit, nd, type = "scores")), c("new1", "new2"), label = tag)
    expect_identical(rownames(predict(fit, nd)), c("new1", "new2"), label = tag)
    expect_identical(rownames(diagnostics(fit, newdata = nd)), c("new1", "new2"), label = tag)
  }
  # A data frame's automatic row names name the rows as lm() names them, the
  # rows na.omit keeps by their number; a matrix without row names leaves
  # them unnamed.
  holed <- L
  holed$Chins[3] <- NA
  omitted <- pls2(cbind(Weight, Pulse) ~ Chins + Situps, holed, ncomp = 2)
  expect_identical(rownames(omitted$T), as.character(c(1:2, 4:20)))
  expect_identical(names(residuals(lm(Weight ~ Chins + Situps, holed))), rownames(omitted$T))
  expect_identical(rownames(pls2(L[, 1:3], L[, 4:6], ncomp = 2)$T), as.character(1:20))
  bare <- pls2(as.matrix(L[, 1:3]), as.matrix(L[, 4:6]), ncomp = 2)
  expect_null(rownames(bare$T))
  expect_null(rownames(residuals(bare)))
  expect_null(rownames(predict(bare, as.matrix(L[, 1:3])[1:2, ])))
  expect_identical(rownames(predict(bare, L[3:4, 1:3])), c("3", "4"))
})
