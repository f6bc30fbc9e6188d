# The user-level fit: pls2() with a matrix and a formula method, both ending
# in fit_pls2(), the one path that checks, prepares and calls boucle.

pls2 <- function(X, ...) {
  # pls2(formula = y ~ x, data = d), as lm() takes it: dispatch on the formula.
  if ("formula" %in% names(match.call(expand.dots = FALSE)$...)) {
    formula <- list(...)[["formula"]]
    if (!inherits(formula, "formula"))
      stop(sprintf("formula must be a formula such as cbind(y1, y2) ~ x1 + x2; got %s",
                   format_value(formula)), call. = FALSE)
    UseMethod("pls2", formula)
  }
  UseMethod("pls2")
}

pls2.default <- function(X, Y, ncomp = 2, center = TRUE, scale = FALSE,
                         threads = default_threads(), ..., cv_prep = c("model", "fold", "once"),
                         validation = c("LOO", "CV", "none"), segments = 7,
                         segment.type = c("random", "consecutive", "interleaved"),
                         cluster = NULL, progress = interactive(), select = NULL,
                         missing = c("rows", "nipals")) {
  check_no_extra(list(...), "pls2")
  call <- recorded_call(match.call(), sys.nframe())
  if (missing(X))
    stop("X is missing: give the predictors X and the responses Y, or a formula", call. = FALSE)
  if (missing(Y)) stop("Y is missing: give the responses, one row per row of X", call. = FALSE)
  check_row_names(X, Y)
  classes <- class_response(Y, "Y")
  fit <- fit_pls2(X, if (is.null(classes)) Y else classes$Y, ncomp, center, scale,
                  call = call, threads = threads, cv_prep = cv_prep, validation = validation,
                  segments = segments,
                  segment.type = segment.type, cluster = cluster, progress = progress,
                  select = select, classes = classes$classes, missing = missing)
  with_classes(fit, classes)
}

pls2.formula <- function(X, data, ncomp = 2, center = TRUE, scale = FALSE,
                         threads = default_threads(), na.action, ..., formula,
                         cv_prep = c("model", "fold", "once"),
                         validation = c("LOO", "CV", "none"), segments = 7,
                         segment.type = c("random", "consecutive", "interleaved"),
                         cluster = NULL, progress = interactive(), select = NULL,
                         missing = c("rows", "nipals")) {
  check_no_extra(list(...), "pls2")
  call <- recorded_call(match.call(), sys.nframe())
  missing_how <- check_choice(missing, "missing", c("rows", "nipals"))
  if (!missing(formula)) {
    if (!missing(X)) {
      # pls2(formula = y ~ ., d): the unnamed argument is the data, as lm() reads it.
      if (!missing(data))
        stop("pls2 takes one formula: give it as the first argument or as formula =, not both",
             call. = FALSE)
      data <- X
      names(call)[names(call) == "X"] <- "data"
    }
    X <- formula
  }
  # Recorded as lm() records it, first, so that update(fit, . ~ . - x) can
  # replace it.
  names(call)[names(call) == "X"] <- "formula"
  first <- which(names(call) == "formula")
  call <- call[c(1L, first, seq_along(call)[-c(1L, first)])]
  if (missing(na.action)) na.action <- getOption("na.action") %||% stats::na.omit
  # Missing cells fitted around: every row is kept, whatever na.action says.
  if (missing_how == "nipals") na.action <- stats::na.pass
  frame <- formula_frame(X, if (missing(data)) NULL else data, check_na_action(na.action))
  classes <- class_response(frame$Y, "the response")
  fit <- fit_pls2(frame$X, if (is.null(classes)) frame$Y else classes$Y, ncomp, center, scale,
                  call = call, threads = threads, cv_prep = cv_prep, validation = validation,
                  segments = segments,
                  segment.type = segment.type, cluster = cluster, progress = progress,
                  select = select, classes = classes$classes, missing = missing_how)
  fit$terms <- frame$terms
  fit$formula <- frame$formula
  fit$na.action <- frame$na.action
  with_classes(fit, classes)
}

# The call as the user wrote it, so that update() can evaluate it again: a
# method reached through the generic records the generic's name as called
# (pls2, quorvex::pls2), not its own.  `frame` is the method's frame number.
recorded_call <- function(call, frame) {
  if (frame > 1L && identical(sys.function(frame - 1L), pls2)) {
    head <- sys.call(frame - 1L)[[1L]]
    call[[1L]] <- if (is.name(head) || is.call(head)) head else quote(pls2)
  }
  call
}

# na.action as model.frame() takes it: a function or the name of one.
check_na_action <- function(na.action) {
  if (is.character(na.action) && length(na.action) == 1 && !is.na(na.action)) {
    fun <- tryCatch(match.fun(na.action), error = function(e) NULL)
    if (is.function(fun)) return(fun)
  }
  if (!is.function(na.action))
    stop(sprintf("na.action must be a function such as na.omit, na.exclude or na.fail, or its name; got %s",
                 format_value(na.action)), call. = FALSE)
  na.action
}

# Rows are paired by position; when X and Y both name their rows, the names
# must agree, or the pairing would silently be wrong.
check_row_names <- function(X, Y) {
  rx <- given_row_names(X)
  ry <- given_row_names(Y)
  if (is.null(rx) || is.null(ry) || length(rx) != length(ry) || identical(rx, ry)) return(invisible())
  i <- which(rx != ry | is.na(rx) != is.na(ry))[1]
  stop(sprintf(paste0("X and Y have different row names: row %d is '%s' in X but '%s' in Y; ",
                      "rows are paired by position, so give Y in the order of X (or drop the names of one)"),
               i, rx[i], ry[i]), call. = FALSE)
}

given_row_names <- function(x) {
  if (is.data.frame(x)) return(if (.row_names_info(x) > 0) row.names(x) else NULL)
  if (is.null(dim(x))) names(x) else rownames(x)
}

# The predictors and responses a formula names, without an intercept column,
# on the rows na.action keeps.  With na.fail (or na.pass) every row is kept
# so that the checks of fit_pls2 name the first missing value's row and column.
formula_frame <- function(formula, data, na.action) {
  if (!inherits(formula, "formula") || length(formula) != 3)
    stop("the formula needs responses on the left of ~, e.g. cbind(y1, y2) ~ .", call. = FALSE)
  if (is.null(data)) data <- environment(formula)
  else if (is.matrix(data)) data <- as.data.frame(data)
  keep_all <- identical(na.action, stats::na.fail) || identical(na.action, stats::na.pass)
  mf <- stats::model.frame(formula, data = data,
                           na.action = if (keep_all) stats::na.pass else na.action)
  tt <- stats::terms(mf)
  offsets <- attr(tt, "offset")
  if (!is.null(offsets))
    stop(sprintf(paste0("formula: offset terms are not supported (%s): a PLS fit has no offset; ",
                        "subtract it from the responses instead"),
                 one_line(attr(tt, "variables")[[offsets[1] + 1L]])), call. = FALSE)
  predictors <- attr(tt, "term.labels")
  if (length(predictors) == 0)
    stop("the formula names no predictors on the right of ~", call. = FALSE)
  check_numeric_variables(mf[-1L], "formula")
  attr(tt, "intercept") <- 0L
  X <- stats::model.matrix(tt, mf)
  Y <- stats::model.response(mf)
  if (is.factor(Y)) {
    names(Y) <- NULL
  } else if (is.null(dim(Y)) && !is.null(Y) && is.atomic(Y)) {
    Y <- matrix(Y, ncol = 1L, dimnames = list(NULL, one_line(formula[[2]])))
  } else if (is.matrix(Y)) {
    colnames(Y) <- response_names(Y, formula[[2]])
  }
  rows <- if (is.data.frame(data) && .row_names_info(data) > 0) row.names(mf) else NULL
  X <- matrix(X, nrow = nrow(X), ncol = ncol(X), dimnames = list(rows, colnames(X)))
  if (is.matrix(Y)) rownames(Y) <- rows
  list(X = X, Y = Y, terms = stats::delete.response(tt), na.action = attr(mf, "na.action"),
       formula = stats::formula(tt))
}

# Response columns cbind() leaves unnamed take the expression that gave them,
# as lm() names them: cbind(log(a), b) gives "log(a)" and "b".  Columns that
# cannot be traced to one argument of cbind() are numbered Y1, Y2, ...
response_names <- function(Y, lhs) {
  nm <- colnames(Y) %||% rep("", ncol(Y))
  args <- if (is.call(lhs) && identical(lhs[[1]], as.name("cbind"))) as.list(lhs)[-1L] else NULL
  for (j in which(is.na(nm) | nm == ""))
    nm[j] <- if (length(args) == ncol(Y)) one_line(args[[j]]) else paste0("Y", j)
  nm
}

one_line <- function(expr) paste(deparse(expr, width.cutoff = 500L), collapse = " ")

# Every variable of a model frame must be numeric: a factor among the
# predictors would be expanded into indicator columns nobody asked for.
check_numeric_variables <- function(frame, what) {
  for (v in names(frame)) {
    if (!is.numeric(frame[[v]]))
      stop(sprintf("%s: predictor '%s' is not numeric (it is %s)", what, v, class(frame[[v]])[1]),
           call. = FALSE)
  }
}

# A fit counts as exact when the residual sum of squares of a response falls
# to this fraction of its value before the first component: then every
# residual is at the level of rounding error.
exact_fraction <- 1e-20

fit_pls2 <- function(X, Y, ncomp, center, scale, call, threads = default_threads(),
                     cv_prep = "model", validation = "LOO", segments = 7,
                     segment.type = "random", cluster = NULL, progress = FALSE,
                     select = NULL, classes = NULL, missing = "rows") {
  missing <- check_choice(missing, "missing", c("rows", "nipals"))
  X <- as_data_matrix(X, "X", missing_ok = missing == "nipals")
  Y <- as_data_matrix(Y, "Y", missing_ok = missing == "nipals")
  names_given <- attr(X, "names_given")
  X <- strip_names_flag(X)
  Y <- strip_names_flag(Y)
  n <- nrow(X)
  p <- ncol(X)
  q <- ncol(Y)
  if (nrow(Y) != n)
    stop(sprintf("X has %d rows but Y has %d: both need one row per observation",
                 n, nrow(Y)), call. = FALSE)
  if (n < 3)
    stop(sprintf("X and Y need at least 3 rows (observations), got %d: each leave-one-out fit needs 2 rows or more",
                 n), call. = FALSE)
  if (missing(ncomp)) stop("ncomp is missing: give the number of components", call. = FALSE)
  ncomp <- check_ncomp(ncomp, n, p)
  center <- check_flag(center, "center")
  scale <- check_flag(scale, "scale")
  threads <- check_threads(threads)
  cv_prep <- check_choice(cv_prep, "cv_prep", c("model", "fold", "once"))
  validation <- check_choice(validation, "validation", c("LOO", "CV", "none"))
  select <- check_select(select, validation, cv_prep, !is.null(classes))
  segment.type <- check_choice(segment.type, "segment.type",
                               c("random", "consecutive", "interleaved"))
  progress <- check_flag(progress, "progress")
  # Complete data take the path of complete data whatever `missing` says:
  # the same bits as missing = "rows".
  cells <- if (missing == "nipals") sum(is.na(X)) + sum(is.na(Y)) else 0L
  holes <- cells > 0
  if (holes) {
    check_some_present(X, "X")
    check_some_present(Y, "Y")
    if (validation != "none" && cv_prep != "model")
      stop(sprintf(paste0("missing = \"nipals\" with missing cells (%d in X and Y) needs cv_prep = \"model\" ",
                          "(the whole model of every segment); cv_prep = \"%s\" cannot take them"),
                   cells, cv_prep), call. = FALSE)
    if (!is.null(cluster))
      stop(sprintf(paste0("missing = \"nipals\" with missing cells (%d in X and Y) runs on this machine's ",
                          "threads only: give cluster = NULL"), cells), call. = FALSE)
  }

  prepare <- if (holes) prepare_columns_missing else prepare_columns
  px <- prepare(X, "X", center, scale)
  py <- prepare(Y, "Y", center, scale)
  if (all(px$data == 0, na.rm = TRUE))
    stop(sprintf("X is all zero%s: there is nothing to fit", if (center) " after centring" else ""),
         call. = FALSE)
  # The checks of sizes and rank on the cells present (a missing cell as 0).
  filled <- function(x) { x[is.na(x)] <- 0; x }
  check_magnitudes(filled(px$data), X, "X", center, scale)
  check_magnitudes(filled(py$data), Y, "Y", center, scale)
  rss0 <- if (holes) colSums(py$data * py$data, na.rm = TRUE) else colSums(py$data * py$data)
  empty <- which(rss0 == 0)
  if (length(empty) > 0)
    stop(sprintf("Y column %s is all zero%s: its residual sum of squares is 0, so Q2 is undefined",
                 describe_column(Y, empty[1]), if (center) " after centring" else ""),
         call. = FALSE)
  check_ncomp_rank(ncomp, filled(px$data), center, scale)

  validated <- validation != "none"
  segs <- if (validated) make_segments(n, validation, segments, segment.type) else loo_segments(n)
  seg <- encode_segments(segs)
  if (holes && validated) check_segments_missing(X, Y, segs)
  fold <- cv_prep != "once"
  fold_center <- fold && center
  fold_scale <- fold && scale
  xfac <- if (validated && fold_scale)
    (if (holes) fold_scale_factors_missing else fold_scale_factors)(px$data, segs) else NULL
  whole <- validated && cv_prep == "model"
  models <- NULL
  if (holes) {
    out <- native_fit_missing(px$data, py$data, ncomp, rss0)
    out$cvpasses <- out$cvstatus <- integer(seg$nseg * ncomp)
    out$PRESS <- out$Q2 <- double(q * ncomp)
    if (whole) {
      models <- models_missing(px$data, py$data, ncomp, seg, fold_center, fold_scale, xfac,
                               threads, progress)
      out$cvpasses <- models$passes
      out$cvstatus <- models$status
    }
  } else if (!validated || whole) {
    out <- native_fit(px$data, py$data, ncomp, seg, FALSE, FALSE, NULL, rss0, threads,
                      validate = FALSE)
    if (whole) {
      models <- if (is.null(cluster))
        models_here(px$data, py$data, ncomp, seg, fold_center, fold_scale, xfac, threads,
                    progress)
      else
        models_on_cluster(cluster, px$data, py$data, ncomp, seg, fold_center, fold_scale, xfac,
                          threads, progress)
      out$cvpasses <- models$passes
      out$cvstatus <- models$status
    }
  } else if (is.null(cluster)) {
    out <- fit_here(px$data, py$data, ncomp, seg, fold_center, fold_scale, xfac, rss0, threads,
                    progress)
  } else {
    out <- fit_on_cluster(cluster, px$data, py$data, ncomp, seg, fold_center, fold_scale, xfac,
                          rss0, threads, progress)
  }

  fitted <- sum(out$start >= 0L)
  obs <- rownames(X) %||% rownames(Y)
  comps <- paste("Comp", seq_len(ncomp))
  shape <- function(v, rows, names) matrix(v, nrow = rows, dimnames = list(names, comps))
  rss <- matrix(out$RSS, nrow = q,
                dimnames = list(colnames(Y), paste("Comp", 0:ncomp)))
  cvm <- NULL
  if (whole) {
    colnames(py$data) <- colnames(Y)
    cvm <- model_cv_results(py$data, models, py$center, py$scale, obs)
    press <- shape(cvm$press[, -1L], q, colnames(Y))
  } else {
    press <- shape(out$PRESS, q, colnames(Y))
  }
  q2 <- 1 - press / rss[, seq_len(ncomp), drop = FALSE]
  cvpasses <- matrix(out$cvpasses, nrow = seg$nseg, dimnames = list(NULL, comps))
  cvstatus <- matrix(out$cvstatus, nrow = seg$nseg, dimnames = list(NULL, comps))
  fit <- list(
    W = shape(out$W, p, colnames(X)),
    T = shape(out$T, n, obs),
    P = shape(out$P, p, colnames(X)),
    C = shape(out$C, q, colnames(Y)),
    U = shape(out$U, n, obs),
    RSS = rss,
    PRESS = if (validated) press,
    Q2 = if (validated) if (whole) q2 else shape(out$Q2, q, colnames(Y)),
    Q2total = if (validated)
      stats::setNames(1 - colSums(press) / colSums(rss[, seq_len(ncomp), drop = FALSE]), comps),
    Xres = matrix(out$X, nrow = n, dimnames = list(obs, colnames(X))),
    Yres = matrix(out$Y, nrow = n, dimnames = list(obs, colnames(Y))),
    SSX = sum(px$data * px$data, na.rm = holes),
    center = list(X = px$center, Y = py$center),
    scale = list(X = px$scale, Y = py$scale),
    ncomp = ncomp,
    preparation = c(center = center, scale = scale),
    cv_prep = cv_prep,
    validation = validation,
    segments = if (validation == "CV") segs else NULL,
    passes = list(fit = stats::setNames(out$fitpasses, comps),
                  cv = if (validated) cvpasses),
    cv_status = if (validated) cvstatus,
    fit_status = stats::setNames(out$fitstatus, comps),
    start_column = stats::setNames(out$start + 1L, comps),
    names_given = names_given,
    missing = missing,
    missing_cells = cells,
    call = call
  )
  if (whole) {
    fit$PRESS0 <- cvm$press[, 1L]
    fit$cvpred <- cvm$pred
    fit$RMSECV <- cvm$rmsecv
    fit$Q2cum <- cumulative_q2(cvm$press, rss0)
    fit$cv_xres <- models$xres
    if (holes) fit$cv_counts <- cvm$counts
  }
  class(fit) <- "quorvex"
  if (fitted < ncomp) fit <- unfitted_components(fit, fitted)
  if (validated) {
    warn_unconverged(fit)
    warn_degenerate(fit, segs)
  }
  # The checked data, for residuals and for the refits of permutation_test().
  fit$data <- list(X = X, Y = Y)
  warn_if_exhausted(fit)
  fit$rule <- select
  if (validated) {
    pred0 <- if (!is.null(classes) && whole) class_predictions(cvm, py)
    if (!is.null(pred0)) fit <- c_v_classes(fit, pred0, classes)
    # The randomization test draws random numbers: only when it is the rule.
    rules <- if (!whole) "q2" else
      setdiff(select_rules, if (select != "randomization") "randomization")
    fit$selection <- select_all(cvm$resid, fit$Q2total, classes = classes, pred = pred0,
                                rules = rules)
    fit$selected <- fit$selection[[select]]
    if (is.na(fit$selected)) fit$selected <- suggested_ncomp(fit$Q2total)
  } else {
    fit$selected <- ncomp
  }
  fit$selected <- min(fit$selected, fitted)
  fit
}

# Cumulative Q2 of 1..ncomp components per response and over all of them:
# 1 - PRESS / the sum of squares before the first component, as pls's
# R2(fit, "CV") (columns 1..ncomp; press holds 0..ncomp).
cumulative_q2 <- function(press, rss0) {
  k <- ncol(press)
  per <- 1 - press[, -1L, drop = FALSE] / rss0
  total <- 1 - colSums(press[, -1L, drop = FALSE]) / sum(rss0)
  out <- rbind(per, Total = total)
  colnames(out) <- paste("Comp", seq_len(k - 1L))
  out
}

# A classifier's cross-validated indicators with 0..ncomp components, in
# the units of the indicators.
class_predictions <- function(cvm, py) {
  n <- dim(cvm$resid)[1]
  q <- dim(cvm$resid)[2]
  pred <- array(py$data, dim(cvm$resid)) - cvm$resid
  sweep(sweep(pred, 2L, py$scale, "*"), 2L, py$center, "+")
}

# The fit on this machine's threads.
fit_here <- function(X, Y, ncomp, seg, center, scaled, xfac, rss0, threads, progress) {
  if (!progress)
    return(native_fit(X, Y, ncomp, seg, center, scaled, xfac, rss0, threads))
  fit_in_pieces(X, Y, ncomp, seg, center, scaled, xfac, rss0, threads, progress = TRUE,
                run_cv = function(Xh, Yh, start, first, last, ...)
                  native_cv(Xh, Yh, start, seg, first, last, center, scaled, xfac, threads))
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

# Fits stopped by the pass limit have not converged: name the components
# and how many.
warn_unconverged <- function(fit) {
  limit <- pass_limit
  what <- if (fit$validation == "LOO") "leave-one-out fits" else "cross-validation fits"
  for (h in seq_len(fit$ncomp)) {
    if (isTRUE(has_status(fit$fit_status[h], status_hit_limit)))
      warning(sprintf("component %d: the fit on all rows stopped at the %d-pass limit without converging; its weights and Q2 may be unreliable",
                      h, limit), call. = FALSE)
    st <- fit$cv_status[, h]
    hit <- sum(has_status(st, status_hit_limit))
    if (hit > 0)
      warning(sprintf("component %d: %d of %d %s stopped at the %d-pass limit without converging; its Q2 may be unreliable",
                      h, hit, length(st), what, limit), call. = FALSE)
  }
  invisible()
}

# Left-out fits with nothing to fit (X'u = 0 or t't = 0 on their rows) are
# predicted with the component adding nothing: say which rows.
warn_degenerate <- function(fit, segs) {
  for (h in seq_len(fit$ncomp)) {
    st <- fit$cv_status[, h]
    bad <- which(has_status(st, status_degenerate))
    if (length(bad) == 0) next
    rows <- sort(unlist(segs[bad]))
    shown <- paste(utils::head(rows, 10), collapse = ", ")
    if (length(rows) > 10) shown <- paste0(shown, ", ...")
    warning(sprintf(paste0("component %d: the left-out fit%s of row%s %s found nothing to fit ",
                           "(X'u = 0 or t't = 0 without %s); %s predicted with the component adding nothing"),
                    h, if (length(bad) > 1) "s" else "", if (length(rows) > 1) "s" else "", shown,
                    if (length(rows) > 1) "them" else "it",
                    if (length(rows) > 1) "they are" else "it is"),
            call. = FALSE)
  }
  invisible()
}

# Once every response is explained exactly, the components after it are not
# fitted; once some are, their Q2 after it is undefined.  Say so and where.
warn_if_exhausted <- function(fit) {
  if (fit$ncomp < 2) return(invisible())
  for (h in seq_len(fit$ncomp - 1L)) {
    after <- fit$RSS[, h + 1L]
    used_up <- which(!(after > exact_fraction * fit$RSS[, 1L]))
    if (length(used_up) < nrow(fit$RSS)) next
    why <- sprintf("the residual sum of squares of Y column '%s' is %s after it (%s before the first)",
                   rownames(fit$RSS)[used_up[1]], format(after[used_up[1]], digits = 3),
                   format(fit$RSS[used_up[1], 1L], digits = 3))
    later <- if (h + 1L == fit$ncomp) sprintf("component %d", fit$ncomp) else
      sprintf("components %d to %d", h + 1L, fit$ncomp)
    warning(sprintf(paste0("the data are exactly explained after component %d of %d: %s; ",
                           "the Q2 of %s is not meaningful, fit ncomp = %d"),
                    h, fit$ncomp, why, later, h),
            call. = FALSE)
    return(invisible(h))
  }
  if (is.null(fit$Q2)) return(invisible())
  for (h in seq_len(fit$ncomp)) {
    bad <- which(!is.finite(fit$Q2[, h]))
    if (length(bad) == 0) next
    warning(sprintf("component %d: Q2 of Y column%s %s is not finite (%s before the component)",
                    h, if (length(bad) > 1) "s" else "",
                    paste0("'", rownames(fit$Q2)[bad], "'", collapse = ", "),
                    "its residual sum of squares is 0"),
            call. = FALSE)
    return(invisible(h))
  }
  invisible()
}
