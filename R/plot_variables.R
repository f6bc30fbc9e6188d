# Views with one value per predictor: loadings, weights, coefficients and
# VIP.  Few predictors get an arrow, a label or a bar each; past
# `many_variables` they are a spectrum, drawn as lines against the variable,
# with the numbers in the predictors' names as the axis when every name
# holds one ("900 nm", "NIR902 nm", "X1100").

# The loadings P or weights W: two components as arrows from the origin
# for few predictors, lines of any number of components for many.
plot_directions <- function(fit, type, comps, ...) {
  m <- if (type == "loadings") fit$P else fit$W
  label <- if (type == "loadings") "X loadings p" else "X weights w"
  if (nrow(m) <= many_variables)
    return(plot_pairs(m, check_comps(comps, fit), label, arrows = TRUE,
                      axis_names = component_names(fit), ...))
  # A plane's default pair is the first two of the lines' components too.
  comps <- check_comps(comps, fit, most = fit$ncomp)
  m <- m[, comps, drop = FALSE]
  colnames(m) <- component_names(fit)[comps]
  c(variable_lines(m, label, label, named_predictors(fit), ...), list(comps = comps))
}

# The coefficients of the original variables with `ncomp` components, one
# series per response.
plot_coefficients <- function(fit, ncomp, ...) {
  B <- coef(fit, ncomp = ncomp, intercept = FALSE)
  main <- sprintf("Coefficients, %d component%s", ncomp, if (ncomp == 1) "" else "s")
  if (nrow(B) > many_variables)
    return(variable_lines(B, main, "coefficient", named_predictors(fit), ...))
  variable_bars(B, main, "coefficient", ...)
}

# VIP with `ncomp` components, with the usual line at 1.
plot_vip <- function(fit, ncomp, ...) {
  v <- matrix(vip(fit, ncomp), dimnames = list(rownames(fit$W), "VIP"))
  main <- sprintf("VIP, %d component%s", ncomp, if (ncomp == 1) "" else "s")
  if (nrow(v) > many_variables) {
    drawn <- variable_lines(v, main, "VIP", named_predictors(fit), ...)
    graphics::abline(h = 1, lty = 2, col = "#B2182B")
    return(drawn)
  }
  variable_bars(v, main, "VIP", ..., hline = 1)
}

named_predictors <- function(fit) !isFALSE(fit$names_given)

# One line per column of `m` against the variables.
# `named`: whether the predictors' names are the user's (rather than
# X1, X2, ... given for want of any), and so may hold an axis.
variable_lines <- function(m, main, ylab, named, ...) {
  axis <- variable_axis(if (named) rownames(m), nrow(m))
  several <- ncol(m) > 1
  args <- utils::modifyList(
    list(axis$at, m, type = "l", lty = 1, col = series_colours(ncol(m)),
         xlab = axis$label, ylab = ylab, main = main), list(...))
  do.call(graphics::matplot, args)
  graphics::abline(h = 0, col = "gray60")
  where <- if (several)
    corner_legend(rep(axis$at, ncol(m)), m, legend = colnames(m), col = args$col, lty = args$lty,
                  bty = "n", cex = 0.8)
  list(style = "lines", x = axis$at, xlab = axis$label, series = colnames(m), col = args$col,
       legend = if (several) colnames(m), legend_at = where)
}

# Bars grouped by variable, one per column of `m`, with `hline` (if any)
# drawn across.  The names stand upright under the bars in a margin made
# as deep as the longest needs (name_margin()); the margin is the caller's
# again on return.
variable_bars <- function(m, main, ylab, ..., hline = NULL) {
  several <- ncol(m) > 1
  dots <- list(...)
  room <- name_margin(dots$names.arg %||% rownames(m), dots$cex.names %||% 0.8, nrow(m))
  old <- graphics::par(mar = c(room$lines, graphics::par("mar")[2:4]))
  on.exit(graphics::par(old))
  args <- utils::modifyList(
    list(t(m), beside = TRUE, col = series_colours(ncol(m)), names.arg = room$names, las = 2,
         cex.names = room$cex, ylab = ylab, main = main,
         ylim = tick_range(c(0, m, hline))), dots)
  bars <- draw_bars(args, m)
  graphics::abline(h = 0)
  if (!is.null(hline)) graphics::abline(h = hline, lty = 2, col = "#B2182B")
  if (several)
    # A bar covers the legend anywhere from 0 to its end, not only at its end.
    corner_legend(rep(bars, 3), c(t(m), t(m) / 2, 0 * t(m)), legend = colnames(m),
                  fill = args$col, bty = "n", cex = 0.8)
  list(style = "bars", series = colnames(m), col = args$col, ylim = args$ylim,
       legend = if (several) colnames(m), names = args$names.arg, cex.names = args$cex.names,
       margin = room$lines)
}

# The names under `k` bars, upright, whole where they fit: the bottom
# margin grows to the longest name, up to 40% of the device's height; past
# that the names shrink to cex 0.6, and only then are they abbreviated
# (abbreviate() keeps them apart) to what the margin holds.  They also
# shrink so that neighbours do not overlap.  The margin in lines, the cex
# and the names.
name_margin <- function(names, cex, k) {
  names <- as.character(names)
  line <- graphics::par("csi")
  most <- 0.4 * graphics::par("din")[2]
  slot <- graphics::par("pin")[1] / max(k, 1)
  width <- function(x, cex) max(graphics::strwidth(x, units = "inches", cex = cex), 0)
  tall <- graphics::strheight("M", units = "inches", cex = cex)
  if (tall > 0.9 * slot) cex <- max(0.5, cex * 0.9 * slot / tall)
  # The axis's own line, the gap below the names and the x label's line.
  spare <- 1.5 * line
  if (width(names, cex) + spare > most) cex <- max(0.6, cex * (most - spare) / width(names, cex))
  if (width(names, cex) + spare > most) {
    chars <- max(nchar(names))
    while (chars > 4 && width(abbreviate(names, chars, method = "both.sides"), cex) + spare > most)
      chars <- chars - 1L
    names <- unname(abbreviate(names, chars, method = "both.sides"))
  }
  list(lines = max(graphics::par("mar")[1], (width(names, cex) + spare) / line),
       cex = cex, names = names)
}

# Where the variables go on the x axis: the number in each name, when the
# names differ only by one number (the text they share before and after it
# names the axis: "NIR900 nm", "NIR902 nm", ... give "NIR (nm)") and the
# numbers run one way; otherwise the variables' positions.
variable_axis <- function(names, p = length(names)) {
  by_index <- list(at = seq_len(p), label = "variable", numeric = FALSE)
  if (p < 2 || length(names) != p || anyNA(names)) return(by_index)
  before <- shared_end(names, from_start = TRUE)
  after <- shared_end(names, from_start = FALSE)
  middle <- substr(names, nchar(before) + 1L, nchar(names) - nchar(after))
  if (!all(grepl("^[0-9]+(\\.[0-9]+)?$", middle))) return(by_index)
  at <- as.numeric(middle)
  steps <- diff(at)
  if (!(all(steps > 0) || all(steps < 0))) return(by_index)
  before <- trimws(before)
  after <- trimws(after)
  label <- if (nzchar(before) && nzchar(after)) sprintf("%s (%s)", before, after)
           else if (nzchar(before)) before else if (nzchar(after)) after else "variable"
  list(at = at, label = label, numeric = TRUE)
}

# The text all `names` start (or end) with, short of the digits (and a
# decimal point after them) it ends (or starts) with: those belong to the
# numbers ("900 nm" and "902 nm" share "90", which is part of each number).
shared_end <- function(names, from_start) {
  chars <- strsplit(names, "")
  if (!from_start) chars <- lapply(chars, rev)
  shortest <- min(lengths(chars))
  k <- 0L
  while (k < shortest && length(unique(vapply(chars, `[`, "", k + 1L))) == 1L) k <- k + 1L
  common <- chars[[1]][seq_len(k)]
  # A point goes with the number only when a digit stands before it.
  while (k > 0L && (grepl("[0-9]", common[k]) ||
                    (common[k] == "." && k > 1L && grepl("[0-9]", common[k - 1L])))) k <- k - 1L
  common <- common[seq_len(k)]
  paste(if (from_start) common else rev(common), collapse = "")
}
