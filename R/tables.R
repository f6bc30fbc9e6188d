# Results as data: as.data.frame() of a fit, of its summary and of its
# diagnostics, tidy tables to write to a file; scores() and loadings() for
# pls's generics, and fit_matrix() for the same without pls.
#
# Every table has a column per quantity and a row per observation (or per
# observation and response, per term, per variable and component), with
# automatic row names: the names of the data's rows go in the column `row`,
# which write.csv() keeps with the rest.

as.data.frame.quorvex <- function(x, row.names = NULL, optional = FALSE, ...,
                                  what = c("rows", "scores", "variables", "coefficients"),
                                  ncomp) {
  check_no_extra(list(...), "as.data.frame")
  check_row_names_argument(row.names)
  what <- check_choice(what, "what", c("rows", "scores", "variables", "coefficients"))
  # The per-row results are those of the working model; scores and
  # loadings are of every component fitted unless asked for fewer.
  least <- if (what %in% c("rows", "coefficients")) 0L else 1L
  if (missing(ncomp)) ncomp <- if (least == 0L) working_ncomp(x) else x$ncomp
  ncomp <- check_fit_ncomp(ncomp, x, least = least)
  switch(what,
         rows = rows_table(x, ncomp),
         scores = scores_table(x, ncomp),
         variables = variables_table(x, ncomp),
         coefficients = coefficients_table(x, ncomp))
}

# as.data.frame()'s row.names and optional are base R's; the tables name
# their rows in a column, so only the default is taken.
check_row_names_argument <- function(row.names) {
  if (!is.null(row.names))
    stop("row.names is not taken: the tables keep the data's row names in their column 'row'",
         call. = FALSE)
}

# The rows' names, or their numbers where the data name none.
row_ids <- function(names, n) names %||% seq_len(n)

# One row per training row and response: the observed value, the fitted
# value and residual with ncomp components (a column of its own, so that
# tables of several models can be stacked) and, under the whole-model
# cross-validation, the row's prediction by the model fitted without it.
# A classifier's rows add the observed class, the fitted class and the
# cross-validated one (the response then being each class's indicator).
rows_table <- function(fit, ncomp) {
  Y <- fit_data(fit)$Y
  fitted <- fitted_values(fit, ncomp)
  n <- nrow(Y)
  q <- ncol(Y)
  responses <- colnames(Y)
  cv <- if (!is.null(fit$cvpred) && ncomp > 0) c(fit$cvpred[, , ncomp]) else rep(NA_real_, n * q)
  out <- data.frame(row = rep(row_ids(rownames(fit$T), n), times = q),
                    response = factor(rep(responses, each = n), levels = responses),
                    observed = c(Y), fitted = c(fitted), residual = c(Y - fitted),
                    cv_fitted = cv, ncomp = ncomp, stringsAsFactors = FALSE)
  if (!is.null(fit$classes)) {
    out$class <- rep(unname(fit$classes), times = q)
    out$fitted_class <- rep(unname(predicted_class(fitted, fit)), times = q)
    cv_class <- if (!is.null(fit$cv_classes) && ncomp > 0) fit$cv_classes[[ncomp]] else
      as_classes(rep(NA_integer_, n), fit$classes)
    out$cv_class <- rep(unname(cv_class), times = q)
  }
  out
}

# One row per training row: its X scores on the first ncomp components.
scores_table <- function(fit, ncomp) {
  T <- fit$T[, seq_len(ncomp), drop = FALSE]
  data.frame(row = row_ids(rownames(T), nrow(T)), unname_rows(T), check.names = FALSE,
             stringsAsFactors = FALSE)
}

# One row per variable and component: for a predictor (block "X") its
# weight, its loading and the VIP of the model with components 1..h; for a
# response (block "Y") its loading.
variables_table <- function(fit, ncomp) {
  h <- seq_len(ncomp)
  p <- nrow(fit$W)
  q <- nrow(fit$C)
  vips <- vapply(h, function(a) vip(fit, ncomp = a), numeric(p))
  x <- data.frame(block = "X", variable = rep(rownames(fit$W), times = ncomp),
                  component = rep(h, each = p), weight = c(fit$W[, h]),
                  loading = c(fit$P[, h]), vip = c(vips), stringsAsFactors = FALSE)
  y <- data.frame(block = "Y", variable = rep(rownames(fit$C), times = ncomp),
                  component = rep(h, each = q), weight = NA_real_,
                  loading = c(fit$C[, h]), vip = NA_real_, stringsAsFactors = FALSE)
  rbind(x, y)
}

# One row per term and response, as broom's tidy() gives a linear model's:
# the intercept and slopes on the user's scale with ncomp components.
coefficients_table <- function(fit, ncomp) {
  B <- coef.quorvex(fit, ncomp = ncomp)
  data.frame(term = factor(rep(rownames(B), times = ncol(B)), levels = rownames(B)),
             response = factor(rep(colnames(B), each = nrow(B)), levels = colnames(B)),
             estimate = c(B), ncomp = ncomp, stringsAsFactors = FALSE)
}

unname_rows <- function(x) {
  rownames(x) <- NULL
  x
}

# One row per component: the summary's table (R2X, R2Y, Q2 per response
# and over them, plain and cumulated), then RMSECV per response where the
# whole-model cross-validation gives it, and whether it is the number of
# components selected.
as.data.frame.summary.quorvex <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_extra(list(...), "as.data.frame")
  check_row_names_argument(row.names)
  tab <- x$components
  out <- data.frame(component = seq_len(nrow(tab)), unname_rows(tab), check.names = FALSE)
  if (!is.null(x$RMSECV)) {
    rmsecv <- t(x$RMSECV[, -1L, drop = FALSE])
    colnames(rmsecv) <- paste("RMSECV", rownames(x$RMSECV))
    out <- cbind(out, unname_rows(rmsecv))
  }
  out$selected <- out$component == x$selected
  out
}

# One row per row diagnosed: T2, SPE and DModX each beside its limit (the
# same on every row, so that a file written from the table keeps it), and
# whether the row is beyond either limit.
as.data.frame.quorvex_diagnostics <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_extra(list(...), "as.data.frame")
  check_row_names_argument(row.names)
  limit <- function(name) attr(x, name) %||% NA_real_
  rows <- if (.row_names_info(x) > 0) row.names(x) else seq_len(nrow(x))
  data.frame(row = rows, T2 = x$T2, T2.limit = limit("T2.limit"),
             SPE = x$SPE, SPE.limit = limit("SPE.limit"),
             DModX = x$DModX, DModX.limit = limit("DModX.limit"),
             outlier = x$outlier, stringsAsFactors = FALSE)
}

# The fit's matrices as pls's accessors give them for its own fits: the X
# scores and the Y scores of class "scores", the loadings, the weights and
# the Y loadings of class "loadings"; the X scores and loadings carry the
# share of X's variance each component explains (percent, "explvar"), which
# pls's print and plot methods read.
fit_matrix <- function(fit, which = c("scores", "loadings", "loading.weights", "Yscores",
                                      "Yloadings"),
                       ncomp = fit$ncomp) {
  check_is_fit(fit, "fit")
  which <- check_choice(which, "which",
                        c("scores", "loadings", "loading.weights", "Yscores", "Yloadings"))
  ncomp <- check_fit_ncomp(ncomp, fit, least = 1L)
  h <- seq_len(ncomp)
  out <- switch(which, scores = fit$T, loadings = fit$P, loading.weights = fit$W,
                Yscores = fit$U, Yloadings = fit$C)[, h, drop = FALSE]
  class(out) <- if (which %in% c("scores", "Yscores")) "scores" else "loadings"
  if (which %in% c("scores", "loadings")) attr(out, "explvar") <- explained_x(fit)[h]
  out
}

# Percent of the prepared X's sum of squares each component explains.
explained_x <- function(fit) 100 * colSums(fit$T^2) * colSums(fit$P^2) / fit$SSX

# Methods for pls's generics, registered when pls is loaded.
scores.quorvex <- function(object, ncomp = object$ncomp, ...) {
  check_no_extra(list(...), "scores")
  fit_matrix(object, "scores", ncomp = ncomp)
}

loadings.quorvex <- function(object, ncomp = object$ncomp, ...) {
  check_no_extra(list(...), "loadings")
  fit_matrix(object, "loadings", ncomp = ncomp)
}

# An OPLS fit's scores and loadings for pls's generics: the predictive
# component of 1 + ortho components, then the orthogonal ones, each with
# the share of X it explains (percent, "explvar").
opls_matrix <- function(fit, ortho, which) {
  ortho <- check_fit_ortho(ortho, fit)
  h <- seq_len(ortho)
  out <- if (which == "scores") opls_scores(fit, ortho)
         else cbind(pred = fit$Pp[, ortho + 1L], fit$Po[, h, drop = FALSE])
  colnames(out) <- c("pred", if (ortho > 0) paste("orth", h))
  orth <- diff(fit$R2X[, "orthogonal"])[h]
  class(out) <- which
  attr(out, "explvar") <- stats::setNames(100 * c(fit$R2X[ortho + 1L, "predictive"], orth),
                                          colnames(out))
  out
}

scores.quorvex_opls <- function(object, ortho = object$ortho, ...) {
  check_no_extra(list(...), "scores")
  opls_matrix(object, ortho, "scores")
}

loadings.quorvex_opls <- function(object, ortho = object$ortho, ...) {
  check_no_extra(list(...), "loadings")
  opls_matrix(object, ortho, "loadings")
}
