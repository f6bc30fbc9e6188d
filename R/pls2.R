# The user-level fit: pls2() with a matrix and a formula method, both ending
# in fit_pls2() (fit.R), the one path that checks, prepares and calls the
# compiled code.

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

pls2.default <- function(X, Y, ncomp = NULL, center = TRUE, scale = FALSE,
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

pls2.formula <- function(X, data, ncomp = NULL, center = TRUE, scale = FALSE,
                         threads = default_threads(), na.action, ..., formula,
                         cv_prep = c("model", "fold", "once"),
                         validation = c("LOO", "CV", "none"), segments = 7,
                         segment.type = c("random", "consecutive", "interleaved"),
                         cluster = NULL, progress = interactive(), select = NULL,
                         missing = c("rows", "nipals")) {
  check_no_extra(list(...), "pls2")
  call <- recorded_call(match.call(), sys.nframe())
  missing_how <- check_choice(missing, "missing", c("rows", "nipals"))
  args <- formula_arguments(call, "pls2", X, data, formula)
  call <- args$call
  if (missing(na.action)) na.action <- getOption("na.action") %||% stats::na.omit
  # Missing cells fitted around: every row is kept, whatever na.action says.
  if (missing_how == "nipals") na.action <- stats::na.pass
  frame <- formula_frame(args$formula, args$data, check_na_action(na.action))
  classes <- class_response(frame$Y, "the response")
  fit <- fit_pls2(frame$X, if (is.null(classes)) frame$Y else classes$Y, ncomp, center, scale,
                  call = call, threads = threads, cv_prep = cv_prep, validation = validation,
                  segments = segments,
                  segment.type = segment.type, cluster = cluster, progress = progress,
                  select = select, classes = classes$classes, missing = missing_how)
  fit$terms <- frame$terms
  fit$formula <- frame$formula
  fit$contrasts <- frame$contrasts
  fit$xlevels <- frame$xlevels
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
