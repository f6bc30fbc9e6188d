# The methods of an OPLS fit: print and summary, predictions, coefficients,
# fitted values and residuals, VIP, the outlier diagnostics, the
# permutation test and the fit as data.  `ortho` plays the part of pls2's
# `ncomp`: the orthogonal components used, by default those selected.

# The sign each response column takes of the one fitted response: a
# classifier's second indicator, once centred, is minus the first.
response_signs <- function(fit) {
  if (is.null(fit$classes)) 1 else c(1, -1)
}

# Prepared predictions (n) as the responses' columns in their units.
unprepared_response <- function(fit, yp, rows) {
  out <- outer(yp, response_signs(fit))
  out <- sweep(sweep(out, 2, fit$scale$Y, "*"), 2, fit$center$Y, "+")
  dimnames(out) <- list(rows, names(fit$center$Y))
  out
}

opls_fitted <- function(fit, ortho) {
  unprepared_response(fit, fit$Tp[, ortho + 1L] * fit$cp[[ortho + 1L]], rownames(fit$Tp))
}

# New rows (the fit's predictors, user's scale) with their orthogonal
# variation removed, then projected: the orthogonal scores t_o = x w_o,
# each taken off by x - t_o p_o', then the predictive score x w.  E is what
# is left after the predictive component too.
opls_project <- function(fit, X, ortho) {
  E <- prepared_x(fit, X)
  To <- matrix(0, nrow(E), ortho)
  for (j in seq_len(ortho)) {
    To[, j] <- E %*% fit$Wo[, j]
    E <- E - tcrossprod(To[, j], fit$Po[, j])
  }
  tp <- drop(E %*% fit$w)
  E <- E - tcrossprod(tp, fit$Pp[, ortho + 1L])
  scores <- cbind(tp, To)
  dimnames(scores) <- list(rownames(X), c("pred", colnames(fit$To)[seq_len(ortho)]))
  dimnames(E) <- dimnames(X)
  list(T = scores, E = E)
}

opls_scores <- function(fit, ortho) {
  out <- cbind(pred = fit$Tp[, ortho + 1L], fit$To[, seq_len(ortho), drop = FALSE])
  out
}

predict.quorvex_opls <- function(object, newdata, ortho = object$ortho,
                                 type = c("response", "scores", "class"), na.action = stats::na.pass,
                                 interval = c("none", "prediction"), level = 0.95, adaptive = TRUE,
                                 ...) {
  check_no_extra(list(...), "predict")
  ortho <- check_fit_ortho(ortho, object)
  type <- check_choice(type[1], "type", c("response", "scores", "class"))
  interval <- check_choice(interval[1], "interval", c("none", "prediction"))
  if (type == "class" && is.null(object$classes))
    stop("type = \"class\" needs OPLS-DA, a fit to a two-level factor; this fit has a numeric response",
         call. = FALSE)
  if (interval != "none") {
    if (type != "response")
      stop(sprintf("interval = \"%s\" goes with type = \"response\", not \"%s\"", interval, type),
           call. = FALSE)
    level <- check_level(level)
    adaptive <- check_flag(adaptive, "adaptive")
  }
  if (missing(newdata) || is.null(newdata)) {
    if (interval != "none")
      return(opls_interval(object, fit_data(object$pls)$X, opls_fitted(object, ortho), ortho,
                           level, adaptive, object$na.action))
    out <- switch(type,
                  scores = opls_scores(object, ortho),
                  response = opls_fitted(object, ortho),
                  class = predicted_class(opls_fitted(object, ortho), object))
    return(stats::napredict(object$na.action, out))
  }
  # Missing cells are let through the conversion and left to na.action.
  lenient <- object$pls
  lenient$missing <- "nipals"
  X <- newdata_matrix(lenient, newdata)
  na.action <- check_na_action(na.action)
  kept <- na.action(as.data.frame(X))
  omitted <- attr(kept, "na.action")
  if (length(omitted)) X <- X[-as.integer(omitted), , drop = FALSE]
  if (anyNA(X))
    stop(sprintf("newdata has %d missing value%s, the first in row %d: give na.action = na.omit or na.exclude to predict the complete rows",
                 sum(is.na(X)), if (sum(is.na(X)) == 1) "" else "s",
                 which(rowSums(is.na(X)) > 0)[1]), call. = FALSE)
  rows <- opls_project(object, X, ortho)
  if (interval != "none") {
    point <- unprepared_response(object, rows$T[, 1L] * object$cp[[ortho + 1L]], rownames(X))
    return(opls_interval(object, X, point, ortho, level, adaptive,
                         if (length(omitted)) omitted))
  }
  out <- switch(type,
                scores = rows$T,
                response = unprepared_response(object, rows$T[, 1L] * object$cp[[ortho + 1L]],
                                               rownames(X)),
                class = predicted_class(unprepared_response(
                  object, rows$T[, 1L] * object$cp[[ortho + 1L]], rownames(X)), object))
  if (length(omitted)) out <- stats::napredict(omitted, out)
  out
}

# Prediction intervals of rows X around OPLS's predictions `point`: 1 + k
# components predict as pls2's k + 1, and so do the left-out models the
# cross-validation kept, so the limits are pls2's CV+ at k + 1 components.
# Rows that na.action left out are padded back as NA rows.
opls_interval <- function(object, X, point, ortho, level, adaptive, na_action) {
  out <- cv_plus(object$pls, X, ortho + 1L, level, point, adaptive)
  interval_result(out, na_action, level, adaptive, ortho = ortho)
}

# The prepared coefficients: the predictive weight with every orthogonal
# filter applied, (I - w_o1 p_o1') ... (I - w_ok p_ok') w, times c.
opls_prepared_coef <- function(fit, ortho) {
  v <- fit$w
  for (j in rev(seq_len(ortho))) v <- v - fit$Wo[, j] * sum(fit$Po[, j] * v)
  outer(v * fit$cp[[ortho + 1L]], response_signs(fit))
}

coef.quorvex_opls <- function(object, ortho = object$ortho, intercept = TRUE, ...) {
  check_no_extra(list(...), "coef")
  ortho <- check_fit_ortho(ortho, object)
  intercept <- check_flag(intercept, "intercept")
  B <- opls_prepared_coef(object, ortho)
  B <- sweep(B / object$scale$X, 2, object$scale$Y, "*")
  dimnames(B) <- list(names(object$w), names(object$center$Y))
  if (!intercept) return(B)
  b0 <- object$center$Y - drop(crossprod(object$center$X, B))
  rbind("(Intercept)" = b0, B)
}

fitted.quorvex_opls <- function(object, ortho = object$ortho, ...) {
  check_no_extra(list(...), "fitted")
  ortho <- check_fit_ortho(ortho, object)
  stats::napredict(object$na.action, opls_fitted(object, ortho))
}

residuals.quorvex_opls <- function(object, ortho = object$ortho, ...) {
  check_no_extra(list(...), "residuals")
  ortho <- check_fit_ortho(ortho, object)
  stats::naresid(object$na.action, fit_data(object$pls)$Y - opls_fitted(object, ortho))
}

# VIP of the predictive and of the orthogonal components.  Each reads the
# loadings, normalised: the predictive weight is X'y's direction whatever
# k is, while the predictive loading shows what the filtered component
# carries.  The orthogonal components explain none of y, so each weighs by
# the share of X it explains.  As pls2's VIP, the squares average 1 over
# the predictors.
vip.quorvex_opls <- function(object, ortho = object$ortho, ...) {
  check_no_extra(list(...), "vip")
  ortho <- check_fit_ortho(ortho, object)
  p <- length(object$w)
  pp <- object$Pp[, ortho + 1L]
  pred <- sqrt(p) * abs(pp) / sqrt(sum(pp * pp))
  orth <- rep(NA_real_, p)
  if (ortho > 0) {
    h <- seq_len(ortho)
    P <- object$Po[, h, drop = FALSE]
    ss <- colSums(object$To[, h, drop = FALSE]^2) * colSums(P * P)
    unit <- sweep(P, 2, sqrt(colSums(P * P)), "/")
    orth <- sqrt(p * drop(unit^2 %*% ss) / sum(ss))
  }
  cbind(predictive = stats::setNames(pred, names(object$w)), orthogonal = orth)
}

# The outlier diagnostics of 1 + k components.  The predictive and
# orthogonal scores span the scores of pls2's k + 1 components and are
# orthogonal to one another, and every left-out model's do the same for
# its rows, so T2, SPE, DModX and their limits are pls2's at k + 1; the
# columns T2.pred and T2.orth split the fitted T2 (training rows) or the
# new rows' T2 into the part of the predictive score and that of the
# orthogonal ones.
diagnostics.quorvex_opls <- function(fit, ortho = fit$ortho, newdata = NULL, level = 0.95,
                                     limits = c("conformal", "parametric"), ...) {
  check_no_extra(list(...), "diagnostics")
  ortho <- check_fit_ortho(ortho, fit)
  d <- diagnostics(fit$pls, ncomp = ortho + 1L, newdata = newdata, level = level,
                   limits = limits)
  n <- nrow(fit$Tp)
  S <- opls_scores(fit, ortho)
  variances <- colSums(S * S) / (n - 1)
  if (!is.null(newdata)) S <- opls_project(fit, newdata_matrix(fit$pls, newdata), ortho)$T
  parts <- sweep(S * S, 2, variances, "/")
  pred <- parts[, 1L]
  orth <- rowSums(parts[, -1L, drop = FALSE])
  if (is.null(newdata)) {
    pred <- stats::naresid(fit$na.action, pred)
    orth <- stats::naresid(fit$na.action, orth)
  }
  d$T2.pred <- unname(pred)
  d$T2.orth <- unname(orth)
  attr(d, "ortho") <- ortho
  d
}

permutation_test.quorvex_opls <- function(fit, times = 100, ortho = fit$ortho,
                                          threads = default_threads(), cluster = NULL, ...) {
  check_no_extra(list(...), "permutation_test")
  ortho <- check_fit_ortho(ortho, fit)
  out <- permutation_test(fit$pls, times = times, ncomp = ortho + 1L, threads = threads,
                          cluster = cluster)
  out$ortho <- ortho
  out$call <- match.call()
  out
}

# The per-model table: R2X of the predictive component and of the
# orthogonal ones together, R2Y, Q2 (PRESS of 1 + k over the fitted RSS of
# 1 + (k - 1), pls2's Q2 at k + 1), Q2 cum (1 - PRESS over the sum of
# squares before any component) and RMSECV, one row per k.
opls_table <- function(fit) {
  tab <- cbind("R2X pred" = fit$R2X[, "predictive"], "R2X orth" = fit$R2X[, "orthogonal"],
               "R2X cum" = rowSums(fit$R2X), "R2Y" = fit$R2Y)
  if (!is.null(fit$PRESS))
    tab <- cbind(tab, "Q2" = fit$Q2, "Q2 cum" = fit$Q2cum, "RMSECV" = fit$RMSECV[-1L])
  if (!is.null(fit$cv_error)) tab <- cbind(tab, "CV error" = fit$cv_error["error rate", -1L])
  rownames(tab) <- opls_labels(fit$max_ortho)
  tab
}

opls_header <- function(fit) {
  n <- nrow(fit$Tp)
  p <- length(fit$w)
  what <- if (is.null(fit$classes)) sprintf("OPLS of '%s'", fit$response)
    else sprintf("OPLS-DA of %s (y = 1) against %s", levels(fit$classes)[1], levels(fit$classes)[2])
  sprintf("%s: %d observations, %d predictors, 1 predictive + %d orthogonal component%s (%s)",
          what, n, p, fit$ortho, if (fit$ortho == 1) "" else "s",
          preparation_phrase(fit$preparation))
}

opls_selection_lines <- function(fit) {
  k <- fit$ortho
  if (is.null(fit$rule))
    return(sprintf("No cross-validation (validation = \"none\"): the methods use %d orthogonal component%s unless given ortho =",
                   k, if (k == 1) "" else "s"))
  chosen <- identical(k, fit$selected)
  lines <- if (chosen)
    sprintf("Selected number of orthogonal components: %d (%s); the methods use it unless given ortho =",
            k, rule_description(fit$rule))
  else sprintf("Orthogonal components: %d, as given (ortho =); the %s picks %d", k,
               rule_description(fit$rule), fit$selected)
  others <- fit$selection[!is.na(fit$selection) & names(fit$selection) != fit$rule]
  if (length(others))
    lines <- c(lines, sprintf("Other rules pick: %s",
                              paste(names(others), others, sep = " ", collapse = ", ")))
  if (chosen && k == fit$max_ortho && k > 0)
    lines <- c(lines, sprintf("%d orthogonal components selected: the most fitted; the error may fall further with more (max_ortho =).", k))
  q2 <- fit$Q2cum[[k + 1L]]
  if (is.finite(q2) && fit$PRESS[[k + 2L]] > fit$PRESS[["mean"]])
    lines <- c(lines, sprintf(if (is.null(fit$classes))
      "The model predicts worse than the mean of y: Q2 cum %.3f; %s."
      else "Q2 cum %.3f: the left-out predictions of the 0/1 indicator err more than its mean does; %s.",
      q2, worst_rows_words(fit, k)))
  # A classifier is read by its classes first: the error rate leads.
  if (!is.null(fit$cv_error)) lines <- c(accuracy_words(fit, k), lines)
  lines
}

# "Cross-validated accuracy 83.9 % (76 of 80 rows; ...)" for 1 + k.
accuracy_words <- function(fit, k) {
  e <- fit$cv_error[, k + 2L]
  right <- sum(as.character(fit$cv_classes[[k + 1L]]) == as.character(fit$classes), na.rm = TRUE)
  sprintf("Cross-validated accuracy %.1f %% (%d of %d rows), error rate %.1f %%, balanced error rate %.1f %%, with 1 + %d components.",
          100 * (1 - e[["error rate"]]), right, length(fit$classes), 100 * e[["error rate"]],
          100 * e[["balanced error rate"]], k)
}

# The rows whose left-out error is largest (at most three), which pull a
# negative Q2 down: "most of it from row 'C12' (left-out error 69.1)".
worst_rows_words <- function(fit, k) {
  y <- fit_data(fit$pls)$Y[, 1L]
  err <- y - fit$cvpred[, 1L, k + 1L]
  share <- err^2 / sum(err^2)
  top <- utils::head(order(-abs(err)), 3L)
  # As few rows as hold half the squared error, three at most.
  enough <- which(cumsum(share[top]) >= 0.5)
  top <- top[seq_len(if (length(enough)) enough[1] else length(top))]
  names <- rownames(fit$Tp) %||% as.character(seq_along(y))
  sprintf("%.0f %% of the squared error is row%s %s (left-out error %s): see plot(fit, \"outliers\") and diagnostics(fit)",
          100 * sum(share[top]), if (length(top) > 1) "s" else "",
          paste(sprintf("'%s'", names[top]), collapse = ", "),
          paste(formatC(err[top], digits = 3, format = "fg"), collapse = ", "))
}

print.quorvex_opls <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- check_digits(digits)
  cat(opls_header(x), "\n", sep = "")
  cat("Validation: ", validation_text(x), "\n", sep = "")
  print_omitted(x$na.action)
  cat(opls_selection_lines(x), sep = "\n")
  if (!is.null(x$RMSECV)) {
    tag <- scheme_tag(x$pls)
    cat(sprintf("\nRMSECV [%s] in the response's units, by model (mean: no component):\n", tag))
    print(x$RMSECV, digits = max(digits, 1L))
    cat(sprintf("\nQ2 [%s] and Q2 cum by model:\n", tag))
    print(rbind(Q2 = x$Q2, "Q2 cum" = x$Q2cum), digits = digits, ...)
    cat("1+k: the predictive component and k orthogonal ones; cross-validated as PLS with k + 1 components,\n",
        "which fits and predicts as OPLS 1 + k does.\n", sep = "")
  }
  cat("summary() gives R2X (predictive and orthogonal) and R2Y.\n")
  print_classes(opls_classes(x))
  invisible(x)
}

# The classes' part of print and summary, as class_summary() gives it for
# pls2, with 1 + k components.
opls_classes <- function(fit) {
  if (is.null(fit$classes)) return(NULL)
  k <- fit$ortho
  confusion <- table(observed = unname(fit$classes),
                     predicted = unname(predicted_class(opls_fitted(fit, k), fit)))
  cv <- if (!is.null(fit$cv_classes))
    table(observed = unname(fit$classes), predicted = fit$cv_classes[[k + 1L]])
  list(levels = levels(fit$classes), ncomp = k + 1L, confusion = confusion,
       cv_confusion = cv, cv_error = fit$cv_error)
}

summary.quorvex_opls <- function(object, ...) {
  check_no_extra(list(...), "summary")
  out <- list(header = opls_header(object), validation = validation_text(object),
              selection = opls_selection_lines(object), components = opls_table(object),
              ortho = object$ortho, preparation = object$preparation,
              scheme = scheme_tag(object$pls), na.action = object$na.action,
              classes = opls_classes(object))
  class(out) <- "summary.quorvex_opls"
  out
}

print.summary.quorvex_opls <- function(x, digits = 3L, ...) {
  digits <- check_digits(digits)
  cat(x$header, "\n", "Validation: ", x$validation, "\n", sep = "")
  print_omitted(x$na.action)
  cat(x$selection, sep = "\n")
  cat("\n")
  tab <- x$components
  shown <- matrix(formatC(tab, digits = digits, format = "f"), nrow(tab),
                  dimnames = dimnames(tab))
  shown <- cbind(shown, " " = ifelse(seq_len(nrow(tab)) == x$ortho + 1L, "<", ""))
  if (!is.null(x$scheme)) {
    at <- colnames(shown) %in% c("Q2", "Q2 cum", "RMSECV", "CV error")
    colnames(shown)[at] <- paste0(colnames(shown)[at], " [", x$scheme, "]")
  }
  print(noquote(shown), right = TRUE, ...)
  cat("\nR2X pred: share of X (", preparation_phrase(x$preparation),
      ") the predictive component explains; R2X orth:\nthat of the orthogonal components together; ",
      "R2Y: share of y explained.  < the model the methods use.\n", sep = "")
  if (!is.null(x$scheme))
    cat("Q2 = 1 - PRESS(1 + k) / RSS(1 + (k - 1)), the fitted RSS of one orthogonal component fewer\n",
        "(of the mean for 1+0); Q2 cum = 1 - PRESS(1 + k) / the sum of squares of y.\n", sep = "")
  print_classes(x$classes)
  invisible(x)
}

# The fit as data: one row per training row ("rows": observed, fitted,
# residual and cross-validated value with 1 + ortho components; a
# classifier's classes beside them), per row and score ("scores"), per
# predictor ("variables": weights, loadings, VIP and the S-plot's
# covariance and correlation with the predictive score) or per model
# ("models": the summary's table).
as.data.frame.quorvex_opls <- function(x, row.names = NULL, optional = FALSE, ...,
                                       what = c("rows", "scores", "variables", "models"),
                                       ortho = x$ortho) {
  check_no_extra(list(...), "as.data.frame")
  check_row_names_argument(row.names)
  what <- check_choice(what, "what", c("rows", "scores", "variables", "models"))
  ortho <- check_fit_ortho(ortho, x)
  n <- nrow(x$Tp)
  rows <- row_ids(rownames(x$Tp), n)
  switch(what,
    rows = {
      Y <- fit_data(x$pls)$Y[, 1L]
      fitted <- opls_fitted(x, ortho)[, 1L]
      out <- data.frame(row = rows, observed = unname(Y), fitted = unname(fitted),
                        residual = unname(Y - fitted),
                        cv_fitted = if (!is.null(x$cvpred)) unname(x$cvpred[, 1L, ortho + 1L])
                                    else NA_real_,
                        ortho = ortho, stringsAsFactors = FALSE)
      if (!is.null(x$classes)) {
        out$class <- unname(x$classes)
        out$fitted_class <- unname(predicted_class(opls_fitted(x, ortho), x))
        out$cv_class <- if (!is.null(x$cv_classes)) x$cv_classes[[ortho + 1L]]
                        else as_classes(rep(NA_integer_, n), x$classes)
      }
      out
    },
    scores = data.frame(row = rows, unname_rows(opls_scores(x, ortho)), check.names = FALSE,
                        stringsAsFactors = FALSE),
    variables = {
      s <- splot_values(x, ortho)
      v <- vip.quorvex_opls(x, ortho)
      data.frame(variable = names(x$w), weight = unname(x$w),
                 loading = unname(x$Pp[, ortho + 1L]), vip = unname(v[, "predictive"]),
                 vip_orth = unname(v[, "orthogonal"]), covariance = unname(s$covariance),
                 correlation = unname(s$correlation),
                 unname_rows(`colnames<-`(x$Po[, seq_len(ortho), drop = FALSE],
                                          if (ortho > 0) paste0("loading_orth", seq_len(ortho)) else character())),
                 stringsAsFactors = FALSE, check.names = FALSE)
    },
    models = data.frame(ortho = seq.int(0L, x$max_ortho), model = opls_labels(x$max_ortho),
                        unname_rows(opls_table(x)), selected = seq.int(0L, x$max_ortho) == ortho,
                        check.names = FALSE, stringsAsFactors = FALSE))
}

# The S-plot's coordinates: each column's covariance with the predictive
# score, t'x / (n - 1) in the column's units, and its correlation with it.
splot_values <- function(fit, ortho) {
  t <- fit$Tp[, ortho + 1L]
  # On the data centred, whatever their scaling: on unit-variance columns
  # the covariance is the correlation times one constant, and the S-plot a
  # straight line.
  X <- unname(fit_data(fit$pls)$X)
  n <- nrow(X)
  tc <- t - mean(t)
  Xc <- sweep(X, 2, colMeans(X), "-")
  covariance <- drop(crossprod(Xc, tc)) / (n - 1)
  sx <- sqrt(colSums(Xc * Xc) / (n - 1))
  correlation <- covariance / (sx * sqrt(sum(tc * tc) / (n - 1)))
  correlation[!(sx > 0)] <- 0
  list(covariance = stats::setNames(covariance, names(fit$w)),
       correlation = stats::setNames(correlation, names(fit$w)))
}
