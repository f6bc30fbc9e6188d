# Base-graphics views of a fit: the error curves (plot_validation.R), Q2
# per component, cross-validated predictions, scores (with the Hotelling
# ellipse), loadings, weights, coefficients, VIP, and T2 against SPE; and
# the validation plot of a permutation test.  Each view returns, invisibly, a list saying what it
# drew, so that a caller (or a test) can tell lines from arrows, the
# colours from the groups, and the labels kept from those dropped.

plot_types <- c("validation", "q2", "prediction", "scores", "loadings", "weights", "outliers",
                "coefficients", "vip")

# Past this many predictors a per-variable view is a spectrum: lines against
# the variable rather than one arrow, label or bar each.
many_variables <- 30L
# Past this many points only those beyond the limits or the ellipse are
# labelled: labels on every point would hide them.
many_points <- 50L

# The arguments of plot() each view uses, and the graphical parameters it
# passes on: any other is refused by name, rather than passed to a base
# function that warns it is "not a graphical parameter" or ignored.
view_arguments <- list(
  validation = c("newdata", "response"), q2 = character(),
  prediction = c("ncomp", "newdata", "response", "labels"),
  scores = c("comps", "level", "labels"),
  loadings = "comps", weights = "comps", outliers = c("ncomp", "level", "labels"),
  coefficients = "ncomp", vip = "ncomp")
point_parameters <- c("main", "sub", "xlab", "ylab", "xlim", "ylim", "col", "pch", "cex", "lty",
                      "lwd", "las", "cex.axis", "cex.lab", "cex.main")
bar_parameters <- c("main", "sub", "xlab", "ylab", "ylim", "col", "border", "las", "cex.axis",
                    "cex.lab", "cex.main", "cex.names", "names.arg", "axes")
# The error view draws its own curves: it takes their colours and symbols
# (the cross-validation's first, the test rows' second), not a line type
# per point.
curve_parameters <- c("main", "sub", "xlab", "ylab", "xlim", "ylim", "col", "pch", "lty", "lwd",
                      "las", "cex.axis", "cex.lab", "cex.main")

view_parameters <- function(type, fit) {
  switch(type,
    validation = curve_parameters,
    q2 = bar_parameters,
    coefficients = , vip = if (nrow(fit$W) > many_variables) point_parameters else bar_parameters,
    point_parameters)
}

plot.quorvex <- function(x, type = c("validation", "q2", "prediction", "scores", "loadings",
                                      "weights", "outliers", "coefficients", "vip"), comps = c(1L, 2L), level = 0.95,
                         ncomp = max(1L, working_ncomp(x)), newdata = NULL, response = NULL,
                         labels = NULL, ...) {
  # The default is the error curve the selection reads; the per-component
  # schemes, which select by Q2, get their Q2 bars unless test rows are to
  # be drawn.
  if (missing(type))
    type <- if (is.null(x$Q2) || !is.null(x$RMSECV) || !is.null(newdata)) "validation" else "q2"
  type <- check_choice(type, "type", plot_types)
  given <- c(comps = !missing(comps), level = !missing(level), ncomp = !missing(ncomp),
             newdata = !is.null(newdata), response = !is.null(response),
             labels = !is.null(labels))
  check_view_arguments(type, names(given)[given], list(...), x)
  ncomp <- check_fit_ncomp(ncomp, x, least = 1L)
  if (type == "q2" && is.null(x$Q2))
    stop("type = \"q2\" needs a cross-validated fit; this one has validation = \"none\"",
         call. = FALSE)
  if (type == "prediction" && is.null(x$cvpred))
    stop(sprintf("type = \"prediction\" needs the whole model's cross-validated predictions, which %s; fit with cv_prep = \"model\"",
                 if (is.null(x$Q2)) "validation = \"none\" does not give"
                 else sprintf("cv_prep = \"%s\" does not give", x$cv_prep)), call. = FALSE)
  if (!is.null(response) && is.null(newdata))
    stop("response is given without newdata: give the test rows as newdata", call. = FALSE)
  if (!is.null(labels)) labels <- point_labels(labels, x)
  drawn <- switch(type,
    q2 = plot_q2(x, ...),
    validation = plot_validation(x, if (!is.null(newdata)) rmsep(x, newdata, response), ...),
    prediction = plot_prediction(x, ncomp, newdata, response, labels, ...),
    outliers = plot_outliers(diagnostics(x, ncomp = ncomp, level = level), labels, ...),
    scores = plot_scores(x, check_comps(comps, x), level, labels, ...),
    loadings = ,
    weights = plot_directions(x, type, comps, ...),
    coefficients = plot_coefficients(x, ncomp, ...),
    vip = plot_vip(x, ncomp, ...))
  invisible(c(list(type = type), drawn))
}

# Stops naming the arguments `type` does not use: plot()'s own (`given`,
# those the caller gave) and the graphical parameters in `dots`.
check_view_arguments <- function(type, given, dots, fit) {
  unused <- setdiff(given, view_arguments[[type]])
  takes <- view_parameters(type, fit)
  nm <- names(dots) %||% rep("", length(dots))
  extra <- ifelse(nm == "", sprintf("an extra unnamed argument (value %s)",
                                    vapply(dots, format_value, "")),
                  sprintf("'%s'", nm))[!(nm %in% takes)]
  if (length(unused) == 0 && length(extra) == 0) return(invisible())
  own <- view_arguments[[type]]
  stop(sprintf("plot type \"%s\" does not take %s; it takes %sthe graphical parameters %s",
               type, paste(c(sprintf("'%s'", unused), extra), collapse = ", "),
               if (length(own)) paste0(paste(own, collapse = ", "), " and ") else "",
               paste(takes, collapse = ", ")), call. = FALSE)
}

# `labels` of plot() as one text per training row, or FALSE for none:
# TRUE or "names" the rows' names (their numbers where the data name
# none), "numbers" their numbers, a single other string the column of the
# data the fit was made from (as `col` names one), or one label per row.
point_labels <- function(labels, fit) {
  n <- nrow(fit$T)
  names <- rownames(fit$T) %||% as.character(seq_len(n))
  if (isFALSE(labels)) return(FALSE)
  if (isTRUE(labels) || identical(labels, "names")) return(names)
  if (identical(labels, "numbers")) return(as.character(seq_len(n)))
  if (is.character(labels) && length(labels) == 1L && !is.na(labels) && n != 1L) {
    columns <- fit_columns(fit)
    if (!(labels %in% names(columns))) {
      shown <- names(columns)
      more <- if (length(shown) > 10) sprintf(" and %d more", length(shown) - 10) else ""
      stop(sprintf("labels = \"%s\" is not a column of the data the fit was made from (%s%s); labels takes TRUE, FALSE, \"names\", \"numbers\", a column's name or one label per row",
                   labels, if (length(shown) == 0) "none found" else
                     paste0("'", utils::head(shown, 10), "'", collapse = ", "), more),
           call. = FALSE)
    }
    return(as.character(columns[[labels]]))
  }
  if (is.null(dim(labels)) && (is.atomic(labels) || is.factor(labels)) && length(labels) == n)
    return(ifelse(is.na(labels), "", as.character(labels)))
  stop(sprintf("labels must be TRUE, FALSE, \"names\", \"numbers\", the name of a column of the data, or one label per row (%d); got %s",
               n, if (is.atomic(labels) && length(labels) != 1L)
                 sprintf("%d values", length(labels)) else format_value(labels)), call. = FALSE)
}

# Stops naming the arguments in `dots` that the plot `what` neither takes
# nor passes to graphics, rather than letting a base function warn that
# they are "not a graphical parameter".
check_plot_dots <- function(dots, what, takes) {
  nm <- names(dots) %||% rep("", length(dots))
  bad <- !(nm %in% takes)
  if (!any(bad)) return(invisible())
  shown <- ifelse(nm == "", sprintf("an extra unnamed argument (value %s)",
                                    vapply(dots, format_value, "")), sprintf("'%s'", nm))[bad]
  stop(sprintf("%s does not take %s; it takes the graphical parameters %s", what,
               paste(shown, collapse = ", "), paste(takes, collapse = ", ")), call. = FALSE)
}

# `most`: how many components the view takes at once (two for a plane, any
# number for lines).
check_comps <- function(comps, fit, most = 2L) {
  if (fit$ncomp == 1 && identical(as.integer(comps), c(1L, 2L))) return(1L)
  if (!is.numeric(comps) || !(length(comps) %in% seq_len(most)) || anyNA(comps) ||
      any(comps != round(comps)) || any(comps < 1) || any(comps > fit$ncomp) ||
      anyDuplicated(comps))
    stop(sprintf("comps must be %s between 1 and %d, the number of components of the fit; got %s",
                 if (most == 2L) "one or two whole numbers" else "distinct whole numbers",
                 fit$ncomp, paste(format(comps), collapse = ", ")), call. = FALSE)
  as.integer(comps)
}

# Colours that stay apart for up to a dozen series; one series is blue.
series_colours <- function(k) {
  if (k == 1L) return("#2166AC")
  grDevices::hcl.colors(k, "Dark 3")
}

# A legend in the corner of the plot where it covers the fewest of the
# points (x, y) drawn; `...` are legend()'s arguments.
corner_legend <- function(x, y, ...) {
  corners <- c("topright", "topleft", "bottomright", "bottomleft")
  ok <- is.finite(x) & is.finite(y)
  x <- x[ok]
  y <- y[ok]
  covered <- vapply(corners, function(where) {
    r <- graphics::legend(where, ..., plot = FALSE)$rect
    sum(x >= r$left & x <= r$left + r$w & y <= r$top & y >= r$top - r$h)
  }, 0)
  where <- corners[which.min(covered)]
  graphics::legend(where, ...)
  where
}

# An axis range that ends on the ticks outside the values, so that the
# axis drawn reaches past the tallest bar and the lowest.
tick_range <- function(v) {
  v <- v[is.finite(v)]
  if (length(v) == 0 || diff(range(v)) == 0) return(range(c(0, 1, v)))
  range(pretty(v))
}

# barplot() with an axis whose ticks run to the ends of `values` (barplot's
# own may stop a tick short of the tallest bar); the bars' midpoints.
draw_bars <- function(args, values) {
  own_axis <- !identical(args$axes, FALSE)
  args$axes <- FALSE
  mid <- do.call(graphics::barplot, args)
  if (own_axis) {
    ticks <- pretty(c(0, values[is.finite(values)]))
    ticks <- ticks[ticks >= min(args$ylim) & ticks <= max(args$ylim)]
    if (length(ticks) < 2) ticks <- pretty(args$ylim)
    graphics::axis(2, at = ticks)
  }
  mid
}

# The caller's graphical parameters win over the defaults.
call_with <- function(fun, defaults, dots) do.call(fun, utils::modifyList(defaults, dots))

# Q2 per component, one bar per response and the total beside them.  The
# axis holds the tallest bar and leaves room above it for the legend, so
# that no bar runs under it.  Q2 has no floor (a late component's PRESS
# can be many times the RSS before it), and an axis down to -50 flattens
# the components that pass: bars below `q2_floor` (or the ylim given) are
# cut there, each with its value written on it.
q2_floor <- -1

plot_q2 <- function(fit, ...) {
  dots <- list(...)
  several <- nrow(fit$Q2) > 1
  q2 <- if (several) rbind(fit$Q2, Total = fit$Q2total) else fit$Q2
  q2[!is.finite(q2)] <- NA
  cols <- if (several) c(series_colours(nrow(fit$Q2)), "gray25") else "#2166AC"
  floor <- if (!is.null(dots$ylim)) min(dots$ylim) else q2_floor
  cut <- !is.na(q2) & q2 < floor
  shown <- q2
  shown[cut] <- floor
  ylim <- tick_range(c(0, q2_limit, shown))
  if (any(cut)) ylim[1] <- floor
  # The legend's lines (the bars' and the limit's) take this share of the
  # plot's height, from the device's line height; it is kept free above
  # the bars.
  lines <- if (several) nrow(q2) + 2 else 2
  share <- min(0.6, lines * 0.7 * graphics::par("csi") / graphics::par("pin")[2])
  ylim[2] <- ylim[1] + diff(ylim) / (1 - share)
  note <- if (any(cut)) sprintf("bars below %s are cut at %s, their Q2 written on them",
                                format(floor), format(floor))
  args <- utils::modifyList(list(shown, beside = TRUE, col = cols, ylim = ylim,
                                 ylab = sprintf("Q2 [%s]", scheme_tag(fit)),
                                 main = "Q2 per component", sub = note), dots)
  args$ylim <- if (is.null(dots$ylim)) ylim else dots$ylim
  mid <- draw_bars(args, c(q2_limit, shown))
  graphics::abline(h = 0)
  graphics::abline(h = q2_limit, lty = 2, col = "#B2182B")
  if (any(cut)) mark_cut_bars(mid[cut], floor, q2[cut])
  # Two legends, one under the other, so that each swatch sits beside its
  # text: a legend mixing boxes and lines leaves a gap for both.
  limit <- sprintf("limit %.4f", q2_limit)
  top <- graphics::par("usr")[4]
  if (several) {
    boxes <- graphics::legend("topright", legend = rownames(q2), fill = args$col, bty = "n",
                              cex = 0.8)
    # The second legend's own top margin would leave a blank line.
    top <- boxes$rect$top - boxes$rect$h + graphics::strheight("M", cex = 0.8)
  }
  graphics::legend(graphics::par("usr")[2], top, xjust = 1, legend = limit, lty = 2,
                   col = "#B2182B", bty = "n", cex = 0.8)
  list(style = "bars", bars = q2, col = args$col,
       legend = c(if (several) rownames(q2), limit), ylim = args$ylim,
       cut = if (any(cut)) q2[cut], floor = if (any(cut)) floor, sub = note)
}

# The bars cut at `floor`: a white break near their end, as on a broken
# axis, and the true value written upwards from it on a white ground.
mark_cut_bars <- function(x, floor, values) {
  usr <- graphics::par("usr")
  pin <- graphics::par("pin")
  cex <- 0.7
  text <- formatC(values, digits = 3, format = "fg")
  # Rotated, a text runs up by its width and across by its height.
  up <- graphics::strwidth(text, units = "inches", cex = cex) * diff(usr[3:4]) / pin[2]
  across <- graphics::strheight("M", units = "inches", cex = cex) * diff(usr[1:2]) / pin[1]
  gap <- 0.01 * diff(usr[3:4])
  graphics::rect(x - 0.7 * across, floor + gap, x + 0.7 * across, floor + 3 * gap + up,
                 col = "white", border = NA)
  graphics::text(x, floor + 2 * gap, text, srt = 90, adj = c(0, 0.5), cex = cex)
  invisible()
}

# T2 against SPE with both limits (dashed).  The distribution-free limits
# flag a row by the joint limit on max(T2 / T2 limit, SPE / SPE limit),
# drawn as the solid corner through (ratio x T2 limit, ratio x SPE limit):
# the rows beyond it are red, and those beyond a dashed limit alone (each
# statistic's own level, not the flag) orange.  The parametric limits flag
# a row beyond either dashed line: those rows are red.  Flagged rows are
# labelled by their names (or numbers).
plot_outliers <- function(d, labels = NULL, ...) {
  t2_lim <- attr(d, "T2.limit")
  spe_lim <- attr(d, "SPE.limit")
  joint <- attr(d, "outlier.limit") %||% NA_real_
  flagged <- which(d$outlier)
  beyond_one <- (d$T2 > t2_lim) %in% TRUE | (d$SPE > spe_lim) %in% TRUE
  cols <- ifelse(d$outlier %in% TRUE, "#B2182B", ifelse(beyond_one, "#E08214", "gray30"))
  corner <- if (is.finite(joint)) c(joint * t2_lim, if (is.na(spe_lim)) NA else joint * spe_lim)
  call_with(graphics::plot,
    list(d$T2, d$SPE, pch = 19, cex = 0.7, col = cols,
         xlim = range(c(0, d$T2, t2_lim, corner[1]), na.rm = TRUE) * c(1, 1.1),
         ylim = range(c(0, d$SPE, spe_lim, corner[2]), na.rm = TRUE) * c(1, 1.1),
         xlab = "Hotelling's T2", ylab = "SPE (squared X residual)",
         main = sprintf("Outliers, %d component%s, limits at %g", attr(d, "ncomp"),
                        if (attr(d, "ncomp") == 1) "" else "s", attr(d, "level"))),
    list(...))
  graphics::abline(v = t2_lim, lty = 2, col = "#B2182B")
  if (!is.na(spe_lim)) graphics::abline(h = spe_lim, lty = 2, col = "#B2182B")
  usr <- graphics::par("usr")
  if (!is.null(corner)) {
    if (is.na(corner[2])) graphics::abline(v = corner[1], col = "#B2182B", lwd = 1.5)
    else graphics::segments(c(corner[1], usr[1]), c(usr[3], corner[2]), c(corner[1], corner[1]),
                            c(corner[2], corner[2]), col = "#B2182B", lwd = 1.5)
  }
  joint_words <- if (!is.null(corner))
    sprintf("flagged: beyond the joint limit (solid, ratio %s)", format(joint, digits = 4))
    else "flagged: beyond the T2 or the SPE limit"
  legend <- c(joint_words, if (!is.null(corner)) "beyond a dashed limit only", "T2 and SPE limits")
  corner_legend(d$T2, d$SPE, legend = legend,
                col = c("#B2182B", if (!is.null(corner)) "#E08214", "#B2182B"),
                pch = c(19, if (!is.null(corner)) 19, NA), lty = c(NA, if (!is.null(corner)) NA, 2),
                bty = "n", cex = 0.75)
  text <- if (is.character(labels)) labels else rownames(d)
  drawn <- if (isFALSE(labels)) character() else
    place_labels(d$T2[flagged], d$SPE[flagged], text[flagged], col = "#B2182B",
                 among = cbind(d$T2, d$SPE))
  list(style = "points", flagged = rownames(d)[flagged], labels = drawn,
       beyond_one = rownames(d)[beyond_one & !(d$outlier %in% TRUE)], joint = joint,
       col = cols, legend = legend)
}

# The validation plot: R2Y and Q2 of the permuted models against the
# correlation of their Y with the original, the fit at correlation 1, and a
# least-squares line through each set with its intercept in the legend.
plot.quorvex_permutation <- function(x, ...) {
  check_plot_dots(list(...), "the permutation test's plot", point_parameters)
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
