# Methods for broom's generics tidy(), glance() and augment(), registered
# when broom is loaded: a fit goes into the tidyverse as a model does, as
# tibbles with broom's column names.  broom stays optional.

# One row per term and response: the coefficients on the user's scale with
# ncomp components, the intercept first (as tidy() gives lm's).
tidy.quorvex <- function(x, ncomp = working_ncomp(x), ...) {
  check_no_extra(list(...), "tidy")
  ncomp <- check_fit_ncomp(ncomp, x, least = 0L)
  B <- coef.quorvex(x, ncomp = ncomp)
  as_tibble_frame(data.frame(
    response = rep(colnames(B), each = nrow(B)), term = rep(rownames(B), times = ncol(B)),
    estimate = c(B), ncomp = ncomp, stringsAsFactors = FALSE))
}

# One row for the fit: its size, the components fitted and selected, the
# share of X and of Y the working model explains and, when cross-validated
# by whole models, its cumulative Q2 (pls's R2(fit, "CV")) and for one
# response its RMSECV; a classifier's cross-validated error rates.
glance.quorvex <- function(x, ...) {
  check_no_extra(list(...), "glance")
  a <- working_ncomp(x)
  tab <- component_table(x)
  at <- function(column) if (a == 0) 0 else unname(tab[a, column])
  q <- nrow(x$C)
  rmsecv <- if (!is.null(x$RMSECV) && q == 1L) unname(x$RMSECV[1L, a + 1L]) else NA_real_
  # The mean model's cumulative Q2 is not 0 under cross-validation: it is
  # left out rather than guessed.
  q2 <- if ("Q2 cum" %in% colnames(tab) && a > 0) at("Q2 cum") else NA_real_
  err <- if (!is.null(x$cv_error)) unname(x$cv_error[, a + 1L]) else c(NA_real_, NA_real_)
  as_tibble_frame(data.frame(
    nobs = nrow(x$T), npred = nrow(x$W), nresp = q, ncomp = x$ncomp, selected = a,
    rule = x$rule %||% NA_character_, r.squared.x = at("R2X cum"), r.squared = at("R2Y cum"),
    q.squared = q2, rmsecv = rmsecv, error.rate = err[1L], balanced.error.rate = err[2L],
    stringsAsFactors = FALSE))
}

# The rows with what the fit says of them, ncomp components: without
# newdata the training rows (beside `data` when given, on the rows the fit
# kept) with .fitted, .resid and, under the whole-model cross-validation,
# .cv_fitted (the row's prediction by the model fitted without it); with
# newdata its rows with .fitted.  Several responses give one column each,
# .fitted.<response>, ...; a classifier adds .class (and .cv_class).
augment.quorvex <- function(x, data = NULL, newdata = NULL, ncomp = working_ncomp(x), ...) {
  check_no_extra(list(...), "augment")
  ncomp <- check_fit_ncomp(ncomp, x, least = 0L)
  responses <- rownames(x$C)
  named <- function(stem, m) {
    m <- as.data.frame(unname(m))
    names(m) <- if (length(responses) == 1L) stem else paste(stem, responses, sep = ".")
    m
  }
  if (!is.null(newdata)) {
    fitted <- predict.quorvex(x, newdata, ncomp = ncomp)
    base <- if (is.data.frame(newdata)) newdata
            else as.data.frame(newdata, stringsAsFactors = FALSE)
    out <- cbind(unname_rows(base), named(".fitted", fitted))
    if (!is.null(x$classes)) out$.class <- unname(predicted_class(fitted, x))
    return(as_tibble_frame(with_rownames_column(out, rownames(fitted))))
  }
  Y <- fit_data(x)$Y
  fitted <- fitted_values(x, ncomp)
  base <- if (!is.null(data)) {
    if (!is.data.frame(data))
      stop(sprintf("data must be a data frame of the fit's rows, not %s", class(data)[1]),
           call. = FALSE)
    if (!is.null(x$na.action) && nrow(data) == nrow(Y) + length(x$na.action))
      data <- data[-as.integer(x$na.action), , drop = FALSE]
    if (nrow(data) != nrow(Y))
      stop(sprintf("data has %d rows but the fit has %d: give the data the fit was made from",
                   nrow(data), nrow(Y)), call. = FALSE)
    unname_rows(data)
  } else {
    as.data.frame(unname_rows(Y), optional = TRUE)
  }
  out <- cbind(base, named(".fitted", fitted), named(".resid", Y - fitted))
  if (!is.null(x$cvpred) && ncomp > 0)
    out <- cbind(out, named(".cv_fitted", matrix(x$cvpred[, , ncomp], nrow(Y))))
  if (!is.null(x$classes)) {
    out$.class <- unname(predicted_class(fitted, x))
    if (!is.null(x$cv_classes) && ncomp > 0) out$.cv_class <- unname(x$cv_classes[[ncomp]])
  }
  as_tibble_frame(with_rownames_column(out, rownames(x$T)))
}

# The data's row names go in a first column .rownames, as broom puts them.
with_rownames_column <- function(df, names) {
  if (is.null(names) || identical(names, as.character(seq_len(nrow(df))))) return(df)
  cbind(data.frame(.rownames = names, stringsAsFactors = FALSE), df)
}

as_tibble_frame <- function(df) tibble::as_tibble(df, .name_repair = "minimal")

# broom's methods for an OPLS fit, with 1 + ortho components: the
# coefficients (tidy), one row for the fit (glance) and the rows with their
# fitted, residual and cross-validated values (augment).
tidy.quorvex_opls <- function(x, ortho = x$ortho, ...) {
  check_no_extra(list(...), "tidy")
  ortho <- check_fit_ortho(ortho, x)
  B <- coef.quorvex_opls(x, ortho = ortho)
  as_tibble_frame(data.frame(term = rownames(B), estimate = unname(B[, 1L]), ortho = ortho,
                             stringsAsFactors = FALSE))
}

glance.quorvex_opls <- function(x, ...) {
  check_no_extra(list(...), "glance")
  k <- x$ortho
  at <- function(v) if (is.null(v)) NA_real_ else unname(v[[k + 1L]])
  err <- if (!is.null(x$cv_error)) unname(x$cv_error[, k + 2L]) else c(NA_real_, NA_real_)
  as_tibble_frame(data.frame(
    nobs = nrow(x$Tp), npred = length(x$w), ortho = k, max_ortho = x$max_ortho,
    selected = x$selected %||% NA_integer_, rule = x$rule %||% NA_character_,
    r.squared.x = sum(x$R2X[k + 1L, ]), r.squared = at(x$R2Y), q.squared = at(x$Q2cum),
    rmsecv = if (is.null(x$RMSECV)) NA_real_ else unname(x$RMSECV[[k + 2L]]),
    error.rate = err[1L], balanced.error.rate = err[2L], stringsAsFactors = FALSE))
}

augment.quorvex_opls <- function(x, data = NULL, newdata = NULL, ortho = x$ortho, ...) {
  check_no_extra(list(...), "augment")
  ortho <- check_fit_ortho(ortho, x)
  if (!is.null(newdata)) {
    fitted <- predict.quorvex_opls(x, newdata, ortho = ortho)
    base <- if (is.data.frame(newdata)) newdata
            else as.data.frame(newdata, stringsAsFactors = FALSE)
    out <- cbind(unname_rows(base), .fitted = unname(fitted[, 1L]))
    if (!is.null(x$classes)) out$.class <- unname(predicted_class(fitted, x))
    return(as_tibble_frame(with_rownames_column(out, rownames(fitted))))
  }
  rows <- as.data.frame.quorvex_opls(x, what = "rows", ortho = ortho)
  base <- if (!is.null(data)) {
    if (!is.data.frame(data))
      stop(sprintf("data must be a data frame of the fit's rows, not %s", class(data)[1]),
           call. = FALSE)
    if (!is.null(x$na.action) && nrow(data) == nrow(rows) + length(x$na.action))
      data <- data[-as.integer(x$na.action), , drop = FALSE]
    if (nrow(data) != nrow(rows))
      stop(sprintf("data has %d rows but the fit has %d: give the data the fit was made from",
                   nrow(data), nrow(rows)), call. = FALSE)
    unname_rows(data)
  } else {
    stats::setNames(data.frame(rows$observed), x$response)
  }
  out <- cbind(base, .fitted = rows$fitted, .resid = rows$residual)
  if (!is.null(x$cvpred)) out$.cv_fitted <- rows$cv_fitted
  if (!is.null(x$classes)) {
    out$.class <- rows$fitted_class
    if (!is.null(x$cv_classes)) out$.cv_class <- rows$cv_class
  }
  as_tibble_frame(with_rownames_column(out, rownames(x$Tp)))
}
