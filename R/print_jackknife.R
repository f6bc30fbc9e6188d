# Printing and plotting of a jackknife: the coefficients with their
# standard errors, t and p values; the coefficients against the predictors
# with their intervals.

print.quorvex_jackknife <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- check_digits(digits)
  cat(sprintf("Jackknife of the coefficients with %d component%s, from %d left-out models (df %d)\n",
              x$ncomp, if (x$ncomp == 1) "" else "s", x$segments, x$df))
  for (r in colnames(x$coefficients)) {
    cat(sprintf("\nResponse %s:\n", r))
    tab <- cbind(Estimate = x$coefficients[, r], "Std. Error" = x$sd[, r],
                 "t value" = x$t[, r], "Pr(>|t|)" = x$p.value[, r])
    stats::printCoefmat(tab, digits = digits, P.values = TRUE, has.Pvalue = TRUE, ...)
  }
  invisible(x)
}

# The coefficients of one response against the predictors, with intervals
# of +- qt(1 - (1 - level) / 2, df) jackknife standard errors: points and
# bars for a few predictors, lines and a band for many (spectra), on the
# coefficient plot's axis (the numbers in the predictors' names, when they
# hold one).  `response`: its number or its name.
plot.quorvex_jackknife <- function(x, response = 1L, level = 0.95, ...) {
  check_plot_dots(list(...), "the jackknife's plot", point_parameters)
  level <- check_level(level)
  responses <- colnames(x$coefficients)
  q <- length(responses)
  if (is.character(response) && length(response) == 1 && !is.na(response)) {
    if (!(response %in% responses))
      stop(sprintf("response \"%s\" is not a response of the fit (%s)", response,
                   quoted(responses)), call. = FALSE)
    response <- match(response, responses)
  }
  if (!is.numeric(response) || length(response) != 1 || !is.finite(response) ||
      !is_whole(response) || response < 1 || response > q)
    stop(sprintf("response must be a response's name (%s) or a whole number between 1 and %d; got %s",
                 quoted(responses), q, format_value(response)), call. = FALSE)
  b <- x$coefficients[, response]
  half <- stats::qt(1 - (1 - level) / 2, x$df) * x$sd[, response]
  many <- length(b) > many_variables
  axis <- if (many) variable_axis(names(b)) else list(at = seq_along(b), label = "predictor")
  k <- axis$at
  lim <- range(c(b - half, b + half), na.rm = TRUE)
  do.call(graphics::plot, utils::modifyList(
    list(k, b, type = if (many) "l" else "p", pch = 19, ylim = lim,
         xlab = axis$label, ylab = sprintf("coefficient, %s", responses[response]),
         main = sprintf("Coefficients with %g%% jackknife intervals, %d component%s", 100 * level,
                        x$ncomp, if (x$ncomp == 1) "" else "s"),
         xaxt = if (many) "s" else "n"),
    list(...)))
  if (many) {
    graphics::polygon(c(k, rev(k)), c(b - half, rev(b + half)), col = "#2166AC33", border = NA)
  } else {
    graphics::arrows(k, b - half, k, b + half, angle = 90, code = 3, length = 0.04,
                     col = "gray40")
    graphics::axis(1, at = k, labels = names(b), las = 2, cex.axis = 0.8)
  }
  graphics::abline(h = 0, col = "gray60")
  invisible(x)
}
