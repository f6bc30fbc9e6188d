# Regression coefficients and predictions of a fit, on the user's scale.

# B = W (P'W)^-1 C' maps the prepared X straight to the prepared Y with the
# first ncomp components: the scores of the deflated matrices are X W (P'W)^-1.
prepared_coef <- function(fit, ncomp) {
  if (ncomp == 0) return(matrix(0, nrow(fit$W), nrow(fit$C)))
  h <- seq_len(ncomp)
  W <- fit$W[, h, drop = FALSE]
  P <- fit$P[, h, drop = FALSE]
  C <- fit$C[, h, drop = FALSE]
  if (isTRUE(fit$missing_cells > 0)) return(score_weights(W, P) %*% t(C))
  W %*% solve(crossprod(P, W), t(C))
}

# The weights R with T = X R for rows scored by t_h = x_h w_h, x_(h+1) =
# x_h - t_h p_h': r_h = w_h - sum over a < h of r_a (p_a' w_h).  With every
# cell present p_a' w_a = 1 and R is W (P'W)^-1; loadings fitted over the
# cells present lose that, and only the recursion holds.
score_weights <- function(W, P) {
  R <- W
  for (h in seq_len(ncol(W))[-1L])
    for (a in seq_len(h - 1L)) R[, h] <- R[, h] - R[, a] * sum(P[, a] * W[, h])
  R
}

coef.quorvex <- function(object, ncomp = working_ncomp(object), intercept = TRUE, comps, ...) {
  check_no_extra(list(...), "coef")
  # pls's form (coefplot() asks for it): an array predictors x responses x
  # models, for each number of components in ncomp or, with comps, each
  # component's own share.
  if (!missing(comps)) return(pls_coef(object, ncomp, comps, intercept))
  ncomp <- check_fit_ncomp(ncomp, object)
  intercept <- check_flag(intercept, "intercept")
  B <- prepared_coef(object, ncomp)
  # y = my + sy * (((x - mx) / sx) B)  =>  slope B sy / sx, intercept my - mx' slope
  B <- sweep(B / object$scale$X, 2, object$scale$Y, "*")
  dimnames(B) <- list(rownames(object$W), rownames(object$C))
  if (!intercept) return(B)
  b0 <- object$center$Y - drop(crossprod(object$center$X, B))
  rbind("(Intercept)" = b0, B)
}

# coef() as pls's coef.mvr() gives it: B (with the intercept row when
# asked) for each number of components in ncomp, or for comps the
# difference each component makes, B(c) - B(c - 1), without intercept.
pls_coef <- function(fit, ncomp, comps, intercept) {
  intercept <- check_flag(intercept, "intercept")
  p <- nrow(fit$W)
  if (is.null(comps)) {
    ncomp <- check_ncomp_set(ncomp, fit)
    B <- vapply(ncomp, function(a) coef.quorvex(fit, ncomp = a, intercept = intercept),
                matrix(0, p + intercept, nrow(fit$C)))
    dim(B) <- c(p + intercept, nrow(fit$C), length(ncomp))
    dimnames(B) <- list(c(if (intercept) "(Intercept)", rownames(fit$W)), rownames(fit$C),
                        paste(ncomp, "comps"))
    return(B)
  }
  comps <- check_ncomp_set(comps, fit)
  if (any(comps == 0)) stop("comps must be from 1 up: each is one component's share", call. = FALSE)
  B <- vapply(comps, function(a) coef.quorvex(fit, ncomp = a, intercept = FALSE) -
                coef.quorvex(fit, ncomp = a - 1L, intercept = FALSE),
              matrix(0, p, nrow(fit$C)))
  dim(B) <- c(p, nrow(fit$C), length(comps))
  dimnames(B) <- list(rownames(fit$W), rownames(fit$C), paste("Comp", comps))
  B
}

predict.quorvex <- function(object, newdata, ncomp = working_ncomp(object),
                            type = c("response", "scores", "class"),
                            interval = c("none", "prediction"), level = 0.95,
                            adaptive = TRUE, ...) {
  check_no_extra(list(...), "predict")
  ncomp <- check_fit_ncomp(ncomp, object)
  type <- check_choice(type[1], "type", c("response", "scores", "class"))
  interval <- check_choice(interval[1], "interval", c("none", "prediction"))
  if (type == "class" && is.null(object$classes))
    stop("type = \"class\" needs a classifier, a fit to a factor response; this fit has numeric responses",
         call. = FALSE)
  if (interval != "none") {
    if (type != "response")
      stop(sprintf("interval = \"%s\" goes with type = \"response\", not \"%s\"", interval, type),
           call. = FALSE)
    return(predict_interval(object, if (!missing(newdata)) newdata, ncomp, level,
                            check_flag(adaptive, "adaptive")))
  }
  if (missing(newdata) || is.null(newdata)) {
    # The training rows, padded back to the data's rows under na.exclude.
    out <- switch(type,
                  scores = object$T[, seq_len(ncomp), drop = FALSE],
                  response = fitted_values(object, ncomp),
                  class = predicted_class(fitted_values(object, ncomp), object))
    return(stats::napredict(object$na.action, out))
  }
  X <- newdata_matrix(object, newdata)
  if (type == "scores") return(project_rows(object, X, ncomp)$T)
  out <- predict_rows(object, X, ncomp)
  if (type == "class") predicted_class(out, object) else out
}

# The predictions of rows X (the fit's predictors, user's scale) with ncomp
# components, in the responses' units.
predict_rows <- function(object, X, ncomp) {
  B <- coef.quorvex(object, ncomp = ncomp)
  out <- sweep(X %*% B[-1L, , drop = FALSE], 2, B[1L, ], "+")
  # Rows with missing cells (a fit with missing = "nipals") are predicted
  # from the scores of their cells present.
  gaps <- which(rowSums(is.na(X)) > 0)
  if (length(gaps) > 0) {
    T <- project_rows(object, X[gaps, , drop = FALSE], ncomp)$T
    yp <- tcrossprod(T, object$C[, seq_len(ncomp), drop = FALSE])
    out[gaps, ] <- sweep(sweep(yp, 2, object$scale$Y, "*"), 2, object$center$Y, "+")
  }
  dimnames(out) <- list(rownames(X), colnames(B))
  out
}

# Predictions with their CV+ prediction intervals (normalized by each
# row's spread when `adaptive`): for one response lm's matrix of columns
# fit, lwr and upr; for several an array rows x 3 x responses, whose slice
# [, , r] is that matrix for response r.  The training rows (no newdata)
# are padded back to the data's rows under na.exclude, as their
# predictions are.
predict_interval <- function(object, newdata, ncomp, level, adaptive) {
  level <- check_level(level)
  training <- missing(newdata) || is.null(newdata)
  X <- if (training) fit_data(object)$X else newdata_matrix(object, newdata)
  point <- if (training) fitted_values(object, ncomp) else predict_rows(object, X, ncomp)
  interval_result(cv_plus(object, X, ncomp, level, point, adaptive),
                  if (training) object$na.action, level, adaptive, ncomp = ncomp)
}

# CV+'s array as predict() returns it: one response's slice as a matrix
# (padded back under na.exclude when `na_action` is given), with the level,
# the form and the number of components as attributes.
interval_result <- function(out, na_action, level, adaptive, ...) {
  if (dim(out)[3] == 1L) {
    out <- matrix(out[, , 1L], dim(out)[1], 3L, dimnames = dimnames(out)[1:2])
    if (!is.null(na_action)) out <- stats::napredict(na_action, out)
  }
  attr(out, "level") <- level
  attr(out, "method") <- if (adaptive) "normalized CV+" else "CV+"
  extra <- list(...)
  for (a in names(extra)) attr(out, a) <- extra[[a]]
  out
}

# The scores of rows X (on the user's scale, the fit's columns) on the first
# ncomp components, found as the fit found its own: prepare the rows, then
# for each component t = x w and deflate x by t p'.  E is what is left of
# the prepared rows.
project_rows <- function(fit, X, ncomp) {
  E <- sweep(sweep(X, 2, fit$center$X, "-"), 2, fit$scale$X, "/")
  if (anyNA(E)) {
    out <- project_prepared_missing(E, fit$W, fit$P, ncomp)
    dimnames(out$T) <- list(rownames(X), colnames(fit$W)[seq_len(ncomp)])
    dimnames(out$E) <- dimnames(X)
    return(out)
  }
  T <- matrix(0, nrow(E), ncomp,
              dimnames = list(rownames(X), colnames(fit$W)[seq_len(ncomp)]))
  for (h in seq_len(ncomp)) {
    T[, h] <- E %*% fit$W[, h]
    E <- E - tcrossprod(T[, h], fit$P[, h])
  }
  dimnames(E) <- dimnames(X)
  list(T = T, E = E)
}

# newdata as a matrix whose columns are the fit's predictors in the fit's
# order.  When both sides name their columns, the fit's are taken by name
# and every other column (the responses, an id, ...) is left alone, as lm()
# and pls do; else the columns are taken by position.  A data frame's rows
# keep its row names, automatic ones as "1", "2", ... as lm() gives them.
newdata_matrix <- function(fit, newdata) {
  predictors <- rownames(fit$W)
  p <- length(predictors)
  frame_rows <- NULL
  if (!is.null(fit$terms)) {
    if (!is.data.frame(newdata) && !is.list(newdata))
      stop(sprintf("newdata must be a data frame with the predictors of the formula, not %s",
                   class(newdata)[1]), call. = FALSE)
    used <- all.vars(fit$terms)
    check_columns_present(used, names(newdata), "of the formula's %d variable%s")
    # (A factor given as numbers is refused just below, in words of its own.)
    frame <- withCallingHandlers(
      stats::model.frame(fit$terms, newdata, na.action = stats::na.pass, xlev = fit$xlevels),
      warning = function(w) if (grepl("is not a factor", conditionMessage(w)))
        invokeRestart("muffleWarning"))
    check_variable_classes(frame, fit$terms)
    # Factors coded with the fit's own levels and contrasts.
    X <- without_intercept(stats::model.matrix(fit$terms, frame, contrasts.arg = fit$contrasts))
    X <- matrix(X, nrow = nrow(X), ncol = ncol(X), dimnames = list(rownames(X), colnames(X)))
    rownames(X) <- if (is.data.frame(newdata)) row.names(frame) else NULL
    # A matrix term's columns are the fit's predictors too: one it lacks
    # (or holds in another order) is found by name, as on the matrix path.
    X <- by_name(X, predictors)
  } else if (is.null(dim(newdata)) && is.numeric(newdata) && p > 1) {
    # A plain vector is one observation; named, it is matched as a row would be.
    if (is.null(names(newdata)) && length(newdata) != p)
      stop(sprintf("newdata is a vector of %d values but the fit has %d predictors",
                   length(newdata), p), call. = FALSE)
    X <- matrix(newdata, nrow = 1L, dimnames = list(NULL, names(newdata)))
    if (fit$names_given && !is.null(names(newdata))) X <- by_name(X, predictors)
  } else {
    X <- newdata
    if (is.data.frame(X)) frame_rows <- row.names(X)
    # Only the fit's columns are converted: an id column of text is no error.
    if (fit$names_given && length(dim(X)) == 2L && !is.null(colnames(X)))
      X <- by_name(X, predictors)
  }
  X <- as_data_matrix(X, "newdata", missing_ok = identical(fit$missing, "nipals"))
  if (!is.null(frame_rows)) rownames(X) <- frame_rows
  if (anyNA(X)) {
    empty <- which(rowSums(!is.na(X)) == 0)
    if (length(empty) > 0)
      stop(sprintf("newdata row %d has every cell missing: it has no scores", empty[1]),
           call. = FALSE)
  }
  named <- attr(X, "names_given") && fit$names_given
  X <- strip_names_flag(X)
  if (!named) {
    if (ncol(X) != p)
      stop(sprintf("newdata has %d column%s but the fit has %d predictor%s",
                   ncol(X), if (ncol(X) == 1) "" else "s", p, if (p == 1) "" else "s"),
           call. = FALSE)
    colnames(X) <- predictors
  }
  X
}

# The columns `predictors` of x (a matrix or data frame with column names),
# in that order; a predictor named twice in x would make the choice a guess.
by_name <- function(x, predictors) {
  names <- colnames(x)
  # A predictor not found beside a column without a name: the name is the
  # fault to report.
  if (!all(predictors %in% names) && any(is.na(names) | names == ""))
    check_unique_names(names, "newdata")
  check_columns_present(predictors, names, "of the fit's %d predictor column%s")
  twice <- intersect(predictors, names[duplicated(names)])
  if (length(twice) > 0)
    stop(sprintf("newdata has %d columns named '%s' (columns %s): name the fit's predictors once",
                 sum(names == twice[1]), twice[1],
                 paste(which(names == twice[1]), collapse = " and ")), call. = FALSE)
  # Already the fit's columns in its order: no copy.
  if (identical(names, predictors)) return(x)
  at <- match(predictors, names)
  if (is.data.frame(x)) x[at] else x[, at, drop = FALSE]
}

# Stops naming the `wanted` names absent from `names`: the first ten, then
# how many more, so that the message stays readable with spectra of
# hundreds of columns.  `what` completes "newdata lacks k ..." with the
# count of wanted names.
check_columns_present <- function(wanted, names, what) {
  absent <- setdiff(wanted, names)
  if (length(absent) == 0) return(invisible())
  shown <- quoted(utils::head(absent, 10L))
  more <- length(absent) - 10L
  stop(sprintf("newdata lacks %d %s: %s%s", length(absent),
               sprintf(what, length(wanted), if (length(wanted) == 1) "" else "s"),
               shown, if (more > 0) sprintf(" and %d more", more) else ""), call. = FALSE)
}

quoted <- function(x) paste0("'", x, "'", collapse = ", ")
