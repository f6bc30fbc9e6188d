# Base-graphics views of a fit: Q2 per component, scores (with the Hotelling
# ellipse), loadings, weights, and T2 against SPE; and the validation plot of
# a permutation test.

plot_types <- c("q2", "validation", "prediction", "scores", "loadings", "weights", "outliers")

plot.quorvex <- function(x, type = plot_types, comps = c(1L, 2L), level = 0.95,
                         ncomp = max(1L, working_ncomp(x)), ...) {
  type <- check_choice(type, "type", plot_types)
  ncomp <- check_fit_ncomp(ncomp, x, least = 1L)
  if (type %in% c("q2", "validation", "prediction") && is.null(x$Q2))
    stop(sprintf("type = \"%s\" needs a cross-validated fit; this one has validation = \"none\"", type),
         call. = FALSE)
  if (type %in% c("validation", "prediction") && is.null(x$cvpred))
    stop(sprintf("type = \"%s\" needs the whole model's cross-validated predictions, which cv_prep = \"%s\" does not give; fit with cv_prep = \"model\"",
                 type, x$cv_prep), call. = FALSE)
  if (type == "q2") {
    plot_q2(x, ...)
  } else if (type == "validation") {
    plot_validation(x, ...)
  } else if (type == "prediction") {
    plot_prediction(x, ncomp, ...)
  } else if (type == "outliers") {
    plot_outliers(diagnostics(x, ncomp = ncomp, level = level), ...)
  } else {
    comps <- check_comps(comps, x)
    what <- switch(type, scores = x$T, loadings = x$P, weights = x$W)
    label <- switch(type, scores = "X scores t", loadings = "X loadings p", weights = "X weights w")
    # The scores carry the ellipse inside which T2 of the plotted
    # components stays below its limit at `level`.
    radii <- if (type == "scores")
      sqrt(t2_limit_training(length(comps), nrow(x$T), check_level(level)) *
             score_variances(x, x$ncomp)[comps])
    plot_pairs(what, comps, label, arrows = type != "scores", radii = radii, ...)
  }
  invisible(x)
}

check_comps <- function(comps, fit) {
  if (fit$ncomp == 1 && identical(as.integer(comps), c(1L, 2L))) return(1L)
  if (!is.numeric(comps) || !(length(comps) %in% 1:2) || anyNA(comps) ||
      any(comps != round(comps)) || any(comps < 1) || any(comps > fit$ncomp))
    stop(sprintf("comps must be one or two whole numbers between 1 and %d, the number of components of the fit; got %s",
                 fit$ncomp, paste(format(comps), collapse = ", ")), call. = FALSE)
  as.integer(comps)
}

plot_q2 <- function(fit, ...) {
  q2 <- if (nrow(fit$Q2) > 1) rbind(fit$Q2, Total = fit$Q2total) else fit$Q2
  q2[!is.finite(q2)] <- NA
  range_y <- range(c(0, q2_limit, q2), na.rm = TRUE)
  cols <- if (nrow(q2) > 1)
    c(grDevices::gray.colors(nrow(fit$Q2), start = 0.45, end = 0.85), "#2166AC") else "#2166AC"
  args <- utils::modifyList(list(q2, beside = TRUE, col = cols,
                                 ylim = range_y + c(-0.05, 0.05) * diff(range_y),
                                 ylab = sprintf("Q2 [%s]", scheme_tag(fit)),
                                 main = "Q2 per component"),
                            list(...))
  do.call(graphics::barplot, args)
  graphics::abline(h = 0)
  graphics::abline(h = q2_limit, lty = 2, col = "#B2182B")
  graphics::legend("topright", legend = c(rownames(q2), sprintf("Q2 = %.4f", q2_limit)),
                   fill = c(cols, NA), border = c(rep("black", length(cols)), NA),
                   lty = c(rep(NA, length(cols)), 2), col = c(rep(NA, length(cols)), "#B2182B"),
                   bty = "n", cex = 0.8)
}

# RMSECV against the number of components, one line per response (each
# relative to its own 0-component RMSECV when there are several, so that
# they share an axis), the selected number marked.
plot_validation <- function(fit, ...) {
  r <- fit$RMSECV
  k <- seq_len(ncol(r)) - 1L
  several <- nrow(r) > 1
  shown <- if (several) r / r[, 1L] else r
  sel <- working_ncomp(fit)
  cols <- grDevices::hcl.colors(max(nrow(r), 2L), "Dark 3")[seq_len(nrow(r))]
  do.call(graphics::matplot, utils::modifyList(
    list(k, t(shown), type = "b", pch = 19, lty = 1, col = cols,
         xlab = "number of components",
         ylab = if (several) sprintf("RMSECV / RMSECV with 0 components [%s]", scheme_tag(fit))
                else sprintf("RMSECV [%s], %s", scheme_tag(fit), rownames(r)),
         main = sprintf("Cross-validation: %d component%s selected (%s)", sel,
                        if (sel == 1) "" else "s", fit$rule)),
    list(...)))
  graphics::abline(v = sel, lty = 2, col = "#B2182B")
  if (several) graphics::legend("topright", legend = rownames(r), col = cols, lty = 1, pch = 19,
                                bty = "n", cex = 0.8)
}

# Cross-validated predictions against the measured values, a panel per
# response, with the line of equality.
plot_prediction <- function(fit, ncomp, ...) {
  Y <- fit_data(fit)$Y
  pred <- fit$cvpred[, , ncomp, drop = FALSE]
  q <- ncol(Y)
  old <- graphics::par(mfrow = grDevices::n2mfrow(q))
  on.exit(graphics::par(old))
  for (r in seq_len(q)) {
    lim <- range(c(Y[, r], pred[, r, 1L]), na.rm = TRUE)
    do.call(graphics::plot, utils::modifyList(
      list(Y[, r], pred[, r, 1L], xlim = lim, ylim = lim, pch = 19, cex = 0.7,
           xlab = sprintf("measured %s", colnames(Y)[r]),
           ylab = sprintf("cross-validated prediction [%s]", scheme_tag(fit)),
           main = sprintf("%s, %d component%s, RMSECV %s", colnames(Y)[r], ncomp,
                          if (ncomp == 1) "" else "s",
                          format(fit$RMSECV[r, ncomp + 1L], digits = 3))),
      list(...)))
    graphics::abline(0, 1, col = "gray50", lty = 2)
  }
}

# `radii`: the half-axes of an ellipse about the origin drawn with the
# points (for one component, the two lines at plus and minus the radius).
plot_pairs <- function(m, comps, label, arrows, radii = NULL, ...) {
  names <- rownames(m) %||% as.character(seq_len(nrow(m)))
  lim <- function(v) range(c(0, v)) + c(-0.15, 0.15) * max(diff(range(c(0, v))), 1e-12)
  if (length(comps) == 1) {
    v <- m[, comps]
    band <- if (!is.null(radii)) c(-radii, radii)
    do.call(graphics::plot, utils::modifyList(
      list(seq_along(v), v, type = "h", xlab = "", xaxt = "n", ylim = lim(c(v, band)),
           ylab = sprintf("%s, %s", label, colnames(m)[comps]), main = label), list(...)))
    graphics::axis(1, at = seq_along(v), labels = names, las = 2, cex.axis = 0.8)
    graphics::abline(h = 0, col = "gray60")
    if (!is.null(band)) graphics::abline(h = band, lty = 2, col = "#B2182B")
    return(invisible())
  }
  a <- m[, comps[1]]
  b <- m[, comps[2]]
  angle <- seq(0, 2 * pi, length.out = 200)
  ellipse <- if (!is.null(radii)) cbind(radii[1] * cos(angle), radii[2] * sin(angle))
  do.call(graphics::plot, utils::modifyList(
    list(a, b, xlim = lim(c(a, ellipse[, 1])), ylim = lim(c(b, ellipse[, 2])), pch = 19, cex = 0.7,
         xlab = colnames(m)[comps[1]], ylab = colnames(m)[comps[2]], main = label), list(...)))
  graphics::abline(h = 0, v = 0, col = "gray60")
  if (!is.null(ellipse)) graphics::lines(ellipse, lty = 2, col = "#B2182B")
  if (arrows) graphics::arrows(0, 0, a, b, length = 0.08, col = "gray40")
  graphics::text(a, b, labels = names, pos = 3, cex = 0.8)
}

# T2 against SPE with both limits; the rows beyond either are drawn in red
# and labelled by their names (or numbers).
plot_outliers <- function(d, ...) {
  t2_lim <- attr(d, "T2.limit")
  spe_lim <- attr(d, "SPE.limit")
  flagged <- which(d$outlier)
  cols <- ifelse(d$outlier %in% TRUE, "#B2182B", "gray30")
  do.call(graphics::plot, utils::modifyList(
    list(d$T2, d$SPE, pch = 19, cex = 0.7, col = cols,
         xlim = range(c(0, d$T2, t2_lim), na.rm = TRUE) * c(1, 1.1),
         ylim = range(c(0, d$SPE, spe_lim), na.rm = TRUE) * c(1, 1.1),
         xlab = "Hotelling's T2", ylab = "SPE (squared X residual)",
         main = sprintf("Outliers, %d component%s, limits at %g", attr(d, "ncomp"),
                        if (attr(d, "ncomp") == 1) "" else "s", attr(d, "level"))),
    list(...)))
  graphics::abline(v = t2_lim, lty = 2, col = "#B2182B")
  if (!is.na(spe_lim)) graphics::abline(h = spe_lim, lty = 2, col = "#B2182B")
  if (length(flagged) > 0) {
    names <- rownames(d)
    graphics::text(d$T2[flagged], d$SPE[flagged], labels = names[flagged], pos = 3, cex = 0.8,
                   col = "#B2182B")
  }
}

# The validation plot: R2Y and Q2 of the permuted models against the
# correlation of their Y with the original, the fit at correlation 1, and a
# least-squares line through each set with its intercept in the legend.
plot.quorvex_permutation <- function(x, ...) {
  perm <- x$permuted
  cols <- c(R2Y = "#2166AC", Q2 = "#B2182B")
  pch <- c(R2Y = 1, Q2 = 2)
  ys <- c(perm$R2Y, perm$Q2, x$observed)
  do.call(graphics::plot, utils::modifyList(
    list(perm$correlation, perm$R2Y, type = "n",
         xlim = range(c(perm$correlation, 1), na.rm = TRUE),
         ylim = range(c(0, ys[is.finite(ys)])),
         xlab = "correlation of the permuted Y with the original", ylab = "R2Y and Q2",
         main = sprintf("Permutation test, %d permutations, %d component%s", x$times, x$ncomp,
                        if (x$ncomp == 1) "" else "s")),
    list(...)))
  graphics::abline(h = 0, col = "gray60")
  # The permuted models first, then each set's least-squares line through
  # them and the observed model, and the observed model's two points last,
  # large and filled, so that nothing hides them.
  for (v in c("R2Y", "Q2"))
    graphics::points(perm$correlation, perm[[v]], col = cols[[v]], pch = pch[[v]])
  for (v in c("R2Y", "Q2"))
    if (all(is.finite(c(x$intercept[[v]], x$slope[[v]]))))
      graphics::abline(a = x$intercept[[v]], b = x$slope[[v]], col = cols[[v]], lty = 2)
  for (v in c("R2Y", "Q2"))
    graphics::points(1, x$observed[[v]], col = "black", bg = cols[[v]],
                     pch = c(R2Y = 21, Q2 = 24)[[v]], cex = 2)
  graphics::legend("topleft", bty = "n", cex = 0.8, col = cols, pch = pch, lty = 2,
                   legend = sprintf("%s: intercept %.3f", names(cols), x$intercept[names(cols)]))
  invisible(x)
}
