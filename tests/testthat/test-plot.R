# What the plots draw, as each view reports it: lines or arrows by the
# number of predictors, the axis of the variables, the groups of the
# scores, the labels kept, and the range of the Q2 bars.

# Spectra-like data: p predictors named "<wavelength> nm" from 900 by 2,
# driven by three smooth latent profiles, and q responses.
spectra_xy <- function(n = 24, p = 41, q = 2, seed = 7) {
  set.seed(seed)
  wl <- 900 + 2 * (seq_len(p) - 1)
  latent <- matrix(stats::rnorm(n * 3), n, 3)
  shapes <- rbind(sin(seq_len(p) / 5), cos(seq_len(p) / 9), exp(-((seq_len(p) - p / 2) / 6)^2))
  X <- latent %*% shapes + matrix(stats::rnorm(n * p, sd = 0.05), n, p)
  Y <- latent %*% matrix(stats::rnorm(3 * q), 3, q) + matrix(stats::rnorm(n * q, sd = 0.2), n, q)
  dimnames(X) <- list(NULL, sprintf("%g nm", wl))
  colnames(Y) <- paste0("y", seq_len(q))
  list(X = X, Y = Y, wavelengths = wl)
}

null_device <- function(env = parent.frame()) {
  grDevices::pdf(NULL)
  withr::defer(grDevices::dev.off(), envir = env)
}

test_that("per-variable views draw lines past 30 predictors and arrows or bars up to 30", {
  null_device()
  cases <- list(
    list(type = "loadings", few = "arrows"), list(type = "weights", few = "arrows"),
    list(type = "coefficients", few = "bars"), list(type = "vip", few = "bars"))
  at30 <- spectra_xy(p = 30)
  at31 <- spectra_xy(p = 31)
  fit30 <- pls2(at30$X, at30$Y, ncomp = 3)
  fit31 <- pls2(at31$X, at31$Y, ncomp = 3)
  for (case in cases) {
    few <- plot(fit30, type = case$type)
    many <- plot(fit31, type = case$type)
    expect_identical(few$style, case$few, label = case$type)
    expect_identical(many$style, "lines", label = case$type)
    # The wavelengths in the names are the axis.
    expect_identical(many$x, at31$wavelengths, label = case$type)
    expect_identical(many$xlab, "nm", label = case$type)
  }
  # One line per component shown, per response, or VIP's one.
  # (each named with its share of X, as pls names them)
  bare <- function(x) unname(sub(" \\([0-9.]+ %\\)$", "", x))
  expect_identical(bare(plot(fit31, type = "loadings")$series), c("Comp 1", "Comp 2"))
  expect_identical(bare(plot(fit31, type = "weights", comps = c(3, 1))$series), c("Comp 3", "Comp 1"))
  expect_identical(plot(fit31, type = "coefficients")$series, c("y1", "y2"))
  expect_identical(plot(fit31, type = "vip")$series, "VIP")
  lines <- plot(fit31, type = "loadings", comps = 1:3)
  expect_length(unique(lines$col), 3L)
  expect_identical(bare(lines$legend), c("Comp 1", "Comp 2", "Comp 3"))
  expect_identical(unname(lines$legend), sprintf("Comp %d (%s %%)", 1:3,
                   format(100 * colSums(fit31$T^2)[1:3] * colSums(fit31$P^2)[1:3] / fit31$SSX,
                          digits = 2, trim = TRUE)))
  # Bars of several responses: one colour each, the axis holding them all.
  bars <- plot(fit30, type = "coefficients")
  B <- coef(fit30, intercept = FALSE)
  expect_length(unique(bars$col), 2L)
  expect_true(bars$ylim[1] <= min(B) && bars$ylim[2] >= max(B))
  # A plane takes two components; lines any number of them.
  expect_error(plot(fit30, type = "loadings", comps = 1:3), "comps must be one or two whole numbers")
  expect_error(plot(fit31, type = "loadings", comps = c(1, 4)),
               "comps must be distinct whole numbers between 1 and 3.*got 1, 4")
})

test_that("gasoline's 401 wavelengths are drawn as lines against the wavelength", {
  skip_if_not_installed("pls")
  gasoline <- bundled_frame("gasoline", "pls")
  fit <- pls2(octane ~ NIR, data = gasoline, ncomp = 3)
  null_device()
  for (type in c("loadings", "weights", "coefficients", "vip")) {
    drawn <- plot(fit, type = type)
    expect_identical(drawn$style, "lines", label = type)
    expect_identical(drawn$x, seq(900, 1700, by = 2), label = type)
    expect_identical(drawn$xlab, "NIR (nm)", label = type)
  }
})

test_that("the variables' axis is the number in their names only when the names differ by it alone", {
  cases <- list(
    list(c("NIR900 nm", "NIR902 nm", "NIR904 nm"), c(900, 902, 904), "NIR (nm)"),
    list(c("900 nm", "902 nm"), c(900, 902), "nm"),
    list(c("4000 cm-1", "3998 cm-1"), c(4000, 3998), "cm-1"),
    list(c("X900.5", "X901.5"), c(900.5, 901.5), "X"),
    list(paste0("x", 1:12), as.numeric(1:12), "x"),
    list(c("1100", "1102.5"), c(1100, 1102.5), "variable"),
    # No number, names that differ by more than one, repeated or unordered
    # numbers, and no names at all: the positions.
    list(c("a", "b"), 1:2, "variable"),
    list(c("a1", "b2"), 1:2, "variable"),
    list(c("x1", "x1"), 1:2, "variable"),
    list(c("x1", "x3", "x2"), 1:3, "variable"),
    list(c("p1q1", "p2q2"), 1:2, "variable"),
    list(NULL, integer(), "variable"))
  for (case in cases) {
    axis <- quorvex:::variable_axis(case[[1]])
    expect_identical(axis$at, case[[2]], label = paste(case[[1]], collapse = ", "))
    expect_identical(axis$label, case[[3]], label = paste(case[[1]], collapse = ", "))
  }
  # A matrix without column names is drawn against the column numbers.
  d <- spectra_xy(p = 35)
  null_device()
  drawn <- plot(pls2(unname(d$X), d$Y, ncomp = 2), type = "loadings")
  expect_identical(drawn$x, 1:35)
  expect_identical(drawn$xlab, "variable")
})

test_that("scores are coloured by a factor, a column of the data, or a classifier's classes", {
  L <- linnerud_frame()
  L$group <- factor(rep(c("b", "a", "c", "a"), 5), levels = c("c", "b", "a", "unused"))
  fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, data = L, ncomp = 2)
  null_device()
  # Each point takes the colour of its level; levels no row has are dropped.
  by_factor <- plot(fit, type = "scores", col = L$group)
  expect_identical(by_factor$groups, c("c", "b", "a"))
  expect_length(unique(by_factor$palette), 3L)
  expect_identical(by_factor$point_col, by_factor$palette[match(as.character(L$group),
                                                                 by_factor$groups)])
  # A column of the data frame the formula read, though not in the model.
  expect_identical(plot(fit, type = "scores", col = "group")[c("groups", "point_col")],
                   by_factor[c("groups", "point_col")])
  # A measured column with many values falls into five ranges.
  expect_length(plot(fit, type = "scores", col = "Weight")$groups, 5L)
  # A logical and one component.
  one <- plot(fit, type = "scores", comps = 2, col = L$Pulse > 50)
  expect_identical(one$style, "needles")
  expect_identical(one$groups, c("FALSE", "TRUE"))
  # A colour is a colour.
  plain <- plot(fit, type = "scores", col = "red")
  expect_null(plain$groups)
  # A matrix fit's own responses can be named.
  mfit <- pls2(L[, 1:3], L[, 4:6], ncomp = 2)
  expect_length(plot(mfit, type = "scores", col = "Pulse")$groups, 5L)
  # A classifier's scores go by class unless told otherwise.
  iris <- iris_frame()
  cls <- pls2(Species ~ ., data = iris, ncomp = 2)
  drawn <- plot(cls, type = "scores")
  expect_identical(drawn$groups, levels(iris$Species))
  expect_identical(drawn$point_col, drawn$palette[as.integer(iris$Species)])
  expect_null(plot(cls, type = "scores", col = "black")$groups)
})

test_that("a column named for the colours follows the rows na.action kept", {
  L <- linnerud_frame()
  L$group <- factor(rep(c("x", "y"), 10))
  L$Pulse[c(2, 7)] <- NA
  fit <- pls2(cbind(Weight, Pulse) ~ Chins + Situps + Jumps, data = L, ncomp = 2)
  null_device()
  drawn <- plot(fit, type = "scores", col = "group")
  expect_identical(drawn$point_col, drawn$palette[as.integer(L$group[-c(2, 7)])])
})

test_that("the data a formula read is read again for a column's name, not for a colour", {
  L <- linnerud_frame()
  L$group <- factor(rep(c("x", "y"), 10))
  reads <- 0L
  read_data <- function() {
    reads <<- reads + 1L
    L
  }
  fit <- pls2(cbind(Weight, Pulse) ~ Chins + Situps + Jumps, data = read_data(), ncomp = 2)
  expect_identical(reads, 1L)
  null_device()
  expect_null(plot(fit, type = "scores", col = "red")$groups)
  expect_identical(reads, 1L)
  expect_identical(plot(fit, type = "scores", col = "group")$groups, c("x", "y"))
  expect_identical(reads, 2L)
})

test_that("labels are kept off each other and off the points, and past 50 points only those beyond", {
  null_device()
  set.seed(3)
  # Five points far apart are all labelled.
  graphics::plot(c(-1, 1), c(-1, 1), type = "n")
  angle <- 2 * pi * (1:5) / 5
  expect_identical(quorvex:::place_labels(0.6 * cos(angle), 0.6 * sin(angle), letters[1:5]),
                   letters[1:5])
  # Thirty points in a spot the size of a label leave room for a few.
  spot <- quorvex:::place_labels(stats::runif(30, 0, 0.05), stats::runif(30, 0, 0.05),
                                 sprintf("row%02d", 1:30))
  expect_gt(length(spot), 0L)
  expect_lt(length(spot), 8L)
  # Past 50 points only those named beyond a limit are labelled.
  far <- c(-0.95, 0.95)
  expect_identical(quorvex:::place_labels(c(stats::runif(49, -0.5, 0.5), far),
                                          c(stats::runif(49, -0.5, 0.5), far),
                                          as.character(1:51)), character())
  expect_setequal(quorvex:::place_labels(c(stats::runif(49, -0.5, 0.5), far),
                                         c(stats::runif(49, -0.5, 0.5), far),
                                         as.character(1:51), beyond = 50:51), c("50", "51"))
  # The same through the scores view: of 60 rows, the three planted far out
  # are named, and no row inside the ellipse is.
  d <- spectra_xy(n = 60, p = 8)
  d$X[c(5, 17, 42), ] <- 4 * d$X[c(5, 17, 42), ]
  fit <- pls2(d$X, d$Y, ncomp = 2)
  drawn <- plot(fit, type = "scores")
  r2 <- quorvex:::t2_limit_training(2, 60, 0.95) * colSums(fit$T^2) / 59
  outside <- which(colSums(t(fit$T^2) / r2) > 1)
  expect_true(all(c(5, 17, 42) %in% outside) && length(outside) < 10)
  expect_true(all(c("5", "17", "42") %in% drawn$labels))
  expect_true(all(drawn$labels %in% as.character(outside)))
  # One component: the needles beyond the band are named at their tips.
  one <- plot(fit, type = "scores", comps = 1)
  expect_true(length(one$labels) > 0 && all(one$labels %in% as.character(one$beyond)))
  expect_identical(plot(fit, type = "scores", labels = FALSE)$labels, character())
  few <- spectra_xy(n = 20, p = 8)
  drawn <- plot(pls2(few$X, few$Y, ncomp = 2), type = "scores")
  expect_true(length(drawn$labels) > 0 && all(drawn$labels %in% as.character(1:20)))
})

test_that("the Q2 bars: one colour per response and the total, inside the axis", {
  d <- random_xy(n = 30, p = 8, q = 6, seed = 4)
  colnames(d$Y) <- paste0("r", 1:6)
  six <- pls2(d$X, d$Y, ncomp = 4)
  single <- pls2(d$X, d$Y[, 1], ncomp = 4)
  null_device()
  cases <- list(list(six, c(paste0("r", 1:6), "Total")), list(single, rownames(single$Q2)))
  for (case in cases) {
    drawn <- case[[1]]$Q2
    bars <- plot(case[[1]], type = "q2")
    expect_identical(rownames(bars$bars), case[[2]])
    expect_length(unique(bars$col), length(case[[2]]))
    # (bars below the floor are cut there)
    expect_true(bars$ylim[1] <= max(min(bars$bars, 0), bars$floor) &&
                  bars$ylim[2] >= max(bars$bars, 0.0975))
  }
  expect_true(min(six$Q2) < 0)
  expect_identical(plot(single, type = "q2")$legend, "limit 0.0975")
  # The caller's range wins.
  expect_identical(plot(six, type = "q2", ylim = c(-2, 2))$ylim, c(-2, 2))
})

test_that("plots refuse a bad col with the numbers", {
  L <- linnerud_frame()
  fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, data = L, ncomp = 2)
  null_device()
  expect_error_cases(list(
    list(quote(plot(fit, type = "scores", col = factor(1:5))),
         "col has 5 values but the fit has 20 rows: give one group per row"),
    list(quote(plot(fit, type = "scores", col = "Wieght")),
         "col = \"Wieght\" is neither a colour nor a column of the data the fit was made from \\('Chins', 'Situps', 'Jumps', 'Weight', 'Waist', 'Pulse'\\)"),
    list(quote(plot(fit, type = "spectra")), "type must be one of .*\"vip\"; got \"spectra\"")))
})

# Cross-validated residuals of the training rows written out: 0 components
# predict each segment's rows by the mean of the other rows.
literal_cv_residuals <- function(fit, Y, segments) {
  n <- nrow(Y)
  k <- fit$ncomp + 1L
  out <- array(NA_real_, c(n, ncol(Y), k))
  for (s in segments) out[s, , 1L] <- Y[s, ] - rep(colMeans(Y[-s, , drop = FALSE]), each = length(s))
  for (a in seq_len(fit$ncomp)) out[, , a + 1L] <- Y - fit$cvpred[, , a]
  out
}

test_that("the default view is RMSECV with the one-sigma rule's bars, per response and pooled", {
  d <- random_xy(n = 30, p = 8, q = 3, seed = 11)
  colnames(d$Y) <- c("a", "b", "c")
  set.seed(5)
  cases <- list(list(pls2(d$X, d$Y, ncomp = 4, scale = TRUE), as.list(1:30)),
                list(pls2(d$X, d$Y, ncomp = 4, validation = "CV", segments = 6), NULL))
  cases[[2]][[2]] <- cases[[2]][[1]]$segments
  null_device()
  for (case in cases) {
    fit <- case[[1]]
    drawn <- plot(fit)
    expect_identical(drawn$type, "validation")
    expect_identical(drawn$panels, c("a", "b", "c", "pooled"))
    for (r in colnames(d$Y)) expect_identical(drawn$values[[r]], fit$RMSECV[r, ])
    e <- literal_cv_residuals(fit, d$Y, case[[2]])
    # The residuals give the fit's RMSECV with 0 components too.
    expect_equal(sqrt(colMeans(e[, , 1]^2)), unname(fit$RMSECV[, 1]), tolerance = 1e-12)
    for (r in 1:3)
      expect_equal(unname(drawn$se[[r]]), apply(e[, r, ], 2, stats::sd) / sqrt(30),
                   tolerance = 1e-12)
    s <- if (fit$preparation[["scaleY"]]) apply(d$Y, 2, stats::sd) else c(1, 1, 1)
    es <- sweep(e, 2, s, "/")
    expect_equal(unname(drawn$values$pooled), sqrt(apply(es^2, 3, mean)), tolerance = 1e-12)
    expect_equal(unname(drawn$se$pooled), apply(es, 3, stats::sd) / sqrt(90), tolerance = 1e-12)
    # The one-sigma rule's line: the lowest pooled RMSECV; the selection is
    # the fewest components whose lower bar end is under it.
    expect_identical(drawn$threshold, list(pooled = min(drawn$values$pooled)))
    lower <- drawn$values$pooled - drawn$se$pooled
    expect_identical(drawn$selected, min(which(lower < drawn$threshold$pooled)) - 1L)
    expect_identical(drawn$selected, fit$selected)
    expect_identical(drawn$rule, "onesigma")
  }
  # One response: its own panel, no pooled one.
  one <- plot(pls2(d$X, d$Y[, 1], ncomp = 3))
  expect_length(one$panels, 1L)
})

test_that("the error view says when the selection is the largest number fitted", {
  d <- spectra_xy(n = 30, p = 12, q = 1)
  null_device()
  short <- pls2(d$X, d$Y, ncomp = 2)
  long <- pls2(d$X, d$Y, ncomp = 6)
  expect_identical(short$selected, 2L)
  expect_match(plot(short)$sub, "the largest number fitted: the error may fall further; fit more components")
  expect_lt(long$selected, 6L)
  expect_null(plot(long)$sub)
})

test_that("newdata adds the test rows to the error and prediction views", {
  L <- linnerud_frame()
  train <- L[1:15, ]
  test <- L[16:20, ]
  test$Pulse[2] <- NA
  fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, data = train, ncomp = 3,
              scale = TRUE)
  null_device()
  r <- rmsep(fit, test)
  drawn <- expect_silent(plot(fit, newdata = test))
  for (resp in rownames(r$RMSEP)) expect_identical(unname(drawn$test[[resp]]), unname(r$RMSEP[resp, ]))
  expect_identical(unname(drawn$test$pooled), unname(r$pooled["RMSEP", ]))
  expect_identical(drawn$legend[1:2], c("RMSECV, +/- 1 s.e.", "test RMSEP"))
  pred <- expect_silent(plot(fit, type = "prediction", ncomp = 2, newdata = test))
  expect_identical(pred$test$predicted, predict(fit, test, ncomp = 2))
  expect_identical(pred$test$observed[, "Pulse"], as.numeric(test$Pulse))
  expect_length(unique(pred$col), 2L)
  expect_identical(pred$legend, c("cross-validated (15 rows)", "test (5 rows)"))
  # A matrix fit takes the responses as response =.
  mfit <- pls2(train[, 1:3], train[, 4:6], ncomp = 3, scale = TRUE)
  expect_identical(plot(mfit, newdata = test[, 1:3], response = test[, 4:6])$test, drawn$test)
  # A classifier's view is its error rate, the test rows' beside it.
  iris <- iris_frame()
  rows <- c(1:35, 51:85, 101:135)
  cls <- pls2(Species ~ ., data = iris[rows, ], ncomp = 3)
  e <- plot(cls, newdata = iris[-rows, ])
  expect_identical(e$values$`error rate`, cls$cv_error["error rate", ])
  expect_identical(unname(e$test$`error rate`), unname(rmsep(cls, iris[-rows, ])$error[1, ]))
})

test_that("labels = names the points by row name, number, a column of the data, or a vector", {
  L <- linnerud_frame()
  rownames(L) <- sprintf("man%02d", seq_len(nrow(L)))
  fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, data = L, ncomp = 2)
  null_device()
  cases <- list(list(TRUE, rownames(L)), list("names", rownames(L)),
                list("numbers", as.character(1:20)), list("Pulse", as.character(L$Pulse)),
                list(letters[1:20], letters[1:20]))
  for (case in cases) {
    drawn <- expect_silent(plot(fit, type = "scores", labels = case[[1]]))
    expect_true(length(drawn$labels) > 0 && all(drawn$labels %in% case[[2]]),
                label = format(case[[1]][1]))
    pred <- expect_silent(plot(fit, type = "prediction", labels = case[[1]]))
    expect_true(all(unlist(pred$labels) %in% case[[2]]), label = format(case[[1]][1]))
  }
  # Outliers name their flagged rows in the text asked for.
  out <- plot(fit, type = "outliers", labels = "numbers")
  expect_identical(sort(out$labels), sort(as.character(match(out$flagged, rownames(L))))[
    seq_along(out$labels)])
  expect_error_cases(list(
    list(quote(plot(fit, type = "scores", labels = "Height")),
         "labels = \"Height\" is not a column of the data the fit was made from \\('Chins', 'Situps'"),
    list(quote(plot(fit, type = "scores", labels = 1:3)),
         "labels must be TRUE, FALSE, .* or one label per row \\(20\\); got 3 values"),
    list(quote(plot(fit, type = "loadings", labels = TRUE)),
         "plot type \"loadings\" does not take 'labels'")))
})

test_that("a classifier's error view draws the balanced error rate beside the error rate", {
  iris <- iris_frame()
  # Unequal classes, so that the two rates differ.
  rows <- c(1:40, 51:70, 101:150)
  cls <- pls2(Species ~ ., data = iris[rows, ], ncomp = 3)
  null_device()
  e <- plot(cls)
  expect_identical(e$values$`error rate`, cls$cv_error["error rate", ])
  expect_identical(e$extra$`error rate`, cls$cv_error["balanced error rate", ])
  expect_true(any(e$extra$`error rate` != e$values$`error rate`))
  expect_true("cross-validated balanced error rate" %in% e$legend)
  expect_match(e$main, "^Cross-validated error rate: [0-9] components? selected \\(error\\)")
})

test_that("every view refuses the arguments it does not use, naming them", {
  L <- linnerud_frame()
  fit <- pls2(cbind(Weight, Waist, Pulse) ~ Chins + Situps + Jumps, data = L, ncomp = 2)
  null_device()
  expect_error_cases(list(
    list(quote(plot(fit, type = "prediction", newdta = L)),
         "^plot type \"prediction\" does not take 'newdta'; it takes ncomp, newdata, response, labels and the graphical parameters main, "),
    list(quote(plot(fit, type = "q2", ncomp = 2, level = 0.9)),
         "^plot type \"q2\" does not take 'level', 'ncomp'; it takes the graphical parameters main"),
    list(quote(plot(fit, type = "scores", newdata = L)), "plot type \"scores\" does not take 'newdata'"),
    list(quote(plot(fit, type = "loadings", ncomp = 1)), "plot type \"loadings\" does not take 'ncomp'"),
    list(quote(plot(fit, "validation", 1:2, 0.9)), "plot type \"validation\" does not take 'comps', 'level'"),
    list(quote(plot(fit, type = "q2", pch = 2)), "plot type \"q2\" does not take 'pch'"),
    list(quote(plot(fit, type = "outliers", border = "red")), "plot type \"outliers\" does not take 'border'"),
    list(quote(plot(fit, response = L[, 4:6])), "response is given without newdata")))
  # The graphical parameters each view takes draw without a warning.
  for (type in c("validation", "q2", "prediction", "scores", "loadings", "weights", "outliers",
                 "coefficients", "vip"))
    expect_silent(plot(fit, type = type, main = "mine", xlab = "x", ylab = "y", col = "red"))
  expect_identical(plot(fit, ylim = c(0, 40))$ylim[, "Weight"], c(0, 40))
})

test_that("fits without the whole model's cross-validation fall back to a view they have", {
  d <- random_xy(n = 20, p = 5, q = 2, seed = 2)
  null_device()
  fold <- pls2(d$X, d$Y, ncomp = 3, cv_prep = "fold")
  expect_identical(plot(fold)$type, "q2")
  # ... and with test rows, their curve beside the fitted error.
  tested <- plot(fold, newdata = d$X[1:5, ], response = d$Y[1:5, ])
  expect_identical(c(tested$type, tested$estimate), c("validation", "train"))
  expect_identical(tested$test[[1]], rmsep(fold, d$X[1:5, ], d$Y[1:5, ])$RMSEP[1, ])
  none <- pls2(d$X, d$Y, ncomp = 3, validation = "none")
  drawn <- plot(none, newdata = d$X[1:5, ], response = d$Y[1:5, ])
  expect_identical(drawn$estimate, "train")
  for (r in 1:2)
    expect_equal(unname(drawn$values[[r]]),
                 vapply(0:3, function(a) sqrt(mean((d$Y[, r] - fitted(none, ncomp = a)[, r])^2)), 0),
                 tolerance = 1e-12)
  expect_null(drawn$se)
})
