# Test-set errors: how a fit predicts new rows whose responses are known.
# RMSEP, R2 and bias per response with each number of components asked
# for, in the responses' units, and pooled over the responses in the units
# the fit prepared them in (the units the selection rules pool in); a
# classifier's error rates.  The definitions are pls's RMSEP() and R2()
# with newdata: 0 components predict the training mean, and R2 is 1 - SSE
# over the sum of squares of the test rows about their own mean.

rmsep <- function(fit, newdata, ...) UseMethod("rmsep")

rmsep.default <- function(fit, newdata, ...) {
  stop(sprintf("fit must be a fit from pls2() or opls(), not %s", class(fit)[1]), call. = FALSE)
}

rmsep.quorvex <- function(fit, newdata, response = NULL, ncomp = seq.int(0L, fit$ncomp), ...) {
  check_no_extra(list(...), "rmsep")
  check_newdata_given(newdata)
  ncomp <- check_ncomp_set(ncomp, fit)
  type <- if (is.null(fit$classes)) "response" else "class"
  test_errors(fit, newdata, response, ncomp,
              lapply(ncomp, function(a) predict.quorvex(fit, newdata, ncomp = a, type = type)))
}

# An OPLS fit's test errors for the models 1 + k, k in `ortho`: its own
# predictions, rated as pls2's would be (pooled, scaled and classes alike).
rmsep.quorvex_opls <- function(fit, newdata, response = NULL, ortho = seq.int(0L, fit$max_ortho),
                               ...) {
  check_no_extra(list(...), "rmsep")
  check_newdata_given(newdata)
  ortho <- check_ortho_set(ortho, fit)
  type <- if (is.null(fit$classes)) "response" else "class"
  # The responses are read as the PLS fit underneath reads them, with the
  # OPLS fit's formula.
  pls <- fit$pls
  pls$formula <- fit$formula
  out <- test_errors(pls, newdata, response, ortho + 1L,
                     lapply(ortho, function(k) predict.quorvex_opls(fit, newdata, ortho = k,
                                                                    type = type)))
  labels <- opls_labels(fit$max_ortho)[ortho + 1L]
  for (a in c("RMSEP", "R2", "bias", "pooled", "error"))
    if (!is.null(out[[a]])) colnames(out[[a]]) <- labels
  out$ortho <- ortho
  out
}

check_newdata_given <- function(newdata) {
  if (missing(newdata) || is.null(newdata))
    stop("newdata is missing: give the test rows, with their predictors and their known responses",
         call. = FALSE)
  if (NROW(newdata) == 0L)
    stop("newdata has no rows: give the test rows, with their predictors and their known responses",
         call. = FALSE)
  invisible()
}

# Distinct whole numbers of orthogonal components from 0 to those fitted.
check_ortho_set <- function(ortho, fit) {
  top <- fit$max_ortho
  if (!is.numeric(ortho) || length(ortho) == 0 || anyNA(ortho) || any(!is_whole(ortho)) ||
      any(ortho < 0) || any(ortho > top) || anyDuplicated(round(ortho)))
    stop(sprintf("ortho must be distinct whole numbers between 0 and %d, the orthogonal components of the fit; got %s",
                 top, if (is.numeric(ortho) && length(ortho) > 0)
                   paste(format(ortho, digits = 15), collapse = ", ") else format_value(ortho)),
         call. = FALSE)
  sort(as.integer(round(ortho)))
}

# The errors of the predictions `pred` (one per number of components
# `ncomp`) of the test rows newdata against their known responses.
test_errors <- function(fit, newdata, response, ncomp, pred) {
  observed <- test_responses(fit, newdata, response)
  n <- if (is.factor(pred[[1L]])) length(pred[[1L]]) else nrow(pred[[1L]])
  rows <- if (is.factor(observed)) length(observed) else nrow(observed)
  if (rows != n)
    stop(sprintf("response has %d row%s but newdata has %d: give one response row per test row",
                 rows, if (rows == 1) "" else "s", n), call. = FALSE)
  out <- if (is.factor(observed)) class_test_errors(observed, pred, ncomp)
         else response_test_errors(fit, observed, pred, ncomp)
  out$ncomp <- ncomp
  out$rows <- n
  structure(out, class = "quorvex_rmsep")
}

# Distinct whole numbers of components from 0 (the mean model) to those
# fitted, in increasing order.
check_ncomp_set <- function(ncomp, fit) {
  if (!is.numeric(ncomp) || length(ncomp) == 0 || anyNA(ncomp) || any(!is_whole(ncomp)) ||
      any(ncomp < 0) || any(ncomp > fit$ncomp) || anyDuplicated(round(ncomp)))
    stop(sprintf("ncomp must be distinct whole numbers between 0 and %d, the number of components of the fit; got %s",
                 fit$ncomp, if (is.numeric(ncomp) && length(ncomp) > 0)
                   paste(format(ncomp, digits = 15), collapse = ", ") else format_value(ncomp)),
         call. = FALSE)
  sort(as.integer(round(ncomp)))
}

# The known responses of the test rows: a matrix with the fit's response
# columns (NA where unknown), or for a classifier a factor of its classes.
# From `response` when given, else from newdata by name: the formula's left
# side evaluated on newdata, or a matrix fit's response columns.
test_responses <- function(fit, newdata, response) {
  wanted <- rownames(fit$C)
  classifier <- !is.null(fit$classes)
  if (!is.null(response)) {
    y <- response
    arg <- "response"
  } else if (!is.null(fit$formula)) {
    if (!is.data.frame(newdata) && !is.list(newdata))
      stop(sprintf("newdata must be a data frame with the formula's predictors and responses, not %s",
                   class(newdata)[1]), call. = FALSE)
    lhs <- fit$formula[[2L]]
    responses_present(all.vars(lhs), names(newdata), "of the formula's %d response variable%s")
    check_numeric_responses(lhs, newdata, environment(fit$formula), "newdata")
    y <- eval(lhs, newdata, environment(fit$formula))
    if (is.matrix(y)) colnames(y) <- response_names(y, lhs)
    else if (!classifier && is.null(dim(y))) y <- matrix(y, ncol = 1L, dimnames = list(NULL, wanted))
    arg <- "the response"
  } else {
    if (classifier)
      stop("response is missing: a classifier fitted from matrices takes the test rows' classes as response =",
           call. = FALSE)
    if (!fit$names_given || is.null(colnames(newdata)))
      stop(sprintf("response is missing: give the test rows' responses as response =, or newdata with columns named as the fit's response%s (%s)",
                   if (length(wanted) == 1) "" else "s", quoted(wanted)), call. = FALSE)
    responses_present(wanted, colnames(newdata), "of the fit's %d response column%s")
    y <- if (is.data.frame(newdata)) newdata[wanted] else newdata[, wanted, drop = FALSE]
    arg <- "newdata"
  }
  if (classifier) return(test_classes(y, fit, arg))
  test_response_matrix(y, wanted, arg, by_name = !isFALSE(fit$names_given) || !is.null(fit$formula))
}

# Stops naming the `wanted` columns absent from `names` (the first ten),
# as predict() names the predictors newdata lacks; `arg` lacks them.
responses_present <- function(wanted, names, what, arg = "newdata") {
  absent <- setdiff(wanted, names)
  if (length(absent) == 0) return(invisible())
  more <- length(absent) - 10L
  stop(sprintf("%s lacks %d %s: %s%s", arg, length(absent),
               sprintf(what, length(wanted), if (length(wanted) == 1) "" else "s"),
               quoted(utils::head(absent, 10L)), if (more > 0) sprintf(" and %d more", more) else ""),
       call. = FALSE)
}

# A classifier's test classes: a factor (or character vector, or a
# one-column data frame of either) whose values are the fit's classes.
test_classes <- function(y, fit, arg) {
  if (is.data.frame(y) && ncol(y) == 1L) y <- y[[1L]]
  if (!(is.factor(y) || is.character(y)) || !is.null(dim(y)))
    stop(sprintf("%s must be the test rows' classes, a factor or character vector, for a classifier; got %s",
                 arg, class(y)[1]), call. = FALSE)
  lev <- levels(fit$classes)
  y <- as.character(y)
  unknown <- setdiff(unique(y[!is.na(y)]), lev)
  if (length(unknown) > 0)
    stop(sprintf("%s has class%s %s, which the fit does not know (its classes: %s)", arg,
                 if (length(unknown) == 1) "" else "es", quoted(utils::head(unknown, 10L)),
                 quoted(lev)), call. = FALSE)
  factor(y, levels = lev)
}

# Numeric responses as a matrix of the fit's response columns: by name
# when both the fit and `y` name them, else by position.
test_response_matrix <- function(y, wanted, arg, by_name) {
  if (is.data.frame(y)) {
    bad <- which(!vapply(y, is.numeric, logical(1)))
    if (length(bad) > 0)
      stop(sprintf("%s column '%s' is not numeric (it is %s)", arg, names(y)[bad[1]],
                   class(y[[bad[1]]])[1]), call. = FALSE)
    y <- as.matrix(y)
  }
  if (is.null(dim(y))) y <- matrix(y, ncol = 1L)
  if (!is.numeric(y) || length(dim(y)) != 2L)
    stop(sprintf("%s must be numeric responses (a vector, matrix or data frame); got %s", arg,
                 class(y)[1]), call. = FALSE)
  q <- length(wanted)
  if (by_name && !is.null(colnames(y))) {
    responses_present(wanted, colnames(y), "of the fit's %d response column%s", arg)
    y <- y[, wanted, drop = FALSE]
  } else if (ncol(y) == q) {
    colnames(y) <- wanted
  } else {
    stop(sprintf("%s has %d column%s but the fit has %d response%s", arg, ncol(y),
                 if (ncol(y) == 1) "" else "s", q, if (q == 1) "" else "s"), call. = FALSE)
  }
  inf <- which(is.infinite(y))
  if (length(inf) > 0)
    stop(sprintf("%s has %d infinite value%s, the first at row %d, column '%s'; an unknown response is NA",
                 arg, length(inf), if (length(inf) == 1) "" else "s",
                 (inf[1] - 1L) %% nrow(y) + 1L, wanted[(inf[1] - 1L) %/% nrow(y) + 1L]),
         call. = FALSE)
  storage.mode(y) <- "double"
  y
}

# RMSEP, R2 and bias (mean of predicted minus observed) per response and
# number of components, over each response's known rows; pooled over the
# responses with each residual divided by the response's scale in the fit.
response_test_errors <- function(fit, observed, pred, ncomp) {
  q <- ncol(observed)
  labels <- list(colnames(observed), paste(ncomp, "comps"))
  known <- !is.na(observed)
  n <- stats::setNames(colSums(known), colnames(observed))
  if (all(n == 0))
    stop("every test response is missing (NA): there is nothing to compare the predictions with",
         call. = FALSE)
  err <- array(vapply(pred, function(p) p - observed, observed), c(dim(observed), length(ncomp)))
  per <- function(f) matrix(apply(err, c(2L, 3L), function(e) f(e[!is.na(e)])), q,
                            length(ncomp), dimnames = labels)
  sse <- per(function(e) sum(e * e))
  sst <- vapply(seq_len(q), function(r) {
    y <- observed[known[, r], r]
    if (length(y) < 2) NA_real_ else sum((y - mean(y))^2)
  }, 0)
  r2 <- 1 - sse / sst
  r2[sst %in% 0, ] <- NA_real_
  out <- list(RMSEP = sqrt(sse / n), R2 = r2, bias = per(function(e) mean(e)), n = n,
              skipped = nrow(observed) - n)
  out$RMSEP[n == 0, ] <- NA_real_
  if (q > 1) {
    s <- fit$scale$Y
    scaled <- sweep(err, 2L, s, "/")
    cells <- sum(known)
    rated <- !is.na(sst)
    out$pooled <- rbind(
      RMSEP = sqrt(apply(scaled^2, 3L, sum, na.rm = TRUE) / cells),
      R2 = 1 - colSums((sse / s^2)[rated, , drop = FALSE]) / sum((sst / s^2)[rated]),
      bias = apply(scaled, 3L, sum, na.rm = TRUE) / cells)
    colnames(out$pooled) <- labels[[2L]]
  }
  out$scaled <- isTRUE(fit$preparation[["scaleY"]])
  out
}

# A classifier's test error rate, and its balanced error rate (the mean
# over the classes the test rows hold of the share of each misclassified).
class_test_errors <- function(observed, pred, ncomp) {
  known <- !is.na(observed)
  if (!any(known))
    stop("every test class is missing (NA): there is nothing to compare the predictions with",
         call. = FALSE)
  obs <- droplevels(observed[known])
  error <- vapply(pred, function(p) {
    wrong <- as.character(p[known]) != as.character(obs)
    c(mean(wrong), mean(tapply(wrong, obs, mean)))
  }, numeric(2))
  dimnames(error) <- list(c("error rate", "balanced error rate"), paste(ncomp, "comps"))
  list(error = error, n = sum(known), skipped = sum(!known))
}

print.quorvex_rmsep <- function(x, digits = 4, ...) {
  check_no_extra(list(...), "print")
  k <- range(x$ncomp)
  span <- if (!is.null(x$ortho)) {
    o <- range(x$ortho)
    sprintf("1 predictive + %s orthogonal component%s",
            if (o[1] == o[2]) o[1] else paste(o[1], "to", o[2]), if (identical(o, c(1L, 1L))) "" else "s")
  } else if (k[1] == k[2]) sprintf("%d component%s", k[1], if (k[1] == 1) "" else "s")
  else sprintf("%d to %d components", k[1], k[2])
  if (!is.null(x$error)) {
    cat(sprintf("Test-set error rates of a classifier on %d rows, %s%s:\n", x$n, span,
                skipped_words(x$skipped, "class")))
    print(round(x$error, digits))
    return(invisible(x))
  }
  q <- nrow(x$RMSEP)
  cat(sprintf("Test-set errors on %d row%s, %s%s\n", x$rows, if (x$rows == 1) "" else "s", span,
              skipped_words(x$skipped, "response")))
  cat("\nRMSEP (each response in its own units):\n")
  print(signif(x$RMSEP, digits))
  cat("\nR2 (1 - SSE / the test rows' sum of squares about their own mean):\n")
  print(signif(x$R2, digits))
  cat("\nBias (mean of predicted - observed):\n")
  print(signif(x$bias, digits))
  if (!is.null(x$pooled)) {
    cat(sprintf("\nPooled over the %d responses in the units the selection rules pool in: %s:\n",
                q, if (x$scaled) "each divided by its training standard deviation"
                   else "each in its own units, as the fit did not scale Y"))
    print(signif(x$pooled, digits))
  }
  invisible(x)
}

# ", 2 rows without a known response skipped (y1: 2)" or "".
skipped_words <- function(skipped, what) {
  if (sum(skipped) == 0) return("")
  if (is.null(names(skipped)))
    return(sprintf("; %d row%s without a known %s skipped", skipped, if (skipped == 1) "" else "s",
                   what))
  some <- skipped[skipped > 0]
  sprintf("; rows without a known %s skipped (%s)", what,
          paste(sprintf("%s: %d", names(some), some), collapse = ", "))
}

# One row per response (and the pooled row, with several) and number of
# components; a classifier's, one row per number of components.
as.data.frame.quorvex_rmsep <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_extra(list(...), "as.data.frame")
  check_row_names_argument(row.names)
  k <- length(x$ncomp)
  if (!is.null(x$error))
    return(with_ortho(data.frame(ncomp = x$ncomp, n = x$n, skipped = x$skipped,
                                 error_rate = unname(x$error[1L, ]),
                                 balanced_error_rate = unname(x$error[2L, ])), x))
  responses <- rownames(x$RMSEP)
  q <- length(responses)
  out <- data.frame(response = rep(responses, times = k), ncomp = rep(x$ncomp, each = q),
                    n = rep(unname(x$n), times = k), skipped = rep(unname(x$skipped), times = k),
                    RMSEP = c(x$RMSEP), R2 = c(x$R2), bias = c(x$bias), stringsAsFactors = FALSE)
  levels <- responses
  if (!is.null(x$pooled)) {
    pooled <- data.frame(response = "(pooled)", ncomp = x$ncomp, n = sum(x$n),
                         skipped = sum(x$skipped), RMSEP = unname(x$pooled["RMSEP", ]),
                         R2 = unname(x$pooled["R2", ]), bias = unname(x$pooled["bias", ]),
                         stringsAsFactors = FALSE)
    out <- rbind(out, pooled)
    levels <- c(levels, "(pooled)")
  }
  out$response <- factor(out$response, levels = levels)
  out <- out[order(out$response, out$ncomp), , drop = FALSE]
  rownames(out) <- NULL
  with_ortho(out, x)
}

# An OPLS fit's table names its models by k too: 1 + k predicts as pls2
# with ncomp = k + 1.
with_ortho <- function(out, x) {
  if (is.null(x$ortho)) return(out)
  cbind(out[1L:match("ncomp", names(out))], ortho = out$ncomp - 1L,
        out[-(1L:match("ncomp", names(out)))])
}

# Methods for pls's generics MSEP(), RMSEP() and R2(), registered when pls
# is loaded, with pls's arguments: `estimate` "train" (the fitted values),
# "CV" (the whole model's cross-validation) or "test" (newdata, with the
# responses as rmsep() takes them), "all" for every one the fit has.
MSEP.quorvex <- function(object, estimate, newdata, ncomp = seq_len(object$ncomp),
                         intercept = TRUE, response = NULL, ...) {
  check_no_extra(list(...), "MSEP")
  pls_validation(object, if (missing(estimate)) NULL else estimate,
                 if (missing(newdata)) NULL else newdata, response, ncomp, intercept, "MSEP")
}

RMSEP.quorvex <- function(object, estimate, newdata, ncomp = seq_len(object$ncomp),
                          intercept = TRUE, response = NULL, ...) {
  check_no_extra(list(...), "RMSEP")
  out <- pls_validation(object, if (missing(estimate)) NULL else estimate,
                        if (missing(newdata)) NULL else newdata, response, ncomp, intercept,
                        "MSEP")
  out$val <- sqrt(out$val)
  out$type <- "RMSEP"
  out
}

R2.quorvex <- function(object, estimate, newdata, ncomp = seq_len(object$ncomp),
                       intercept = TRUE, response = NULL, ...) {
  check_no_extra(list(...), "R2")
  pls_validation(object, if (missing(estimate)) NULL else estimate,
                 if (missing(newdata)) NULL else newdata, response, ncomp, intercept, "R2")
}

# pls's "mvrVal": val[estimate, response, model], the models 0 (the
# intercept, when asked for) and `ncomp` components.
pls_validation <- function(fit, estimate, newdata, response, ncomp, intercept, type) {
  if (!is.null(fit$classes))
    stop(sprintf("%s() of a classifier would rate its class indicators; rmsep(fit, newdata) gives its test error rates",
                 if (type == "MSEP") "MSEP() or RMSEP" else type), call. = FALSE)
  intercept <- check_flag(intercept, "intercept")
  comps <- check_ncomp_set(ncomp, fit)
  if (any(comps == 0))
    stop("ncomp must be from 1 up for pls's generics; intercept = TRUE adds 0 components",
         call. = FALSE)
  if (intercept) comps <- c(0L, comps)
  have <- c("train", if (!is.null(fit$RMSECV)) "CV", if (!is.null(newdata)) "test")
  if (is.null(estimate)) estimate <- if (!is.null(newdata)) "test" else utils::tail(have, 1L)
  if (identical(estimate, "all")) estimate <- have
  bad <- setdiff(estimate, have)
  if (length(bad) > 0 || !is.character(estimate))
    stop(sprintf("estimate must be among %s for this fit (\"CV\" needs the whole model's cross-validation, \"test\" newdata); got %s",
                 paste0("\"", c(have, "all"), "\"", collapse = ", "),
                 paste(format(estimate), collapse = ", ")), call. = FALSE)
  q <- nrow(fit$C)
  val <- array(NA_real_, c(length(estimate), q, length(comps)),
               dimnames = list(estimate = estimate, response = rownames(fit$C),
                               model = ifelse(comps == 0, "(Intercept)", paste(comps, "comps"))))
  for (e in estimate) {
    got <- switch(e,
      test = {
        r <- rmsep(fit, newdata, response, ncomp = comps)
        list(mse = r$RMSEP^2, r2 = r$R2)
      },
      CV = error_table(fit_data(fit)$Y, fit$RMSECV[, comps + 1L, drop = FALSE]^2),
      train = {
        Y <- fit_data(fit)$Y
        mse <- vapply(comps, function(a) colMeans((Y - fitted_values(fit, a))^2, na.rm = TRUE),
                      numeric(q))
        error_table(Y, matrix(mse, q))
      })
    val[e, , ] <- if (type == "MSEP") got$mse else got$r2
  }
  structure(list(val = val, type = type, comps = comps, cumulative = TRUE,
                 call = sys.call(-1L)),
            class = "mvrVal")
}

# MSE and R2 = 1 - SSE / SST of the training responses Y, from the MSE.
error_table <- function(Y, mse) {
  n <- colSums(!is.na(Y))
  sst <- vapply(seq_len(ncol(Y)), function(r) {
    y <- Y[!is.na(Y[, r]), r]
    sum((y - mean(y))^2)
  }, 0)
  list(mse = mse, r2 = 1 - mse * n / sst)
}
