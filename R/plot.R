# Base-graphics views of a fit: Q2 per component, scores, loadings, weights.

plot.quorvex <- function(x, type = c("q2", "scores", "loadings", "weights"),
                         comps = c(1L, 2L), ...) {
  if (!is.character(type) || length(type) < 1 || anyNA(type))
    stop(sprintf("type must be one of \"q2\", \"scores\", \"loadings\", \"weights\"; got %s",
                 format_value(type)), call. = FALSE)
  type <- tryCatch(match.arg(type), error = function(e)
    stop(sprintf("type must be one of \"q2\", \"scores\", \"loadings\", \"weights\"; got %s",
                 format_value(type)), call. = FALSE))
  if (type == "q2") {
    plot_q2(x, ...)
  } else {
    comps <- check_comps(comps, x)
    what <- switch(type, scores = x$T, loadings = x$P, weights = x$W)
    label <- switch(type, scores = "X scores t", loadings = "X loadings p", weights = "X weights w")
    plot_pairs(what, comps, label, arrows = type != "scores", ...)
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
  q2 <- rbind(fit$Q2, Total = fit$Q2total)
  q2[!is.finite(q2)] <- NA
  range_y <- range(c(0, q2_limit, q2), na.rm = TRUE)
  cols <- c(grDevices::gray.colors(nrow(fit$Q2), start = 0.45, end = 0.85), "#2166AC")
  args <- utils::modifyList(list(q2, beside = TRUE, col = cols,
                                 ylim = range_y + c(-0.05, 0.05) * diff(range_y),
                                 ylab = "leave-one-out Q2", main = "Q2 per component"),
                            list(...))
  do.call(graphics::barplot, args)
  graphics::abline(h = 0)
  graphics::abline(h = q2_limit, lty = 2, col = "#B2182B")
  graphics::legend("topright", legend = c(rownames(q2), sprintf("Q2 = %.4f", q2_limit)),
                   fill = c(cols, NA), border = c(rep("black", length(cols)), NA),
                   lty = c(rep(NA, length(cols)), 2), col = c(rep(NA, length(cols)), "#B2182B"),
                   bty = "n", cex = 0.8)
}

plot_pairs <- function(m, comps, label, arrows, ...) {
  names <- rownames(m) %||% as.character(seq_len(nrow(m)))
  if (length(comps) == 1) {
    v <- m[, comps]
    do.call(graphics::plot, utils::modifyList(
      list(seq_along(v), v, type = "h", xlab = "", xaxt = "n",
           ylab = sprintf("%s, %s", label, colnames(m)[comps]), main = label), list(...)))
    graphics::axis(1, at = seq_along(v), labels = names, las = 2, cex.axis = 0.8)
    graphics::abline(h = 0, col = "gray60")
    return(invisible())
  }
  a <- m[, comps[1]]
  b <- m[, comps[2]]
  lim <- function(v) range(c(0, v)) + c(-0.15, 0.15) * max(diff(range(c(0, v))), 1e-12)
  do.call(graphics::plot, utils::modifyList(
    list(a, b, xlim = lim(a), ylim = lim(b), pch = 19, cex = 0.7,
         xlab = colnames(m)[comps[1]], ylab = colnames(m)[comps[2]], main = label), list(...)))
  graphics::abline(h = 0, v = 0, col = "gray60")
  if (arrows) graphics::arrows(0, 0, a, b, length = 0.08, col = "gray40")
  graphics::text(a, b, labels = names, pos = 3, cex = 0.8)
}
