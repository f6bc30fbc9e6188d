# The views that show how well a fit predicts: the error against the
# number of components (the default plot) and the predictions against the
# measured values, each with the test rows of newdata beside the
# cross-validation when given.

# The error curves: RMSECV of every response in its units, one panel each,
# and with several responses under a rule that pools them, the pooled
# RMSECV in the fit's prepared units (the curve the rule reads); each point
# with its one-standard-error bar (sd of the residuals over sqrt of their
# number, as the one-sigma rule computes it), the selected number marked.
# A classifier's panel is its cross-validated error rate; a fit without
# the whole model's cross-validation draws its fitted (training) error.
plot_validation <- function(fit, test, ...) {
  extra_col <- "#4D9221"
  dots <- list(...)
  curves <- validation_curves(fit)
  if (!is.null(test)) curves <- add_test_curves(curves, test)
  sel <- working_ncomp(fit)
  k <- seq.int(0L, fit$ncomp)
  panels <- length(curves$values)
  col <- rep_len(dots$col %||% c("#2166AC", "#B2182B"), 2L)
  pch <- rep_len(dots$pch %||% c(19, 17), 2L)
  dots$col <- dots$pch <- NULL
  main <- dots$main %||% curves$main
  dots$main <- NULL
  note <- if (!is.null(fit$rule) && sel == fit$ncomp && fit$ncomp > 0)
    "the largest number fitted: the error may fall further; fit more components"
  sub <- dots$sub %||% note
  dots$sub <- NULL
  if (panels > 1) {
    # The legend and the note go under the panels, across the page.
    old <- graphics::par(mfrow = panel_grid(panels),
                         oma = c(if (is.null(sub)) 2 else 3, 0, 2, 0), mar = c(4, 4, 2.5, 1))
    on.exit(graphics::par(old))
  }
  ylims <- matrix(NA_real_, 2L, panels, dimnames = list(NULL, names(curves$values)))
  extra <- !is.null(curves$extra)
  legend <- c(curves$label, if (extra) curves$label_extra, if (!is.null(test)) curves$label_test,
              sprintf("selected: %d (%s)", sel, fit$rule %||% "all components"),
              if (!is.null(curves$threshold)) curves$label_threshold)
  key <- list(col = c(col[1], if (extra) extra_col, if (!is.null(test)) col[2], "gray40",
                      if (!is.null(curves$threshold)) "gray40"),
              lty = c(1, if (extra) 4, if (!is.null(test)) 1, 2, if (!is.null(curves$threshold)) 3),
              pch = c(pch[1], if (extra) 15, if (!is.null(test)) pch[2], NA,
                      if (!is.null(curves$threshold)) NA))
  for (j in seq_len(panels)) {
    name <- names(curves$values)[j]
    v <- curves$values[[j]]
    se <- curves$se[[j]]
    tv <- curves$test[[name]]
    ev <- curves$extra[[name]]
    lo <- if (is.null(se)) v else v - se
    hi <- if (is.null(se)) v else v + se
    ylim <- dots$ylim %||% range(c(lo, hi, tv, ev), finite = TRUE)
    ylims[, j] <- ylim
    args <- utils::modifyList(
      list(k, v, type = "n", ylim = ylim, xlab = "number of components", xaxt = "n",
           ylab = if (is.null(tv)) curves$ylab[[j]] else with_test_words(curves$ylab[[j]], curves$label_test),
           main = if (panels == 1) main else if (name == "pooled") curves$pooled_title else name,
           sub = if (panels == 1) sub),
      dots[setdiff(names(dots), "ylim")])
    do.call(graphics::plot, args)
    # Whole numbers of components only.
    graphics::axis(1, at = unique(round(pretty(k))), cex.axis = dots$cex.axis %||% 1)
    graphics::abline(v = sel, lty = 2, col = "gray40")
    th <- curves$threshold[[name]]
    if (!is.null(th)) graphics::abline(h = th, lty = 3, col = "gray40")
    if (!is.null(se)) {
      # Segments rather than arrows(), which warns of bars too short to draw.
      cap <- diff(graphics::par("usr")[1:2]) / 120
      graphics::segments(k, lo, k, hi, col = col[1])
      graphics::segments(c(k - cap, k - cap), c(lo, hi), c(k + cap, k + cap), c(lo, hi),
                         col = col[1])
    }
    graphics::lines(k, v, type = "b", pch = pch[1], col = col[1], lty = dots$lty %||% 1,
                    lwd = dots$lwd %||% 1)
    if (!is.null(ev))
      graphics::lines(k, ev, type = "b", pch = 15, col = extra_col, lty = 4,
                      lwd = dots$lwd %||% 1)
    if (!is.null(tv))
      graphics::lines(k, tv, type = "b", pch = pch[2], col = col[2], lty = dots$lty %||% 1,
                      lwd = dots$lwd %||% 1)
    if (panels == 1L)
      corner_legend(rep(k, 5L), c(v, lo, hi, tv %||% v, ev %||% v), legend = legend, col = key$col,
                    lty = key$lty, pch = key$pch, bty = "n", cex = 0.75)
  }
  if (panels > 1) {
    graphics::mtext(main, side = 3, outer = TRUE, font = 2, line = 0.5)
    if (!is.null(sub)) graphics::mtext(sub, side = 1, outer = TRUE, line = 1.8, cex = 0.8)
    graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
    graphics::plot.new()
    # Padded, so that the entries of one row stay apart.
    graphics::legend("bottom", legend = paste0(legend, "    "), col = key$col, lty = key$lty,
                     pch = key$pch, horiz = TRUE, bty = "n", cex = 0.75, inset = 0.005)
  }
  list(style = "lines", panels = names(curves$values), values = curves$values, se = curves$se,
       extra = curves$extra,
       test = curves$test, threshold = curves$threshold, selected = sel, rule = fit$rule,
       estimate = curves$estimate, main = main, sub = sub, col = col, legend = legend,
       ylim = ylims)
}

# An axis label that holds the test rows' curve too: "RMSECV [LOO] and
# test RMSEP, in the response's units".
with_test_words <- function(ylab, test) {
  if (grepl("]", ylab, fixed = TRUE)) sub("]", paste0("] and ", test), ylab, fixed = TRUE)
  else paste(ylab, "and", test)
}

# What the error view draws for a fit: `values` and `se` (lists by panel,
# 0..ncomp components), the rule's threshold where it has one (the lowest
# pooled RMSECV for the one-sigma rule, which takes the fewest components
# whose lower bar end is under it; the lowest error rate plus its standard
# error for a classifier), the titles and the axis labels.
validation_curves <- function(fit) {
  k <- paste(seq.int(0L, fit$ncomp), "comps")
  sel <- working_ncomp(fit)
  main_of <- function(what) sprintf("%s: %d component%s selected (%s)", what, sel,
                                    if (sel == 1) "" else "s", fit$rule %||% "all components")
  if (!is.null(fit$classes) && !is.null(fit$cv_error)) {
    e <- fit$cv_error["error rate", ]
    n <- nrow(fit$T)
    se <- sqrt(e * (1 - e) / n)
    best <- which.min(e)
    # The balanced rate beside it: with unequal classes a rule on the
    # plain rate can favour the large ones.
    return(list(values = list("error rate" = e), se = list("error rate" = se),
                extra = list("error rate" = fit$cv_error["balanced error rate", ]),
                label_extra = "cross-validated balanced error rate",
                threshold = if (rule_threshold(fit$rule, "classes")) list("error rate" = e[[best]] + se[[best]]),
                label_threshold = "lowest error rate + its standard error",
                label = "cross-validated error rate, +/- 1 s.e.", estimate = "CV",
                label_test = "test error rate",
                ylab = sprintf("error rate [%s]", scheme_tag(fit)),
                main = main_of("Cross-validated error rate")))
  }
  Y <- fit_data(fit)$Y
  responses <- colnames(Y)
  if (is.null(fit$RMSECV)) {
    fitted_err <- vapply(seq.int(0L, fit$ncomp), function(a)
      sqrt(colMeans((Y - fitted_values(fit, a))^2, na.rm = TRUE)), numeric(ncol(Y)))
    fitted_err <- matrix(fitted_err, ncol(Y), dimnames = list(responses, k))
    why <- if (is.null(fit$Q2)) "no cross-validation" else
      sprintf("cv_prep = \"%s\" gives no RMSECV", fit$cv_prep)
    return(list(values = split_rows(fitted_err), se = NULL, threshold = NULL,
                label = "fitted error (RMSE of the training rows)", estimate = "train",
                label_test = "test RMSEP",
                ylab = rep("fitted RMSE", ncol(Y)),
                main = sprintf("Fitted error (%s): it falls with every component", why)))
  }
  resid <- cv_residuals(fit)
  m <- colSums(!is.na(matrix(resid[, , 1L], nrow(Y))))
  se <- apply(resid, c(2L, 3L), function(e) stats::sd(e, na.rm = TRUE)) / sqrt(m)
  se <- matrix(se, length(responses), dimnames = list(responses, k))
  tag <- scheme_tag(fit)
  values <- split_rows(fit$RMSECV)
  ses <- split_rows(se)
  ylab <- rep(sprintf("RMSECV [%s]%s", tag,
                      if (length(responses) == 1) ", in the response's units" else ""),
              length(responses))
  threshold <- NULL
  pools <- length(responses) > 1 && rule_pools(fit$rule)
  if (pools) {
    prepared <- sweep(resid, 2L, fit$scale$Y, "/")
    pooled <- pooled_rmse(prepared)
    values$pooled <- stats::setNames(pooled, k)
    ses$pooled <- stats::setNames(apply(prepared, 3L, function(e) stats::sd(c(e), na.rm = TRUE)) /
                                    sqrt(sum(!is.na(prepared[, , 1L]))), k)
    ylab <- c(ylab, sprintf("pooled RMSECV [%s]", tag))
  }
  if (rule_threshold(fit$rule, "residuals")) {
    at <- if (pools) "pooled" else responses[1L]
    threshold <- stats::setNames(list(min(values[[at]])), at)
  }
  list(values = values, se = ses, threshold = threshold,
       pooled_title = sprintf("pooled, %s", if (isTRUE(fit$preparation[["scaleY"]]))
         "each response / its sd" else "responses unscaled"),
       label_threshold = if (pools) "lowest pooled RMSECV" else "lowest RMSECV",
       label = "RMSECV, +/- 1 s.e.", estimate = "CV", label_test = "test RMSEP", ylab = ylab,
       main = main_of(if (length(responses) > 1) "RMSECV in each response's units" else "Cross-validation"))
}

# Rows and columns for k panels on a landscape page: three go on two by
# two rather than in a column of flat strips.
panel_grid <- function(k) {
  cols <- ceiling(sqrt(k))
  c(ceiling(k / cols), cols)
}

split_rows <- function(m) {
  out <- lapply(seq_len(nrow(m)), function(r) m[r, ])
  names(out) <- rownames(m)
  out
}

# The cross-validated residuals (observed - predicted) of the training rows
# in the responses' units, n x q x (ncomp + 1): with 0 components each left-
# out row is predicted by the mean of the rows its left-out fit kept (over
# the cells present), as the whole-model cross-validation predicts it.
cv_residuals <- function(fit) {
  Y <- fit_data(fit)$Y
  n <- nrow(Y)
  q <- ncol(Y)
  pred0 <- matrix(fit$center$Y, n, q, byrow = TRUE)
  if (isTRUE(fit$preparation[["center"]]))
    for (s in fit$segments %||% loo_segments(n))
      pred0[s, ] <- rep(colMeans(Y[-s, , drop = FALSE], na.rm = TRUE), each = length(s))
  pred <- array(c(pred0, fit$cvpred), c(n, q, fit$ncomp + 1L))
  array(Y, dim(pred)) - pred
}

# The test rows' curves, by panel: RMSEP per response and pooled, or the
# classifier's error rate.
add_test_curves <- function(curves, test) {
  k <- names(curves$values[[1L]])
  out <- if (!is.null(test$error)) list("error rate" = test$error["error rate", ])
         else split_rows(test$RMSEP)
  if ("pooled" %in% names(curves$values)) out$pooled <- test$pooled["RMSEP", ]
  curves$test <- lapply(out, function(v) stats::setNames(unname(v), k))
  curves
}

# The cross-validated predictions with `ncomp` components against the
# measured values, a panel per response, with the line of equality; with
# test rows, their predictions beside them in a colour and symbol of their
# own.  `labels` (one per training row, point_labels()) name the training
# points, past `many_points` rows those more than two RMSECV off the line.
plot_prediction <- function(fit, ncomp, newdata, response, labels = NULL, ...) {
  dots <- list(...)
  Y <- fit_data(fit)$Y
  pred <- matrix(fit$cvpred[, , ncomp], nrow(Y))
  q <- ncol(Y)
  test <- NULL
  if (!is.null(newdata)) {
    observed <- test_responses(fit, newdata, response)
    if (is.factor(observed))
      observed <- indicator_matrix(observed, colnames(Y))
    tp <- predict.quorvex(fit, newdata, ncomp = ncomp)
    if (nrow(tp) != nrow(observed))
      stop(sprintf("response has %d rows but newdata has %d: give one response row per test row",
                   nrow(observed), nrow(tp)), call. = FALSE)
    test <- list(observed = observed, predicted = tp,
                 RMSEP = sqrt(colMeans((tp - observed)^2, na.rm = TRUE)))
  }
  col <- rep_len(dots$col %||% c("#2166AC", "#B2182B"), 2L)
  pch <- rep_len(dots$pch %||% c(19, 17), 2L)
  dots$col <- dots$pch <- NULL
  old <- graphics::par(mfrow = panel_grid(q))
  on.exit(graphics::par(old))
  legend <- c(sprintf("cross-validated (%d rows)", nrow(Y)),
              if (!is.null(test)) sprintf("test (%d rows)", nrow(test$observed)))
  named <- list()
  for (r in seq_len(q)) {
    xs <- c(Y[, r], test$observed[, r])
    ys <- c(pred[, r], test$predicted[, r])
    lim <- range(c(xs, ys), na.rm = TRUE)
    # Beside other panels the errors go on a line of their own.
    title <- sprintf("%s, %d component%s%sRMSECV %s", colnames(Y)[r], ncomp,
                     if (ncomp == 1) "" else "s", if (q > 1) "\n" else ", ",
                     format(fit$RMSECV[r, ncomp + 1L], digits = 3))
    if (!is.null(test)) title <- sprintf("%s, RMSEP %s", title, format(test$RMSEP[[r]], digits = 3))
    call_with(graphics::plot,
      list(Y[, r], pred[, r], xlim = lim, ylim = lim, pch = pch[1], cex = 0.7, col = col[1],
           xlab = sprintf("measured %s", colnames(Y)[r]),
           ylab = if (is.null(test)) sprintf("predicted [%s]", scheme_tag(fit))
                  else sprintf("predicted [%s] and test", scheme_tag(fit)), main = title,
           cex.main = if (q > 1) 1 else 1.2),
      dots)
    if (!is.null(test))
      graphics::points(test$observed[, r], test$predicted[, r], pch = pch[2], col = col[2],
                       cex = 0.8)
    graphics::abline(0, 1, col = "gray50", lty = 2)
    if (is.character(labels))
      named[[colnames(Y)[r]]] <- place_labels(
        Y[, r], pred[, r], labels, among = cbind(xs, ys),
        beyond = which(abs(Y[, r] - pred[, r]) > 2 * fit$RMSECV[r, ncomp + 1L]))
    if (!is.null(test) && r == 1L)
      corner_legend(xs, ys, legend = legend, col = col, pch = pch, bty = "n", cex = 0.8)
  }
  list(style = "points", panels = q, col = col, pch = pch,
       legend = if (!is.null(test)) legend, test = test,
       labels = if (is.character(labels)) named else character())
}

# A classifier's test classes as its indicator responses.
indicator_matrix <- function(classes, levels) {
  out <- outer(as.integer(classes), seq_along(levels), "==") + 0
  out[is.na(classes), ] <- NA_real_
  dimnames(out) <- list(names(classes), levels)
  out
}
