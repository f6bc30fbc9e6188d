# The fit: fit_pls2() checks the data, prepares them, picks the
# cross-validation scheme (schemes.R) and runs it, assembles the fit with
# what it keeps of the left-out models, and selects the number of
# components.

# A fit counts as exact when the residual sum of squares of a response falls
# to this fraction of its value before the first component: then every
# residual is at the level of rounding error.
exact_fraction <- 1e-20

fit_pls2 <- function(X, Y, ncomp, center, scale, call, threads = default_threads(),
                     cv_prep = "model", validation = "LOO", segments = 7,
                     segment.type = "random", cluster = NULL, progress = FALSE,
                     select = NULL, classes = NULL, missing = "rows") {
  missing <- check_choice(missing, "missing", c("rows", "nipals"))
  m <- fit_matrices(X, Y, missing)
  n <- nrow(m$X)
  if (missing(ncomp)) stop("ncomp is missing: give the number of components", call. = FALSE)
  # ncomp = NULL: the default, set once the segments are known.
  chosen <- is.null(ncomp)
  if (!chosen) ncomp <- check_ncomp(ncomp, n, ncol(m$X))
  sw <- fit_switches(center, scale, threads, cv_prep, validation, select, segment.type,
                     progress, classes)
  # Where the left-out fits run, chosen here once.
  runs_on <- executor(cluster)
  d <- prepared_fit(m, sw, missing)
  segs <- if (d$validated) make_segments(n, sw$validation, segments, sw$segment.type)
          else loo_segments(n)
  # The left-out fits are centred again on their remaining rows unless the
  # data are prepared once.
  recentred <- sw$center && sw$cv_prep != "once"
  if (d$validated && !chosen) ncomp <- segment_ncomp(ncomp, segs, recentred)
  d$problem <- fit_problem_of(d, segs, sw)
  d$present <- NULL
  d <- c(d, list(segs = segs, runs_on = runs_on, call = call),
         sw[c("validation", "cv_prep", "center", "scale_x", "scale_y", "pareto", "threads",
              "progress", "select")],
         list(classes = classes, missing = missing), m[c("X", "Y", "obs", "names_given")])
  if (!chosen) return(fit_prepared(d, ncomp, chosen = FALSE))
  # ncomp not given: fit until the error curve has turned (ncomp_search.R).
  p <- ncol(m$X)
  validated_segs <- if (d$validated) segs
  search_ncomp(d, first = default_ncomp(n, p, validated_segs, recentred),
               top = default_ncomp(n, p, validated_segs, recentred, cap = Inf))
}

# X and Y as the fit takes them: numeric matrices (with NA cells only under
# missing = "nipals"), one row per observation on both sides, named alike
# (`obs`), at least 3 rows.
fit_matrices <- function(X, Y, missing) {
  # A data frame always names its rows (automatic names "1", "2", ...), and
  # the fit's rows take them as lm() and pls do; a matrix without row names
  # leaves the rows unnamed.
  frame_rows <- is.data.frame(X) || is.data.frame(Y)
  X <- as_data_matrix(X, "X", missing_ok = missing == "nipals")
  Y <- as_data_matrix(Y, "Y", missing_ok = missing == "nipals")
  names_given <- attr(X, "names_given")
  X <- strip_names_flag(X)
  Y <- strip_names_flag(Y)
  n <- nrow(X)
  if (nrow(Y) != n)
    stop(sprintf("X has %d rows but Y has %d: both need one row per observation",
                 n, nrow(Y)), call. = FALSE)
  # Both sides named alike, so that residuals and refits from the data
  # carry the names whichever side gave them.
  obs <- rownames(X) %||% rownames(Y) %||% if (frame_rows) as.character(seq_len(n))
  X <- with_row_names(X, obs)
  Y <- with_row_names(Y, obs)
  if (n < 3)
    stop(sprintf("X and Y need at least 3 rows (observations), got %d: each leave-one-out fit needs 2 rows or more",
                 n), call. = FALSE)
  list(X = X, Y = Y, obs = obs, names_given = names_given)
}

# The fit's switches, checked in the order the user reads them.
fit_switches <- function(center, scale, threads, cv_prep, validation, select, segment.type,
                         progress, classes) {
  center <- check_flag(center, "center")
  given <- paste(deparse(scale), collapse = "")
  scale <- check_scale(scale)
  threads <- check_threads(threads)
  cv_prep <- check_choice(cv_prep, "cv_prep", c("model", "fold", "once"))
  validation <- check_choice(validation, "validation", c("LOO", "CV", "none"))
  select <- check_select(select, validation, cv_prep, !is.null(classes))
  segment.type <- check_choice(segment.type, "segment.type",
                               c("random", "consecutive", "interleaved"))
  progress <- check_flag(progress, "progress")
  list(center = center, given = given, pareto = scale == "pareto",
       scale_x = scale %in% c("X", "both", "pareto"), scale_y = scale %in% c("Y", "both"),
       threads = threads, cv_prep = cv_prep, validation = validation, select = select,
       segment.type = segment.type, progress = progress)
}

# The data prepared over their cells present, with the checks of what the
# fit can take: the prepared X and Y (px, py), the responses' sums of
# squares before the first component (rss0), X's (ssx), the missing cells,
# and the scheme.
prepared_fit <- function(m, sw, missing) {
  X <- m$X
  Y <- m$Y
  center <- sw$center
  # Complete data take the path of complete data whatever `missing` says:
  # the same bits as missing = "rows".
  cells <- if (missing == "nipals") sum(is.na(X)) + sum(is.na(Y)) else 0L
  holes <- cells > 0
  if (holes) {
    check_some_present(X, "X")
    check_some_present(Y, "Y")
    check_lone_responses(Y, center, sw$validation != "none")
  }
  present <- present_cells(X, Y, holes)
  px <- prepare_columns(X, "X", center, sw$scale_x, sw$given, pareto = sw$pareto,
                        present = present$X)
  # Y is scaled once on all rows, if at all: every left-out model weighs
  # the responses alike, and its predictions come back in Y's units through
  # these same factors.
  py <- prepare_columns(Y, "Y", center, sw$scale_y, sw$given, present = present$Y)
  if (all(px$data == 0, na.rm = TRUE))
    stop(sprintf("X is all zero%s: there is nothing to fit", if (center) " after centring" else ""),
         call. = FALSE)
  # The checks of sizes and rank on the cells present (a missing cell as 0).
  filled <- if (holes) function(x) { x[is.na(x)] <- 0; x } else identity
  check_magnitudes(filled(px$data), X, "X", center, sw$scale_x)
  check_magnitudes(filled(py$data), Y, "Y", center, sw$scale_y)
  rss0 <- if (holes) colSums(py$data * py$data, na.rm = TRUE) else colSums(py$data * py$data)
  empty <- which(rss0 == 0)
  if (length(empty) > 0)
    stop(sprintf("Y column %s is all zero%s: its residual sum of squares is 0, so Q2 is undefined",
                 describe_column(Y, empty[1]), if (center) " after centring" else ""),
         call. = FALSE)
  validated <- sw$validation != "none"
  list(px = px, py = py, rss0 = rss0, ssx = sum(px$data * px$data, na.rm = holes),
       scheme = pick_scheme(validated, sw$cv_prep == "model"), validated = validated,
       holes = holes, cells = cells, filled = filled, present = present)
}

# The problem every number of components of the fit shares: the prepared
# data `d`, the segments, and the left-out fits' own preparation.  They
# are centred again on their remaining rows unless the data are prepared
# once, and only X is scaled again there, as pls does.
fit_problem_of <- function(d, segs, sw) {
  fold <- sw$cv_prep != "once"
  fold_scale <- fold && sw$scale_x
  xfac <- if (d$validated && fold_scale)
    fold_scale_factors(d$px$data, segs, present = d$present$X)
  # Pareto: each left-out model divides by the square root of its own
  # rows' standard deviation.  With s the deviation over all rows and f
  # the factor that takes the prepared column to unit variance on them,
  # that is sqrt(f sqrt(s)) (the prepared column has deviation
  # s_k / sqrt(s), and sqrt(s / s_k) takes it to that model's Pareto
  # scaling); px$scale holds sqrt(s).
  if (sw$pareto && !is.null(xfac)) xfac <- sqrt(xfac * d$px$scale)
  prep <- left_out_preparation(center = fold && sw$center, scaled = fold_scale && !is.null(xfac),
                               xfac = xfac)
  fit_problem(d$px$data, d$py$data, encode_segments(segs), prep, holes = d$holes)
}

# The fit of prepared data `d` (what fit_pls2() checked and prepared) with
# ncomp components: as given (chosen FALSE, checked against the rank of X)
# or as a default or a look of the search (chosen TRUE: at most the rank).
fit_prepared <- function(d, ncomp, chosen) {
  first <- first_fit(d, ncomp, chosen)
  ncomp <- first$ncomp
  if (d$holes && d$validated) check_segments_missing(d$X, d$Y, d$segs)
  pr <- d$problem
  # The segments' models themselves, for prediction intervals, when they
  # take little enough room (intervals.R).
  keep <- d$scheme$whole && keeps_models(pr$seg$nseg, ncol(d$X), ncol(d$Y), ncomp)
  task <- cv_task(pr, d$py, ncomp, d$rss0, d$threads, d$progress, d$runs_on, keep, d$obs,
                  colnames(d$Y))
  run <- d$scheme$run(task, first$all_rows)
  fit <- assembled_fit(d, run, ncomp)
  if (d$scheme$whole) fit <- with_left_out_models(fit, run, task)
  class(fit) <- "quorvex"
  fitted <- sum(run$fit$start >= 0L)
  if (fitted < ncomp) fit <- unfitted_components(fit, fitted)
  if (d$validated) {
    warn_unconverged(fit)
    warn_degenerate(fit, d$segs)
  }
  # The checked data, for residuals and for the refits of permutation_test().
  fit$data <- list(X = d$X, Y = d$Y)
  # The fitted values of every number of components, as pls keeps them
  # (its coefplot() reads their size).
  fit$fitted.values <- fitted_array(fit)
  warn_if_exhausted(fit)
  select_components(fit, run$cv, d$py, d$select, d$classes, fitted)
}

# The number of components checked against the rank of X, and the fit on
# all rows first where it runs on its own: it often shows the rank is
# enough without the cost of qr().  ncomp as given (chosen FALSE) or at
# most the rank (chosen TRUE).
first_fit <- function(d, ncomp, chosen) {
  px <- d$px
  all_rows <- NULL
  if (!d$holes && d$scheme$apart) {
    all_rows <- fit_all_rows(d$problem, ncomp, d$rss0, d$threads)
    if (!chosen) {
      check_ncomp_rank(ncomp, px$data, d$center, d$scale_x, fit = all_rows, ssx = d$ssx)
    } else if (!rank_reached(all_rows, ncomp, px$data, d$ssx)) {
      # The default stays within the rank of X instead of failing on it.
      rank <- matrix_rank(px$data)
      if (rank < ncomp) {
        ncomp <- rank
        all_rows <- NULL
      }
    }
  } else if (!chosen) {
    check_ncomp_rank(ncomp, d$filled(px$data), d$center, d$scale_x)
  } else {
    ncomp <- min(ncomp, matrix_rank(d$filled(px$data)))
  }
  list(ncomp = ncomp, all_rows = all_rows)
}

# The fit's components, sums of squares, PRESS and Q2, preparation and
# status, named, from a scheme's run() with ncomp components.
assembled_fit <- function(d, run, ncomp) {
  out <- run$fit
  X <- d$X
  Y <- d$Y
  n <- nrow(X)
  p <- ncol(X)
  q <- ncol(Y)
  obs <- d$obs
  validated <- d$validated
  nseg <- d$problem$seg$nseg
  comps <- paste("Comp", seq_len(ncomp))
  shape <- function(v, rows, names) matrix(v, nrow = rows, dimnames = list(names, comps))
  rss <- matrix(out$RSS, nrow = q,
                dimnames = list(colnames(Y), paste("Comp", 0:ncomp)))
  press <- if (validated) shape(run$press, q, colnames(Y))
  rss_before <- rss[, seq_len(ncomp), drop = FALSE]
  cvpasses <- matrix(run$passes, nrow = nseg, dimnames = list(NULL, comps))
  cvstatus <- matrix(run$status, nrow = nseg, dimnames = list(NULL, comps))
  list(
    W = shape(out$W, p, colnames(X)),
    T = shape(out$T, n, obs),
    P = shape(out$P, p, colnames(X)),
    C = shape(out$C, q, colnames(Y)),
    U = shape(out$U, n, obs),
    RSS = rss,
    PRESS = if (validated) press,
    Q2 = if (validated) q2(press, rss_before),
    Q2total = if (validated) stats::setNames(q2(colSums(press), colSums(rss_before)), comps),
    Xres = matrix(out$X, nrow = n, dimnames = list(obs, colnames(X))),
    Yres = matrix(out$Y, nrow = n, dimnames = list(obs, colnames(Y))),
    SSX = d$ssx,
    center = list(X = d$px$center, Y = d$py$center),
    scale = list(X = d$px$scale, Y = d$py$scale),
    ncomp = ncomp,
    preparation = pareto_mark(c(center = d$center, scaleX = d$scale_x, scaleY = d$scale_y),
                              d$pareto),
    cv_prep = d$cv_prep,
    validation = d$validation,
    segments = if (d$validation == "CV") d$segs else NULL,
    passes = list(fit = stats::setNames(out$fitpasses, comps),
                  cv = if (validated) cvpasses),
    cv_status = if (validated) cvstatus,
    fit_status = stats::setNames(out$fitstatus, comps),
    start_column = stats::setNames(out$start + 1L, comps),
    names_given = d$names_given,
    missing = d$missing,
    missing_cells = d$cells,
    call = d$call
  )
}

# What the fit keeps of the whole left-out models of run (a scheme's run()
# of `task`): PRESS with no component, the cross-validated predictions,
# RMSECV, the cumulative Q2, the left-out rows' X residuals and scores,
# each model's t't, and the models themselves when they take little
# enough room (else their count and size).
with_left_out_models <- function(fit, run, task) {
  cvm <- run$cv
  models <- run$models
  pr <- task$problem
  n <- nrow(pr$X)
  p <- ncol(pr$X)
  q <- ncol(pr$Y)
  nseg <- pr$seg$nseg
  ncomp <- task$ncomp
  comps <- paste("Comp", seq_len(ncomp))
  fit$PRESS0 <- cvm$press[, 1L]
  fit$cvpred <- cvm$pred
  fit$RMSECV <- cvm$rmsecv
  fit$Q2cum <- cumulative_q2(cvm$press, task$rss0)
  fit$cv_xres <- models$xres
  fit$cv_scores <- matrix(models$tcv, n, ncomp, dimnames = list(task$obs, comps))
  fit$cv_tss <- matrix(models$tss, nseg, ncomp, dimnames = list(NULL, comps))
  fit$cv_models <- if (task$keep) kept_models(models, p, q, ncomp, nseg, pr$prep$xfac)
  if (!task$keep) fit$models_not_kept <- list(nseg = nseg,
                                              bytes = 8 * as.double(nseg) * (2 * p + q) * ncomp)
  if (pr$holes) fit$cv_counts <- cvm$counts
  fit
}

# The fit with the number of components its rule `select` chooses (all of
# them without cross-validation), never more than were fitted, and every
# rule's choice beside it; a classifier's error rates first.  cvm: what the
# fit keeps of the whole left-out models (NULL under the other schemes).
select_components <- function(fit, cvm, py, select, classes, fitted) {
  fit$rule <- select
  if (fit$validation != "none") {
    whole <- fit$cv_prep == "model"
    pred0 <- if (!is.null(classes) && whole) class_predictions(cvm, py)
    if (!is.null(pred0)) fit <- c_v_classes(fit, pred0, classes)
    # A rule that draws random numbers runs only when it is the rule.
    rules <- computed_rules(select, whole)
    harmful <- harmful_components(fit)
    fit$selection <- select_all(cvm$resid, fit$Q2total, classes = classes, pred = pred0,
                                rules = rules, harmful = harmful)
    fit$selected <- fit$selection[[select]]
    if (is.na(fit$selected)) fit$selected <- suggested_ncomp(fit$Q2total, harmful)
  } else {
    fit$selected <- fit$ncomp
  }
  fit$selected <- min(fit$selected, fitted)
  fit
}

# A preparation that scaled X by Pareto carries the mark as an attribute,
# so that its three switches read as before.
pareto_mark <- function(preparation, pareto) {
  if (pareto) attr(preparation, "pareto") <- TRUE
  preparation
}

# x with the row names `rows` (a copy only when they differ).
with_row_names <- function(x, rows) {
  if (!identical(rownames(x), rows)) rownames(x) <- rows
  x
}

# Cumulative Q2 of 1..ncomp components per response and over all of them:
# 1 - PRESS / the sum of squares before the first component, as pls's
# R2(fit, "CV") (columns 1..ncomp; press holds 0..ncomp).
cumulative_q2 <- function(press, rss0) {
  k <- ncol(press)
  per <- q2(press[, -1L, drop = FALSE], rss0)
  total <- q2(colSums(press[, -1L, drop = FALSE]), sum(rss0))
  out <- rbind(per, Total = total)
  colnames(out) <- paste("Comp", seq_len(k - 1L))
  out
}

# A classifier's cross-validated indicators with 0..ncomp components, in
# the units of the indicators.
class_predictions <- function(cvm, py) {
  pred <- array(py$data, dim(cvm$resid)) - cvm$resid
  sweep(sweep(pred, 2L, py$scale, "*"), 2L, py$center, "+")
}

# The default thread count: the option quorvex.threads, else the cores this
# R process may use.
default_threads <- function() {
  getOption("quorvex.threads", parallelly::availableCores())
}

# Once every response is explained exactly, no component is left to fit:
# the library stops there (start column -1).  The fit keeps the components
# asked for, those after the last fitted one NA, and says so.
unfitted_components <- function(fit, fitted) {
  later <- seq.int(fitted + 1L, fit$ncomp)
  for (m in c("W", "T", "P", "C", "U")) fit[[m]][, later] <- NA_real_
  fit$RSS[, later + 1L] <- NA_real_
  fit$passes$fit[later] <- NA_integer_
  fit$fit_status[later] <- NA_integer_
  if (fit$validation != "none" && fit$cv_prep != "model") {
    for (m in c("PRESS", "Q2")) fit[[m]][, later] <- NA_real_
    fit$Q2total[later] <- NA_real_
    fit$passes$cv[, later] <- NA_integer_
    fit$cv_status[, later] <- NA_integer_
  } else if (fit$validation != "none") {
    # The left-out models are fits of their own, with components of their
    # own after this one; their Q2 against the fit's RSS, 0 after, is not
    # defined.
    fit$Q2[, later] <- NA_real_
    fit$Q2total[later] <- NA_real_
  }
  fit$exhausted_after <- fitted
  fit
}
