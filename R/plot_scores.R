# The scores view, the plane of two components that the loadings and
# weights of few predictors share with it, the grouping of points by a
# factor and the labels that are drawn only where they fit.

# The X scores with the ellipse inside which T2 of the plotted components
# stays below its limit at `level`, coloured by a factor when `col` is one
# (a classifier's scores by their class unless told otherwise).  `labels`:
# one text per row (point_labels()), FALSE for none, NULL for the rows'
# names.
plot_scores <- function(fit, comps, level, labels = NULL, ...) {
  dots <- list(...)
  radii <- sqrt(t2_limit_training(length(comps), nrow(fit$T), check_level(level)) *
                  score_variances(fit, fit$ncomp)[comps])
  groups <- score_groups(if ("col" %in% names(dots)) dots$col else fit$classes,
                         fit, given = "col" %in% names(dots))
  if (!is.null(groups)) dots$col <- groups$col
  if (!is.null(groups) && !("col" %in% names(list(...)))) groups$title <- "class"
  drawn <- do.call(plot_pairs, c(list(fit$T, comps, "X scores t", arrows = FALSE, radii = radii,
                                      labels = labels, axis_names = component_names(fit)), dots))
  if (!is.null(groups)) {
    a <- fit$T[, comps[1]]
    b <- if (length(comps) == 2) fit$T[, comps[2]] else a
    corner_legend(if (length(comps) == 2) a else seq_along(a), b, legend = groups$levels,
                  col = groups$palette, pch = 19, bty = "n", cex = 0.8, title = groups$title)
  }
  c(drawn, list(groups = groups$levels, palette = groups$palette, point_col = groups$col))
}

# "Comp 1 (49 %)", ...: each component with the share of X it explains,
# as pls labels its axes.
component_names <- function(fit) {
  share_names(colnames(fit$T), explained_x(fit))
}

share_names <- function(names, percent) {
  ifelse(is.finite(percent), sprintf("%s (%s %%)", names, format(percent, digits = 2, trim = TRUE)),
         names)
}

# `col` as the scores view reads it: NULL (no groups; a plain colour is
# passed on as it is), or the groups of a factor (or logical) with one value
# per row, or of the column of the fit's data that a single string names.
score_groups <- function(col, fit, given) {
  n <- nrow(fit$T)
  title <- NULL
  if (is.character(col) && length(col) == 1L && !is.na(col)) {
    # The data frame is looked up by its name, or evaluated again (as
    # update() would) only when the string is no colour: plotting in red
    # should not read a file again.
    columns <- fit_columns(fit, with_data = is.name(fit$call$data) || !is_colour(col))
    if (col %in% names(columns)) {
      title <- col
      col <- columns[[col]]
    } else if (!is_colour(col)) {
      shown <- names(columns)
      more <- if (length(shown) > 10) sprintf(" and %d more", length(shown) - 10) else ""
      stop(sprintf("col = \"%s\" is neither a colour nor a column of the data the fit was made from (%s%s)",
                   col, if (length(shown) == 0) "none found" else
                     paste0("'", utils::head(shown, 10), "'", collapse = ", "), more),
           call. = FALSE)
    } else {
      return(NULL)
    }
  }
  # Names that are not colours, one per row, are groups too.
  named <- is.character(col) && length(col) > 1L && !all(vapply(col, is_colour, TRUE))
  if (is.null(col) || !(is.factor(col) || is.logical(col) || named || !is.null(title)))
    return(NULL)
  if (length(col) != n)
    stop(sprintf("col%s has %d values but the fit has %d rows: give one group per row",
                 if (given) "" else " (the classes)", length(col), n), call. = FALSE)
  # A measured column with many values is cut into five ranges.
  if (is.numeric(col) && length(unique(col[!is.na(col)])) > 10) col <- cut(col, 5)
  f <- droplevels(as.factor(col))
  palette <- series_colours(max(2L, nlevels(f)))[seq_len(nlevels(f))]
  list(col = unname(ifelse(is.na(f), "gray60", palette[as.integer(f)])), levels = levels(f),
       palette = palette, title = title)
}

is_colour <- function(x) !inherits(try(grDevices::col2rgb(x), silent = TRUE), "try-error")

# The columns a grouping can name, one value per row of the fit: those of
# the data frame a formula fit was made from, when it can still be found
# where the formula was written (as update() finds it), on the rows the fit
# kept; and the fit's own predictors and responses.
fit_columns <- function(fit, with_data = TRUE) {
  out <- list()
  if (with_data && !is.null(fit$terms) && !is.null(fit$call$data)) {
    data <- tryCatch(eval(fit$call$data, environment(fit$terms)), error = function(e) NULL)
    if (is.data.frame(data)) {
      if (!is.null(fit$na.action)) data <- data[-as.integer(fit$na.action), , drop = FALSE]
      if (nrow(data) == nrow(fit$T))
        for (v in names(data)) if (is.null(dim(data[[v]]))) out[[v]] <- data[[v]]
    }
  }
  if (!is.null(fit$data))
    for (m in list(fit$data$Y, fit$data$X))
      for (v in setdiff(colnames(m), names(out))) out[[v]] <- unname(m[, v])
  out
}

# Two components against each other (or one against the observations or
# predictors).  `radii`: the half-axes of an ellipse about the origin drawn
# with the points (for one component, the two lines at plus and minus the
# radius).  Past `many_points` rows only the points beyond it are
# labelled.  `labels`: the points' texts (default their row names or
# numbers), FALSE for none.
plot_pairs <- function(m, comps, label, arrows, radii = NULL, labels = NULL, axis_names = NULL,
                       ...) {
  names <- if (is.character(labels)) labels else rownames(m) %||% as.character(seq_len(nrow(m)))
  if (!is.null(axis_names)) colnames(m) <- axis_names
  none <- isFALSE(labels)
  lim <- function(v) range(c(0, v), na.rm = TRUE) +
    c(-0.15, 0.15) * max(diff(range(c(0, v), na.rm = TRUE)), 1e-12)
  if (length(comps) == 1) {
    v <- m[, comps]
    band <- if (!is.null(radii)) c(-radii, radii)
    call_with(graphics::plot,
      list(seq_along(v), v, type = "h", xlab = "", xaxt = "n", ylim = lim(c(v, band)),
           ylab = sprintf("%s, %s", label, colnames(m)[comps]), main = label), list(...))
    shown <- nrow(m) <= many_points && !none
    if (shown) graphics::axis(1, at = seq_along(v), labels = names, las = 2, cex.axis = 0.8)
    graphics::abline(h = 0, col = "gray60")
    if (!is.null(band)) graphics::abline(h = band, lty = 2, col = "#B2182B")
    # Past many rows the needles beyond the band are named at their tips.
    beyond <- if (!is.null(radii)) which(abs(v) > radii)
    tips <- if (!shown && !none && length(beyond) > 0)
      place_labels(beyond, v[beyond], names[beyond], among = cbind(seq_along(v), v))
    return(list(style = "needles", labels = if (shown) names else tips %||% character(),
                beyond = beyond))
  }
  a <- m[, comps[1]]
  b <- m[, comps[2]]
  angle <- seq(0, 2 * pi, length.out = 200)
  ellipse <- if (!is.null(radii)) cbind(radii[1] * cos(angle), radii[2] * sin(angle))
  call_with(graphics::plot,
    list(a, b, xlim = lim(c(a, ellipse[, 1])), ylim = lim(c(b, ellipse[, 2])), pch = 19, cex = 0.7,
         xlab = colnames(m)[comps[1]], ylab = colnames(m)[comps[2]], main = label), list(...))
  graphics::abline(h = 0, v = 0, col = "gray60")
  if (!is.null(ellipse)) graphics::lines(ellipse, lty = 2, col = "#B2182B")
  if (arrows) graphics::arrows(0, 0, a, b, length = 0.08, col = "gray40")
  beyond <- if (!is.null(radii)) which((a / radii[1])^2 + (b / radii[2])^2 > 1)
  list(style = if (arrows) "arrows" else "points",
       labels = if (none) character() else place_labels(a, b, names, beyond = beyond),
       beyond = beyond)
}

# Labels beside their points, the farthest from the origin first (on a
# plane of scores or loadings those are the ones a reader looks for): each
# goes above its point, else below, right or left, wherever its box
# covers no other point and no label already drawn and stays inside the
# plot, and is left out where no side is free; past `many_points` points
# only those of `beyond` (the indices of the points beyond a limit) are,
# the farthest `many_points` of them at most.  `among`: the rows of all
# the points drawn, when only some are labelled.  The labels drawn are
# returned.
place_labels <- function(x, y, labels, cex = 0.8, col = "black", among = cbind(x, y),
                         beyond = NULL) {
  keep <- which(is.finite(x) & is.finite(y))
  if (length(keep) > many_points) keep <- intersect(keep, beyond)
  if (length(keep) == 0) return(character())
  usr <- graphics::par("usr")
  w <- graphics::strwidth(labels, cex = cex)
  h <- graphics::strheight(labels, cex = cex)
  # text(pos =) sets a label half a character off its point; a point is
  # taken as a square of about that half-size.
  gx <- 0.5 * graphics::strwidth("M", cex = cex)
  gy <- 0.5 * graphics::strheight("M", cex = cex)
  among <- among[is.finite(among[, 1]) & is.finite(among[, 2]), , drop = FALSE]
  dots <- cbind(among[, 1] - gx / 2, among[, 1] + gx / 2, among[, 2] - gy / 2,
                among[, 2] + gy / 2)
  meets <- function(boxes, box)
    any(boxes[, 1] < box[2] & box[1] < boxes[, 2] & boxes[, 3] < box[4] & box[3] < boxes[, 4])
  order_far <- keep[order(-((x[keep] / diff(usr[1:2]))^2 + (y[keep] / diff(usr[3:4]))^2))]
  order_far <- utils::head(order_far, many_points)
  boxes <- matrix(numeric(), 0, 4)
  side <- rep(NA_integer_, length(x))
  for (i in order_far) {
    others <- dots[among[, 1] != x[i] | among[, 2] != y[i], , drop = FALSE]
    sides <- list(
      `3` = c(x[i] - w[i] / 2, x[i] + w[i] / 2, y[i] + gy, y[i] + gy + h[i]),
      `1` = c(x[i] - w[i] / 2, x[i] + w[i] / 2, y[i] - gy - h[i], y[i] - gy),
      `4` = c(x[i] + gx, x[i] + gx + w[i], y[i] - h[i] / 2, y[i] + h[i] / 2),
      `2` = c(x[i] - gx - w[i], x[i] - gx, y[i] - h[i] / 2, y[i] + h[i] / 2))
    for (s in names(sides)) {
      box <- sides[[s]]
      if (box[1] >= usr[1] && box[2] <= usr[2] && box[3] >= usr[3] && box[4] <= usr[4] &&
          !meets(others, box) && !meets(boxes, box)) {
        boxes <- rbind(boxes, box)
        side[i] <- as.integer(s)
        break
      }
    }
  }
  drawn <- which(!is.na(side))
  if (length(drawn) > 0)
    graphics::text(x[drawn], y[drawn], labels = labels[drawn], pos = side[drawn], cex = cex,
                   col = col)
  labels[drawn]
}
