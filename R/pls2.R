# The user-level fit: pls2() with a matrix and a formula method, both ending
# in fit_pls2(), the one path that checks, prepares and calls boucle.

pls2 <- function(X, ...) UseMethod("pls2")

pls2.default <- function(X, Y, ncomp = 2, center = TRUE, scale = FALSE,
                         threads = getOption("quorvex.threads", 1L), ...) {
  check_no_extra(list(...), "pls2")
  if (missing(Y)) stop("Y is missing: give the responses, one row per row of X", call. = FALSE)
  fit_pls2(X, Y, ncomp, center, scale, call = match.call(), threads = threads)
}

pls2.formula <- function(X, data, ncomp = 2, center = TRUE, scale = FALSE,
                         threads = getOption("quorvex.threads", 1L), ...) {
  check_no_extra(list(...), "pls2")
  frame <- formula_frame(X, if (missing(data)) NULL else data)
  fit <- fit_pls2(frame$X, frame$Y, ncomp, center, scale, call = match.call(),
                  threads = threads)
  fit$terms <- frame$terms
  fit
}

# The predictors and responses a formula names, without an intercept column.
# Rows with missing values are kept so that the checks of fit_pls2 name them.
formula_frame <- function(formula, data) {
  if (length(formula) != 3)
    stop("the formula needs responses on the left of ~, e.g. cbind(y1, y2) ~ .", call. = FALSE)
  if (is.null(data)) data <- environment(formula)
  else if (is.matrix(data)) data <- as.data.frame(data)
  mf <- stats::model.frame(formula, data = data, na.action = stats::na.pass)
  tt <- stats::terms(mf)
  predictors <- attr(tt, "term.labels")
  if (length(predictors) == 0)
    stop("the formula names no predictors on the right of ~", call. = FALSE)
  for (v in names(mf)[-1]) {
    if (!is.numeric(mf[[v]]))
      stop(sprintf("formula: predictor '%s' is not numeric (it is %s)", v, class(mf[[v]])[1]),
           call. = FALSE)
  }
  attr(tt, "intercept") <- 0L
  X <- stats::model.matrix(tt, mf)
  Y <- stats::model.response(mf)
  if (is.null(dim(Y)) && !is.null(Y) && is.atomic(Y))
    Y <- matrix(Y, ncol = 1L, dimnames = list(NULL, deparse(formula[[2]])))
  rows <- if (is.data.frame(data) && .row_names_info(data) > 0) row.names(mf) else NULL
  X <- matrix(X, nrow = nrow(X), dimnames = list(rows, colnames(X)))
  if (is.matrix(Y)) rownames(Y) <- rows
  list(X = X, Y = Y, terms = stats::delete.response(tt))
}

# A fit counts as exact when the residual sum of squares of a response falls
# to this fraction of its value before the first component: then every
# residual is at the level of rounding error.
exact_fraction <- 1e-20

fit_pls2 <- function(X, Y, ncomp, center, scale, call, threads = 1L) {
  X <- as_data_matrix(X, "X")
  Y <- as_data_matrix(Y, "Y")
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

  px <- prepare_columns(X, "X", center, scale)
  py <- prepare_columns(Y, "Y", center, scale)
  if (all(px$data == 0))
    stop(sprintf("X is all zero%s: there is nothing to fit", if (center) " after centring" else ""),
         call. = FALSE)
  rss0 <- colSums(py$data * py$data)
  empty <- which(rss0 == 0)
  if (length(empty) > 0)
    stop(sprintf("Y column %s is all zero%s: its residual sum of squares is 0, so Q2 is undefined",
                 describe_column(Y, empty[1]), if (center) " after centring" else ""),
         call. = FALSE)
  check_ncomp_rank(ncomp, px$data, center, scale)

  # The threaded routine gives the same bits; it takes the thread count last.
  routine <- if (threads > 1L) "bouclep" else "boucle"
  extra <- if (threads > 1L) list(threads = threads) else list()
  out <- do.call(.C, c(list(routine,
            X = px$data, Y = py$data,
            n = n, p = p, q = q, ncomp = ncomp,
            wold = double(p), unused = double(0), dw = double(p),
            wcv = double(p), woldcv = double(p), dwcv = double(p),
            tcv = double(n - 1L), ucv = double(n - 1L),
            ccv = double(q), yhcv = double(q), E = double(n * q),
            RSS = c(rss0, double(q * ncomp)),
            C = double(q * ncomp), PRESS = double(q * ncomp), Q2 = double(q * ncomp),
            P = double(p * ncomp), W = double(p * ncomp),
            T = double(n * ncomp), U = double(n * ncomp)),
            extra, list(PACKAGE = "quorvex")))

  obs <- rownames(X) %||% rownames(Y)
  comps <- paste("Comp", seq_len(ncomp))
  shape <- function(v, rows, names) matrix(v, nrow = rows, dimnames = list(names, comps))
  rss <- matrix(out$RSS, nrow = q,
                dimnames = list(colnames(Y), paste("Comp", 0:ncomp)))
  press <- shape(out$PRESS, q, colnames(Y))
  fit <- list(
    W = shape(out$W, p, colnames(X)),
    T = shape(out$T, n, obs),
    P = shape(out$P, p, colnames(X)),
    C = shape(out$C, q, colnames(Y)),
    U = shape(out$U, n, obs),
    RSS = rss,
    PRESS = press,
    Q2 = shape(out$Q2, q, colnames(Y)),
    Q2total = stats::setNames(1 - colSums(press) / colSums(rss[, seq_len(ncomp), drop = FALSE]),
                              comps),
    Xres = matrix(out$X, nrow = n, dimnames = list(obs, colnames(X))),
    Yres = matrix(out$Y, nrow = n, dimnames = list(obs, colnames(Y))),
    SSX = sum(px$data * px$data),
    center = list(X = px$center, Y = py$center),
    scale = list(X = px$scale, Y = py$scale),
    ncomp = ncomp,
    preparation = c(center = center, scale = scale),
    names_given = names_given,
    call = call
  )
  class(fit) <- "quorvex"
  warn_if_exhausted(fit)
  fit
}

# Once a response is explained exactly, the components after it are fitted
# to rounding noise (or, when the first response column is the one used up,
# to NaN): their Q2 means nothing, so say so and after which component.
warn_if_exhausted <- function(fit) {
  if (fit$ncomp < 2) return(invisible())
  for (h in seq_len(fit$ncomp - 1L)) {
    after <- fit$RSS[, h + 1L]
    used_up <- which(!(after > exact_fraction * fit$RSS[, 1L]))
    next_bad <- !all(is.finite(fit$Q2[, h + 1L])) || !all(is.finite(fit$W[, h + 1L]))
    if (length(used_up) == 0 && !next_bad) next
    why <- if (length(used_up) > 0)
      sprintf("the residual sum of squares of Y column '%s' is %s after it (%s before the first)",
              rownames(fit$RSS)[used_up[1]], format(after[used_up[1]], digits = 3),
              format(fit$RSS[used_up[1], 1L], digits = 3))
    else
      sprintf("component %d has non-finite weights or Q2", h + 1L)
    later <- if (h + 1L == fit$ncomp) sprintf("component %d", fit$ncomp) else
      sprintf("components %d to %d", h + 1L, fit$ncomp)
    warning(sprintf(paste0("the data are exactly explained after component %d of %d: %s; ",
                           "the Q2 of %s is not meaningful, fit ncomp = %d"),
                    h, fit$ncomp, why, later, h),
            call. = FALSE)
    return(invisible(h))
  }
  invisible()
}
