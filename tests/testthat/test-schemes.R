# The cross-validation schemes as objects: one shape from every run(), the
# same fit on all rows whichever scheme validates it, and one PRESS sum and
# one Q2 across the schemes and the compiled code.

scheme_cases <- function() {
  d <- random_xy(n = 31, p = 6, q = 3, seed = 4)
  holed <- list(X = with_holes(d$X, 0.06, seed = 4), Y = with_holes(d$Y, 0.04, seed = 5))
  list(list(what = "complete", d = d, missing = "rows"),
       list(what = "missing cells", d = holed, missing = "nipals"))
}

# Literal: the sums over the rows in increasing order from 0, in double, a
# missing cell adding nothing.
row_order_press <- function(resid) {
  out <- matrix(0, dim(resid)[2], dim(resid)[3])
  for (i in seq_len(dim(resid)[1])) {
    e <- resid[i, , ] * resid[i, , ]
    e[is.na(e)] <- 0
    out <- out + e
  }
  unname(out)
}

test_that("every scheme gives one shape and the fit on all rows of every other", {
  for (case in scheme_cases()) {
    fits <- lapply(list(none = list(validation = "none"), model = list(cv_prep = "model"),
                        fold = list(cv_prep = "fold"), once = list(cv_prep = "once")),
                   function(a) withr::with_seed(2, do.call(pls2, c(list(
                     case$d$X, case$d$Y, ncomp = 3, scale = TRUE, segments = 5,
                     missing = case$missing, progress = FALSE, threads = 1),
                     utils::modifyList(list(validation = "CV"), a)))))
    for (name in names(fits)[-1]) {
      info <- paste(case$what, name)
      for (m in c("W", "T", "P", "C", "U", "RSS", "Xres", "Yres"))
        expect_identical(fits[[name]][[m]], fits$none[[m]], info = paste(info, m))
      expect_identical(dim(fits[[name]]$passes$cv), c(5L, 3L), info = info)
      expect_identical(dim(fits[[name]]$PRESS), c(3L, 3L), info = info)
    }
    # The run() of each scheme on the problem fit_pls2() prepares.
    X <- unname(case$d$X)
    Y <- unname(case$d$Y)
    holes <- anyNA(X) || anyNA(Y)
    present <- quorvex:::present_cells(X, Y, holes)
    px <- quorvex:::prepare_columns(X, "X", TRUE, FALSE, present = present$X)
    py <- quorvex:::prepare_columns(Y, "Y", TRUE, FALSE, present = present$Y)
    segs <- unname(split(seq_len(nrow(X)), rep_len(1:5, nrow(X))))
    seg <- quorvex:::encode_segments(segs)
    rss0 <- colSums(py$data^2, na.rm = TRUE)
    problem <- test_problem(px$data, py$data, seg, center = TRUE, holes = holes)
    pr <- quorvex:::cv_task(problem, py, 2L, rss0, 1L, FALSE, quorvex:::executor(NULL), TRUE,
                            NULL, NULL)
    runs <- list(none = quorvex:::pick_scheme(FALSE, FALSE)$run(pr),
                 model = quorvex:::pick_scheme(TRUE, TRUE)$run(pr),
                 fold = quorvex:::pick_scheme(TRUE, FALSE)$run(pr))
    for (name in names(runs)) {
      r <- runs[[name]]
      info <- paste(case$what, name, "run()")
      expect_identical(names(r), c("fit", "press", "passes", "status", "models", "cv"),
                       info = info)
      expect_identical(dim(r$passes), c(5L, 2L), info = info)
      expect_identical(dim(r$status), c(5L, 2L), info = info)
      expect_identical(is.null(r$press), name == "none", info = info)
      if (!is.null(r$press)) expect_identical(dim(r$press), c(3L, 2L), info = info)
      expect_identical(is.null(r$models), name != "model", info = info)
      expect_identical(r$fit$W, runs$none$fit$W, info = info)
      expect_identical(r$fit$RSS, runs$none$fit$RSS, info = info)
    }
    expect_true(all(runs$model$passes > 0) && all(runs$fold$passes > 0), info = case$what)
    expect_false(is.null(runs$model$models$wseg), info = case$what)
  }
})

test_that("PRESS sums the rows in order in double and Q2 is 1 - PRESS / RSS, in every scheme", {
  for (case in scheme_cases()) {
    # Without centring or scaling the cross-validated predictions are the
    # models' own, so the literal sum sees the residuals the fit summed.
    fit <- withr::with_seed(2, pls2(case$d$X, case$d$Y, ncomp = 3, center = FALSE,
                                    validation = "CV", segments = 5, missing = case$missing,
                                    progress = FALSE, threads = 1))
    resid <- array(case$d$Y, dim(fit$cvpred)) - fit$cvpred
    expect_identical(unname(fit$PRESS), row_order_press(resid), info = case$what)
    Y0 <- array(case$d$Y, c(dim(resid)[1:2], 1L))
    expect_identical(unname(fit$PRESS0), c(row_order_press(Y0)), info = case$what)
    rss <- fit$RSS[, 1:3]
    expect_identical(fit$Q2, 1 - fit$PRESS / rss, info = case$what)
    expect_identical(fit$Q2total, 1 - colSums(fit$PRESS) / colSums(rss), info = case$what)
    expect_identical(fit$Q2cum["Total", ],
                     stats::setNames(1 - colSums(fit$PRESS) / sum(fit$RSS[, 1]), names(fit$Q2total)),
                     info = case$what)
  }
  # With missing cells the first component's left-out fits are the
  # one-component models under both schemes: the same PRESS to the bit.
  holed <- scheme_cases()[[2]]$d
  one <- function(prep) withr::with_seed(3, pls2(holed$X, holed$Y, ncomp = 1, scale = TRUE,
                                                 cv_prep = prep, missing = "nipals",
                                                 progress = FALSE, threads = 1))
  expect_identical(one("fold")$PRESS, one("model")$PRESS)
  # The per-component Q2 in R is the compiled code's, bit for bit.
  d <- scheme_cases()[[1]]$d
  seg <- quorvex:::encode_segments(as.list(seq_len(nrow(d$X))))
  native <- quorvex:::native_fit(test_problem(d$X, d$Y, seg, center = TRUE), 3L,
                                 colSums(d$Y^2), 1L)
  rss <- matrix(native$RSS, 3)[, 1:3]
  expect_identical(quorvex:::q2(native$PRESS, c(rss)), native$Q2)
})
