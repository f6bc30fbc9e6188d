# Fitted values and residuals of the training rows, on the original scale.
# With na.action = na.exclude both are padded back to the rows of the data,
# NA where a row was left out, as lm() does.

# The fitted values T C' of the first ncomp components, unprepared.
fitted_values <- function(fit, ncomp) {
  h <- seq_len(ncomp)
  out <- tcrossprod(fit$T[, h, drop = FALSE], fit$C[, h, drop = FALSE])
  out <- sweep(sweep(out, 2, fit$scale$Y, "*"), 2, fit$center$Y, "+")
  dimnames(out) <- list(rownames(fit$T), rownames(fit$C))
  out
}

# n x q x ncomp: the fitted values with 1..ncomp components.
fitted_array <- function(fit) {
  n <- nrow(fit$T)
  q <- nrow(fit$C)
  out <- array(0, c(n, q, fit$ncomp),
               dimnames = list(rownames(fit$T), rownames(fit$C), paste(seq_len(fit$ncomp), "comps")))
  for (a in seq_len(fit$ncomp)) out[, , a] <- fitted_values(fit, a)
  out
}

fitted.quorvex <- function(object, ncomp = working_ncomp(object), ...) {
  check_no_extra(list(...), "fitted")
  ncomp <- check_fit_ncomp(ncomp, object)
  stats::napredict(object$na.action, fitted_values(object, ncomp))
}

residuals.quorvex <- function(object, ncomp = working_ncomp(object), ...) {
  check_no_extra(list(...), "residuals")
  ncomp <- check_fit_ncomp(ncomp, object)
  stats::naresid(object$na.action, fit_data(object)$Y - fitted_values(object, ncomp))
}

# The checked X and Y the fit was made from (for a classifier, Y is the
# indicator matrix).
fit_data <- function(fit) {
  if (is.null(fit$data))
    stop("this fit holds no data (it was made by an older version of quorvex): fit it again",
         call. = FALSE)
  fit$data
}
