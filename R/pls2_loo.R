# The user-level fit: checks every argument here, so that the compiled routine,
# which checks nothing, only ever sees finite doubles of consistent sizes.
pls2_loo <- function(X, Y, ncomp, center = TRUE, scale = FALSE) {
  X <- as_data_matrix(X, "X")
  Y <- as_data_matrix(Y, "Y")
  n <- nrow(X)
  p <- ncol(X)
  q <- ncol(Y)
  if (nrow(Y) != n)
    stop(sprintf("X has %d rows but Y has %d: both need one row per observation",
                 n, nrow(Y)), call. = FALSE)
  if (n < 2)
    stop(sprintf("X and Y need at least 2 rows (observations) for leave-one-out, got %d",
                 n), call. = FALSE)
  if (missing(ncomp)) stop("ncomp is missing: give the number of components", call. = FALSE)
  ncomp <- check_ncomp(ncomp, n, p)
  center <- check_flag(center, "center")
  scale <- check_flag(scale, "scale")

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

  out <- .C("boucle",
            X = px$data, Y = py$data,
            n = n, p = p, q = q, ncomp = ncomp,
            wold = double(p), unused = double(0), dw = double(p),
            wcv = double(p), woldcv = double(p), dwcv = double(p),
            tcv = double(n - 1L), ucv = double(n - 1L),
            ccv = double(q), yhcv = double(q), E = double(n * q),
            RSS = c(rss0, double(q * ncomp)),
            C = double(q * ncomp), PRESS = double(q * ncomp), Q2 = double(q * ncomp),
            P = double(p * ncomp), W = double(p * ncomp),
            T = double(n * ncomp), U = double(n * ncomp),
            PACKAGE = "quorvex")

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
    center = list(X = px$center, Y = py$center),
    scale = list(X = px$scale, Y = py$scale),
    ncomp = ncomp,
    preparation = c(center = center, scale = scale),
    call = match.call()
  )
  class(fit) <- "quorvex"
  fit
}

print.quorvex <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  prep <- c(if (x$preparation[["center"]]) "centred" else "not centred",
            if (x$preparation[["scale"]]) "scaled" else "not scaled")
  cat(sprintf("PLS2 by NIPALS: %d observations, %d predictors, %d responses, %d component%s (%s)\n",
              nrow(x$T), nrow(x$W), nrow(x$C), x$ncomp, if (x$ncomp == 1) "" else "s",
              paste(prep, collapse = ", ")))
  cat("\nLeave-one-out Q2 per response and component:\n")
  tab <- rbind(x$Q2, Total = x$Q2total)
  print(tab, digits = digits, ...)
  invisible(x)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# X or Y as a numeric double matrix with column names, rows = observations.
as_data_matrix <- function(x, arg) {
  if (is.data.frame(x)) {
    bad <- which(!vapply(x, is.numeric, logical(1)))
    if (length(bad) > 0)
      stop(sprintf("%s column '%s' is not numeric (it is %s)", arg, names(x)[bad[1]],
                   class(x[[bad[1]]])[1]), call. = FALSE)
    x <- as.matrix(x)
    if (ncol(x) == 0) storage.mode(x) <- "double"
  } else if (is.null(dim(x))) {
    if (!is.numeric(x))
      stop(sprintf("%s must be a numeric matrix, data frame or vector, not %s", arg,
                   class(x)[1]), call. = FALSE)
    x <- matrix(x, ncol = 1L, dimnames = list(names(x), arg))
  } else if (!is.matrix(x) || !is.numeric(x)) {
    what <- if (is.matrix(x)) paste(typeof(x), "matrix") else
      sprintf("%d-dimensional array", length(dim(x)))
    stop(sprintf("%s must be a numeric matrix, data frame or vector, not a %s", arg, what),
         call. = FALSE)
  }
  if (ncol(x) == 0) stop(sprintf("%s has no columns", arg), call. = FALSE)
  if (is.null(colnames(x))) colnames(x) <- paste0(arg, seq_len(ncol(x)))
  bad <- which(!is.finite(x))
  if (length(bad) > 0) {
    first <- bad[1] - 1
    stop(sprintf("%s has %d missing or non-finite value%s (NA, NaN or Inf), the first at row %d, column %s",
                 arg, length(bad), if (length(bad) == 1) "" else "s",
                 first %% nrow(x) + 1, describe_column(x, first %/% nrow(x) + 1)),
         call. = FALSE)
  }
  storage.mode(x) <- "double"
  x
}

describe_column <- function(x, j) sprintf("%d ('%s')", j, colnames(x)[j])

check_ncomp <- function(ncomp, n, p) {
  top <- min(n - 1L, p)
  limits <- sprintf("between 1 and %d = min(n - 1, p), with n = %d rows and p = %d predictors",
                    top, n, p)
  if (!is.numeric(ncomp) || length(ncomp) != 1 || !is.finite(ncomp) ||
      ncomp != round(ncomp))
    stop(sprintf("ncomp must be a single whole number %s; got %s", limits,
                 format_value(ncomp)), call. = FALSE)
  if (ncomp < 1 || ncomp > top)
    stop(sprintf("ncomp must be %s; got %s", limits, format_value(ncomp)), call. = FALSE)
  as.integer(ncomp)
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1 || is.na(x))
    stop(sprintf("%s must be TRUE or FALSE; got %s", arg, format_value(x)), call. = FALSE)
  x
}

format_value <- function(x) {
  if (is.null(x)) return("NULL")
  if (length(x) != 1) return(sprintf("a %s vector of length %d", class(x)[1], length(x)))
  if (is.character(x)) return(sprintf("\"%s\"", x))
  if (!is.atomic(x)) return(sprintf("a %s", class(x)[1]))
  format(x, digits = 15)
}

# Centres and scales the columns of x (the library itself does neither).
# Scaling divides by the sample standard deviation.
prepare_columns <- function(x, arg, center, scale) {
  m <- if (center) colMeans(x) else rep(0, ncol(x))
  s <- rep(1, ncol(x))
  if (scale) {
    s <- apply(x, 2, stats::sd)
    flat <- which(!(s > 0))
    if (length(flat) > 0)
      stop(sprintf("scale = TRUE but %s column %s has zero variance (every value is %s)",
                   arg, describe_column(x, flat[1]), format(x[1, flat[1]], digits = 15)),
           call. = FALSE)
  }
  names(m) <- names(s) <- colnames(x)
  data <- x
  if (center) data <- sweep(data, 2, m, "-")
  if (scale) data <- sweep(data, 2, s, "/")
  dimnames(data) <- NULL
  list(data = data, center = m, scale = s)
}
