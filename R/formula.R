# Formulas: the model frame of a pls2() formula, its responses named as lm()
# names them, its variables checked.

# The formula and data of a formula method (`name`: "pls2", "opls") called as
# f(y ~ x, d), f(formula = y ~ x, d) or f(d, formula = y ~ x), and its call
# with the formula recorded first, as lm() records it, so that
# update(fit, . ~ . - x) can replace it.  Missing arguments stay missing
# through the call here.
formula_arguments <- function(call, name, X, data, formula) {
  if (!missing(formula)) {
    if (!missing(X)) {
      # f(formula = y ~ ., d): the unnamed argument is the data, as lm() reads it.
      if (!missing(data))
        stop(sprintf("%s takes one formula: give it as the first argument or as formula =, not both",
                     name), call. = FALSE)
      data <- X
      names(call)[names(call) == "X"] <- "data"
    }
    X <- formula
  }
  names(call)[names(call) == "X"] <- "formula"
  first <- which(names(call) == "formula")
  list(formula = X, data = if (missing(data)) NULL else data,
       call = call[c(1L, first, seq_along(call)[-c(1L, first)])])
}

# The predictors and responses a formula names, without an intercept column,
# on the rows na.action keeps.  With na.fail (or na.pass) every row is kept
# so that the checks of fit_pls2 name the first missing value's row and column.
formula_frame <- function(formula, data, na.action) {
  if (!inherits(formula, "formula") || length(formula) != 3)
    stop("the formula needs responses on the left of ~, e.g. cbind(y1, y2) ~ .", call. = FALSE)
  # The rows take the data frame's row names, automatic ones too, as lm()
  # names them; a matrix names its rows only when it has row names.
  named_rows <- is.data.frame(data) || (is.matrix(data) && !is.null(rownames(data)))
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
  rows <- if (named_rows) row.names(mf) else NULL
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
