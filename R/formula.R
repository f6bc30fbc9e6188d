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
  mf <- with_nearest_name(stats::model.frame(formula, data = data,
                                             na.action = if (keep_all) stats::na.pass else na.action),
                          data, "formula")
  tt <- stats::terms(mf)
  offsets <- attr(tt, "offset")
  if (!is.null(offsets))
    stop(sprintf(paste0("formula: offset terms are not supported (%s): a PLS fit has no offset; ",
                        "subtract it from the responses instead"),
                 one_line(attr(tt, "variables")[[offsets[1] + 1L]])), call. = FALSE)
  check_numeric_responses(formula[[2L]], data, environment(formula), "formula")
  predictors <- attr(tt, "term.labels")
  if (length(predictors) == 0)
    stop("the formula names no predictors on the right of ~", call. = FALSE)
  check_numeric_variables(mf[-1L], "formula")
  # Factors are coded as lm() and pls code them: model.matrix() with the
  # formula's intercept, whose column is then dropped (the centring takes
  # its place), so that a factor of k levels gives k - 1 contrasts.
  X <- stats::model.matrix(tt, mf)
  contrasts <- attr(X, "contrasts")
  X <- without_intercept(X)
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
       formula = stats::formula(tt), contrasts = contrasts, xlevels = stats::.getXlevels(tt, mf))
}

# A model matrix less its "(Intercept)" column, if it has one.
without_intercept <- function(X) {
  at <- which(colnames(X) == "(Intercept)")
  if (length(at) == 0L) return(X)
  out <- X[, -at, drop = FALSE]
  attr(out, "assign") <- attr(X, "assign")[-at]
  out
}

# `expr` (a model.frame() call), with R's "object 'x' not found" turned
# into a message that names the column of `data` nearest to the name.
with_nearest_name <- function(expr, data, what) {
  tryCatch(expr, error = function(e) {
    m <- regmatches(conditionMessage(e), regexec("object '([^']+)' not found", conditionMessage(e)))[[1]]
    if (length(m) < 2L) stop(e)
    names <- if (is.data.frame(data) || is.list(data)) names(data) else character()
    near <- nearest_name(m[2], names)
    stop(sprintf("%s: variable '%s' is not %s%s", what, m[2],
                 if (length(names)) "a column of the data nor found where the formula was written"
                 else "found where the formula was written",
                 if (length(near)) sprintf("; did you mean %s?", quoted(near)) else ""),
         call. = FALSE)
  })
}

# The names among `candidates` nearest to `name` (edit distance, ignoring
# case, within a third of its length and at least 2), the closest first;
# none when nothing is that near.
nearest_name <- function(name, candidates, most = 3L) {
  if (length(candidates) == 0L) return(character())
  d <- drop(utils::adist(name, candidates, ignore.case = TRUE))
  within <- d <= max(2, nchar(name) %/% 3)
  if (!any(within)) return(character())
  ord <- order(d, candidates)
  utils::head(candidates[ord][within[ord]], most)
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

# cbind() of the responses turns a factor into its integer codes: each of
# its arguments must be numeric already, as the fit's own responses were.
check_numeric_responses <- function(lhs, newdata, env, what) {
  parts <- if (is.call(lhs) && identical(lhs[[1L]], as.name("cbind"))) as.list(lhs)[-1L]
  for (part in parts) {
    v <- eval(part, newdata, env)
    if (!is.numeric(v))
      stop(sprintf("%s: response '%s' is not numeric (it is %s); cbind() would take it by its integer codes. Give numeric responses%s",
                   what, one_line(part), class(v)[1],
                   if (what == "newdata") ", as the fit's were" else
                     " (a factor alone on the left of ~ fits a classifier)"), call. = FALSE)
  }
  invisible()
}

# newdata's variables of the kind the fit's were: a numeric predictor
# given as a factor would be coded into columns the fit never had, and a
# factor given as numbers would lose its coding.
check_variable_classes <- function(frame, terms) {
  check_numeric_variables(frame, "newdata")
  was <- attr(terms, "dataClasses")
  for (v in intersect(names(frame), names(was))) {
    numeric_then <- grepl("^(numeric|nmatrix)", was[[v]])
    x <- frame[[v]]
    if (numeric_then && !is.numeric(x))
      stop(sprintf("newdata: predictor '%s' is not numeric (it is %s), as it was in the fit",
                   v, class(x)[1]), call. = FALSE)
    if (!numeric_then && is.numeric(x))
      stop(sprintf("newdata: predictor '%s' is numeric, but the fit coded it as a %s by its levels: give it as a factor",
                   v, was[[v]]), call. = FALSE)
  }
  invisible()
}

# Every variable of a model frame must be numeric, or a factor (a
# character or logical vector, which model.matrix() takes as one) coded by
# its contrasts.
check_numeric_variables <- function(frame, what) {
  for (v in names(frame)) {
    x <- frame[[v]]
    if (!(is.numeric(x) || is.factor(x) || (is.null(dim(x)) && (is.character(x) || is.logical(x)))))
      stop(sprintf("%s: predictor '%s' is neither numeric nor a factor (it is %s)", what, v,
                   class(x)[1]), call. = FALSE)
  }
}
