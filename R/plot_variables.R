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
    return(plot_pairs(m, check_comps(comps, fit), label, arrows = TRUE, ...))
  # A plane's default pair is the first two of the lines' components too.
  comps <- check_comps(comps, fit, most = fit$ncomp)
  c(variable_lines(m[, comps, drop = FALSE], label, label, ...), list(comps = comps))
}

# The coefficients of the original variables with `ncomp` components, one
# series per response.
plot_coefficients <- function(fit, ncomp, ...) {
  B <- coef(fit, ncomp = ncomp, intercept = FALSE)
  main <- sprintf("Coefficients, %d component%s", ncomp, if (ncomp == 1) "" else "s")
  if (nrow(B) > many_variables) return(variable_lines(B, main, "coefficient", ...))
  variable_bars(B, main, "coefficient", ...)
}

# VIP with `ncomp` components, with the usual line at 1.
plot_vip <- function(fit, ncomp, ...) {
  v <- matrix(vip(fit, ncomp), dimnames = list(rownames(fit$W), "VIP"))
  main <- sprintf("VIP, %d component%s", ncomp, if (ncomp == 1) "" else "s")
  drawn <- if (nrow(v) > many_variables) variable_lines(v, main, "VIP", ...)
           else variable_bars(v, main, "VIP", ...)
  graphics::abline(h = 1, lty = 2, col = "#B2182B")
  drawn
}

# One line per column of `m` against the variables.
variable_lines <- function(m, main, ylab, ...) {
  axis <- variable_axis(rownames(m))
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

# Bars grouped by variable, one per column of `m`.
variable_bars <- function(m, main, ylab, ...) {
  several <- ncol(m) > 1
  args <- utils::modifyList(
    list(t(m), beside = TRUE, col = series_colours(ncol(m)), names.arg = rownames(m), las = 2,
         cex.names = 0.8, ylab = ylab, main = main,
         ylim = tick_range(c(0, m))), list(...))
  bars <- draw_bars(args, m)
  graphics::abline(h = 0)
  if (several)
    # A bar covers the legend anywhere from 0 to its end, not only at its end.
    corner_legend(rep(bars, 3), c(t(m), t(m) / 2, 0 * t(m)), legend = colnames(m),
                  fill = args$col, bty = "n", cex = 0.8)
  list(style = "bars", series = colnames(m), col = args$col, ylim = args$ylim,
       legend = if (several) colnames(m))
}

# Where the variables go on the x axis: the number each name holds, when
# every name holds exactly one, they are distinct and run one way, and the
# names agree on the words around it (which then name the axis: "NIR900 nm"
# gives "NIR (nm)"); otherwise the variables' positions.
variable_axis <- function(names) {
  p <- length(names)
  by_index <- list(at = seq_len(p), label = "variable", numeric = FALSE)
  if (p < 2 || anyNA(names)) return(by_index)
  number <- "[0-9]+(\\.[0-9]+)?"
  found <- gregexpr(number, names)
  if (any(lengths(regmatches(names, found)) != 1L)) return(by_index)
  at <- as.numeric(regmatches(names, regexpr(number, names)))
  steps <- diff(at)
  if (anyNA(at) || !(all(steps > 0) || all(steps < 0))) return(by_index)
  start <- vapply(found, `[`, 0L, 1L)
  before <- unique(trimws(substr(names, 1L, start - 1L)))
  after <- unique(trimws(substr(names, start + vapply(found, function(g) attr(g, "match.length")[1], 0L),
                                nchar(names))))
  if (length(before) != 1L || length(after) != 1L) return(by_index)
  label <- paste(c(if (nzchar(before)) before, if (nzchar(after)) sprintf("(%s)", after)),
                 collapse = " ")
  list(at = at, label = if (nzchar(label)) label else "variable", numeric = TRUE)
}
