# The rules that choose the number of components at their edges, the
# selection at the largest number fitted, and the default ncomp.

test_that("the Q2 rule steps over weak components but stops at a harmful one", {
  limit <- 1 - 0.95^2
  # q2total, harmful (NULL: Q2 total < 0), the pick, the component it stopped at.
  cases <- list(
    list(c(0.05, 0.33, 0.33), NULL, 3L, NA),     # a weak first component, strong ones after
    list(c(0.5, 0.2, 0.05, 0.3), NULL, 4L, NA),
    list(c(0.4, 0.05, 0.02), NULL, 1L, NA),       # weak ones at the end are not kept
    list(c(0.05, 0.01), NULL, 0L, NA),
    list(c(0.4, -0.1, 0.5), NULL, 1L, 2L),        # harmful, then strong: stopped
    list(c(0.4, -0.1, 0.05), NULL, 1L, NA),       # harmful, nothing strong after it
    list(c(-Inf, 0.3), NULL, 0L, 1L),
    list(c(0.4, NaN, 0.3), NULL, 1L, 2L),         # undefined counts as harmful
    list(c(limit, limit - 1e-12), NULL, 1L, NA),
    list(c(0.3, 0.05, 0.3), c(FALSE, TRUE, FALSE), 1L, 2L),  # RMSECV rises at 2
    list(c(0.3, 0.3), c(TRUE, FALSE), 0L, 1L),
    list(c(0.3, 0.3), c(FALSE, NA), 1L, NA),
    list(numeric(0), NULL, 0L, NA))
  for (case in cases) {
    label <- paste(format(case[[1]]), collapse = " ")
    harmful <- case[[2]] %||% (case[[1]] < 0)
    expect_identical(quorvex:::suggested_ncomp(case[[1]], harmful), case[[3]], label = label)
    expect_identical(quorvex:::q2_rule_stop(case[[1]], harmful), as.integer(case[[4]]),
                     label = label)
  }
})

test_that("the Q2 rule of a whole-model fit stops where the literal PRESS rises", {
  d <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  fit <- pls2(d$X, d$Y, ncomp = 5, threads = 2, select = "q2")
  # PRESS from the cross-validated predictions, in the units of Y (not
  # scaled); with 0 components each row is predicted by the others' mean.
  Y <- d$Y
  n <- nrow(Y)
  mean0 <- (matrix(colSums(Y), n, 3, byrow = TRUE) - Y) / (n - 1)
  press <- c(sum((Y - mean0)^2),
             vapply(seq_len(5), function(a) sum((Y - fit$cvpred[, , a])^2), 0))
  harmful <- diff(press) > 0
  expect_equal(unname(quorvex:::harmful_components(fit)), harmful)
  want <- quorvex:::suggested_ncomp(unname(fit$Q2total), harmful)
  expect_identical(fit$selected, want)
  expect_identical(fit$selection[["q2"]], want)
  # Under the per-component schemes a harmful component is one with Q2 total < 0.
  fold <- pls2(d$X, d$Y, ncomp = 5, threads = 2, cv_prep = "fold")
  expect_identical(unname(quorvex:::harmful_components(fold)), unname(fold$Q2total < 0))
})

test_that("one-sigma takes the lowest error itself when its residuals have no spread", {
  # The fixture: Y constant and not centred, so that 0 components leave
  # every residual 1: the lowest RMSECV, with a standard error of 0.
  set.seed(1)
  expect_silent(fit <- pls2(matrix(rnorm(100), 20), rep(1, 20), ncomp = 2, center = FALSE,
                            threads = 2))
  expect_identical(fit$selected, fit$selection[["min"]])
  expect_true(is.finite(fit$selected))
  base <- matrix(c(-1, 1), 10, 2)
  arrays <- list(
    # constant residuals at the best (2 components), wider and larger before it
    constant = list(array(c(3 * base, 2 * base + 1.5, matrix(0.5, 10, 2)), c(10, 2, 3)), 2L),
    # an exact fit at 1 component, then worse
    exact = list(array(c(3 * base, matrix(0, 10, 2), base), c(10, 2, 3)), 1L),
    # one residual per number: no standard deviation at all
    single = list(array(c(2, 1, 1.5), c(1, 1, 3)), 1L))
  for (name in names(arrays)) {
    resid <- arrays[[name]][[1]]
    expect_silent(got <- quorvex:::select_onesigma(resid))
    expect_identical(got, arrays[[name]][[2]], label = name)
    expect_identical(got, quorvex:::select_min(resid), label = name)
    expect_silent(quorvex:::select_randomization(resid, 99, 0.01))
  }
  # With spread at the best the rule is pls's, unchanged: a noisier fewer is kept.
  noisy <- array(c(3 * base, 1.05 * base, base), c(10, 2, 3))
  expect_identical(quorvex:::select_onesigma(noisy), 1L)
})

test_that("print and summary say when the selection is the largest number fitted", {
  d <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  fit <- pls2(d$X, d$Y, ncomp = 2, threads = 2)
  expect_identical(fit$selected, 2L)
  expect_true(quorvex:::selected_at_largest(fit))
  line <- "2 components selected: the largest number fitted; the error may fall further: fit more (ncomp = 4)."
  expect_true(line %in% capture.output(print(fit)))
  expect_true(line %in% capture.output(print(summary(fit))))
  # At min(n - 1, p) there is no more to fit.
  all_of <- pls2(d$X[, 1:3], d$Y, ncomp = 3, threads = 2)
  expect_identical(all_of$selected, 3L)
  expect_true(any(grepl("the largest number fitted, and the most these data allow",
                        capture.output(print(all_of)), fixed = TRUE)))
  # Below the largest, and without cross-validation, nothing is said.
  w <- random_xy(n = 30, p = 11, q = 2, seed = 7)
  more <- pls2(w$X, w$Y, ncomp = 6, threads = 2)
  expect_lt(more$selected, 6L)
  expect_false(quorvex:::selected_at_largest(more))
  expect_false(any(grepl("largest number fitted", capture.output(print(more)))))
  none <- pls2(d$X, d$Y, ncomp = 2, validation = "none")
  expect_false(quorvex:::selected_at_largest(none))
  # Data explained exactly after the first component: more would fit rounding.
  X <- qr.Q(qr(d$X[, 1:4]))
  expect_warning(exact <- pls2(X, X[, 1] * 3, ncomp = 3, threads = 2),
                 "exactly explained after component 1")
  exact$selected <- 3L
  expect_false(quorvex:::selected_at_largest(exact))
  exact$selected <- 1L
  exact$ncomp <- 1L
  expect_true(quorvex:::selected_at_largest(exact))
})

test_that("print and summary say which number the methods use when the Q2 marks differ", {
  d <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  fit <- pls2(d$X, d$Y, ncomp = 5, threads = 2)
  marked <- which(fit$Q2total >= 1 - 0.95^2)
  note <- grep("^Q2 total reaches 0.0975 for components", capture.output(print(fit)), value = TRUE)
  if (identical(unname(marked), seq_len(fit$selected))) {
    expect_length(note, 0)
  } else {
    expect_length(note, 1)
    expect_match(note, sprintf("the methods use %d, the one-sigma rule's pick on RMSECV", fit$selected))
  }
  # Crafted: marks at 1 to 3 and 5, one-sigma at 6 under the whole model.
  f <- list(k = 6L, select = "onesigma", selection = c(onesigma = 6L), ncomp = 8L,
            cv_prep = "model", at_largest = FALSE, more = 16L, q2_stop = NA_integer_,
            marked = c(1:3, 5L))
  lines <- quorvex:::selection_lines(f)
  expect_identical(lines[2], paste0("Q2 total reaches 0.0975 for components 1-3, 5; the methods use 6, ",
                                    "the one-sigma rule's pick on RMSECV (Q2 sets the left-out error ",
                                    "against the fitted RSS of one component fewer, not against PRESS)."))
  # The Q2 rule's stop is named where its pick is shown.
  f <- list(k = 1L, select = "q2", selection = c(onesigma = 3L, q2 = 1L), ncomp = 4L,
            cv_prep = "model", at_largest = FALSE, more = 8L, q2_stop = 2L, marked = c(1L, 3L))
  lines <- quorvex:::selection_lines(f)
  expect_match(lines[1], "^Selected number of components: 1 \\(Q2 rule.*harmful one; stopped at component 2, which makes the cross-validation worse, though a later one reaches 0.0975\\); the methods use it")
  expect_match(lines[3], "the methods use 1, the Q2 rule's pick (it steps over weak components before a stronger one and stops at a harmful one).", fixed = TRUE)
  f$select <- "onesigma"
  f$k <- 3L
  expect_match(quorvex:::selection_lines(f)[2], "^Other rules pick: q2 1 \\(stopped at component 2,")
})

test_that("the default ncomp is min(10, n - 1, p) within what every left-out fit takes", {
  # n, p, segments (NULL: no cross-validation), center, the default.
  loo <- function(n) as.list(seq_len(n))
  cases <- list(
    list(1000, 100, loo(1000), TRUE, 10L),
    list(60, 5000, loo(60), TRUE, 10L),
    list(20, 3, loo(20), TRUE, 3L),
    list(3, 5, loo(3), TRUE, 1L),      # leave-one-out on 3 rows: 1
    list(3, 5, loo(3), FALSE, 2L),
    list(3, 5, NULL, TRUE, 2L),        # validation = "none": n - 1
    list(8, 20, split(1:8, rep(1:2, 4)), TRUE, 3L),  # segments of 4: 8 - 4 - 1
    list(4, 20, list(1:3, 4), TRUE, 1L),             # never below 1
    list(12, 1, loo(12), TRUE, 1L))
  for (case in cases) {
    expect_identical(quorvex:::default_ncomp(case[[1]], case[[2]], case[[3]], case[[4]]),
                     case[[5]], label = paste(case[1:2], collapse = " x "))
  }
  L <- linnerud_frame()
  # Every entry takes it: the matrix and formula methods, with LOO, CV and none.
  fits <- list(pls2(L[, 1:3], L[, 4:6], threads = 2),
               pls2(cbind(Weight, Waist, Pulse) ~ ., data = L, threads = 2),
               pls2(L[, 1:3], L[, 4:6], validation = "CV", segments = 4, threads = 2),
               pls2(L[, 1:3], L[, 4:6], validation = "none"),
               pls2(L[, 1:3], L[, 4:6], cv_prep = "fold", threads = 2),
               pls2_loo(L[, 1:3], L[, 4:6], ncomp = NULL, threads = 2))
  for (fit in fits) expect_identical(fit$ncomp, 3L)
  expect_identical(fits[[1]]$W, pls2(L[, 1:3], L[, 4:6], ncomp = 3, threads = 2)$W)
  # The smallest data: 3 rows, leave-one-out or none.
  tiny <- data.frame(x1 = c(1, 2, 4), x2 = c(3, 1, 2), y = c(1, 3, 2))
  expect_silent(one <- pls2(tiny[, 1:2], tiny$y, threads = 1))
  expect_identical(one$ncomp, 1L)
  expect_identical(pls2(tiny[, 1:2], tiny$y, validation = "none")$ncomp, 2L)
  # Below the rank of X the default is the rank, where an explicit ncomp is an error.
  set.seed(3)
  Z <- matrix(rnorm(40), 20)
  X <- cbind(Z, Z %*% c(1, 2), Z %*% c(2, -1))
  y <- Z %*% c(1, -1) + rnorm(20, sd = 0.1)
  expect_identical(pls2(X, y, threads = 2)$ncomp, 2L)
  expect_identical(pls2(X, y, cv_prep = "fold", threads = 2)$ncomp, 2L)
  expect_error(pls2(X, y, ncomp = 3, threads = 2), "the rank of X")
})

test_that("every rule of the registry is described, callable and reachable by name", {
  rules <- quorvex:::select_rules
  d <- random_xy(n = 30, p = 6, q = 3, seed = 7)
  fit <- pls2(d$X, d$Y, ncomp = 5, threads = 2)
  resid <- sweep(quorvex:::cv_residuals(fit), 2L, fit$scale$Y, "/")
  classes <- factor(rep(c("a", "b", "c"), 10))
  for (name in rules) {
    rule <- quorvex:::selection_rule_of(name)
    expect_true(is.function(rule$pick), label = name)
    expect_true(is.character(rule$describe) && nzchar(rule$describe), label = name)
    expect_true(is.character(rule$marks_note) && nzchar(rule$marks_note), label = name)
    expect_true(rule$reads %in% c("residuals", "q2", "classes"), label = name)
    set.seed(1)
    got <- quorvex:::select_all(resid, fit$Q2total, classes = classes, pred = fit$cvpred,
                                rules = name)
    expect_identical(names(got), rules)
    expect_true(got[[name]] %in% 0:5, label = name)
    expect_true(all(is.na(got[names(got) != name])), label = name)
  }
  # Each numeric rule is pls2()'s select, its pick the fit's selection.
  for (name in setdiff(rules, "error")) {
    set.seed(2)
    chosen <- pls2(d$X, d$Y, ncomp = 5, threads = 2, select = name)
    expect_identical(chosen$rule, name)
    expect_identical(chosen$selected, chosen$selection[[name]], label = name)
    expect_true(any(grepl(quorvex:::rule_description(name), capture.output(print(chosen)),
                          fixed = TRUE)), label = name)
  }
  # The rules computed beside the chosen one: those that draw or are asked
  # for by name only when chosen; per component, Q2 alone.
  expect_identical(quorvex:::computed_rules("onesigma", TRUE), c("onesigma", "min", "q2", "error"))
  expect_identical(quorvex:::computed_rules("wold", TRUE), c("onesigma", "min", "q2", "wold", "error"))
  expect_identical(quorvex:::computed_rules("q2", FALSE), "q2")
  # An unknown name is an error that lists the rules.
  expect_error(quorvex:::selection_rule_of("fewest"),
               "unknown selection rule \"fewest\": the rules are \"onesigma\", \"randomization\"")
  expect_error(quorvex:::select_all(resid, fit$Q2total, rules = "fewest"), "unknown selection rule")
  expect_error(pls2(d$X, d$Y, ncomp = 5, select = "fewest"),
               "select must be one of \"onesigma\", \"randomization\", \"min\", \"q2\", \"halfsigma\", \"wold\", \"error\"; got \"fewest\"",
               fixed = TRUE)
  expect_error(pls2(d$X, d$Y, ncomp = 5, select = "wold", cv_prep = "fold"),
               "select = \"wold\" needs the whole model's cross-validated residuals")
})

test_that("the half-sigma rule and Wold's R on crafted curves", {
  base <- matrix(c(-1, 1), 10, 1)
  # Pooled RMSECV 3, 1.2, 1.05, 1, 1.02: one standard error is about 0.23 at the lowest.
  resid <- array(c(3 * base, 1.2 * base, 1.05 * base, base, 1.02 * base), c(10, 1, 5))
  se <- 1 / sqrt(10) * sqrt(10 / 9)
  expect_identical(quorvex:::select_onesigma(resid), 1L)
  expect_identical(quorvex:::select_sigma(resid, 0.5), 2L)   # 1.05 - se / 2 < 1, 1.2 - se / 2 > 1
  expect_identical(quorvex:::select_sigma(resid, 1), quorvex:::select_onesigma(resid))
  expect_lt(1.05 - se / 2, 1)
  expect_gt(1.2 - se / 2, 1)
  expect_identical(quorvex:::select_wold(resid), 3L)          # 1.02 >= 1 after 3
  expect_identical(quorvex:::select_wold(resid, 0.95), 3L)    # (1 / 1.05)^2 = 0.907
  expect_identical(quorvex:::select_wold(resid, 0.9), 2L)
  expect_identical(quorvex:::select_wold(resid[, , 1:4, drop = FALSE]), 3L)  # falls to the end
})
