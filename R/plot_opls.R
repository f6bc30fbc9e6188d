# The views of an OPLS fit: the cross-validated error by number of
# orthogonal components, the scores (predictive against orthogonal, by
# class for OPLS-DA), the S-plot, the predictive loadings (as a spectrum
# past many predictors) and the outliers.  As plot.quorvex, each returns
# what it drew.

opls_plot_types <- c("validation", "scores", "splot", "loadings", "outliers")

plot.quorvex_opls <- function(x, type = c("validation", "scores", "splot", "loadings", "outliers"),
                              ortho = x$ortho, comp = 1L, level = 0.95, labels = NULL, ...) {
  if (missing(type)) type <- if (is.null(x$RMSECV)) "scores" else "validation"
  type <- check_choice(type, "type", opls_plot_types)
  ortho <- check_fit_ortho(ortho, x)
  dots <- list(...)
  takes <- if (type == "loadings" && length(x$w) <= many_variables) bar_parameters
           else point_parameters
  check_plot_dots(dots, sprintf("plot type \"%s\"", type), takes)
  if (!is.null(labels)) labels <- point_labels(labels, x$pls)
  drawn <- switch(type,
    validation = plot_opls_validation(x, ...),
    scores = plot_opls_scores(x, ortho, comp, level, labels, ...),
    splot = plot_splot(x, ortho, ...),
    loadings = {
      m <- matrix(x$Pp[, ortho + 1L], dimnames = list(names(x$w), "predictive loading"))
      main <- sprintf("Predictive loadings, 1 + %d components", ortho)
      if (nrow(m) > many_variables)
        variable_lines(m, main, "p pred", named_predictors(x$pls), ...)
      else variable_bars(m, main, "p pred", ...)
    },
    outliers = plot_outliers(diagnostics(x, ortho = ortho, level = level), labels, ...))
  invisible(c(list(type = type), drawn))
}

# The error of the left-out models against k, with its one-standard-error
# bars, the mean model's error as a line and the selection marked; for
# OPLS-DA the error rate and the balanced one.
plot_opls_validation <- function(fit, ...) {
  if (is.null(fit$RMSECV))
    stop("type = \"validation\" needs a cross-validated fit; this one has validation = \"none\"",
         call. = FALSE)
  dots <- list(...)
  pls <- fit$pls
  pls$selected <- fit$ortho + 1L
  curves <- validation_curves(pls)
  K <- fit$max_ortho
  h <- seq_len(K + 1L) + 1L
  v <- curves$values[[1L]]
  se <- curves$se[[1L]]
  k <- seq.int(0L, K)
  lo <- v[h] - se[h]
  hi <- v[h] + se[h]
  extra <- curves$extra[[1L]]
  ylim <- dots$ylim %||% range(c(lo, hi, v[1L], extra[h]), finite = TRUE)
  classifier <- !is.null(fit$cv_error)
  defaults <- list(k, v[h], type = "n", ylim = ylim, xlab = "orthogonal components",
                   xaxt = "n",
                   ylab = if (classifier) "cross-validated error rate"
                          else "RMSECV, in the response's units",
                   main = sprintf("%s: %d orthogonal component%s (%s)",
                                  if (classifier) "OPLS-DA error rate" else "OPLS cross-validation",
                                  fit$ortho, if (fit$ortho == 1) "" else "s",
                                  fit$rule %||% "given"))
  col <- dots$col %||% "#2166AC"
  dots$col <- NULL
  call_with(graphics::plot, defaults, dots[setdiff(names(dots), "ylim")])
  graphics::axis(1, at = unique(round(pretty(k))))
  graphics::abline(h = v[1L], lty = 3, col = "gray40")
  graphics::abline(v = fit$ortho, lty = 2, col = "gray40")
  graphics::segments(k, lo, k, hi, col = col)
  graphics::lines(k, v[h], type = "b", pch = 19, col = col)
  if (!is.null(extra)) graphics::lines(k, extra[h], type = "b", pch = 15, col = "#4D9221", lty = 4)
  legend <- c(if (classifier) "error rate, +/- 1 s.e." else "RMSECV, +/- 1 s.e.",
              if (!is.null(extra)) "balanced error rate", "mean model (no component)",
              sprintf("used: %d", fit$ortho))
  corner_legend(rep(k, 3L), c(v[h], lo, hi), legend = legend,
                col = c(col, if (!is.null(extra)) "#4D9221", "gray40", "gray40"),
                lty = c(1, if (!is.null(extra)) 4, 3, 2), pch = c(19, if (!is.null(extra)) 15, NA, NA),
                bty = "n", cex = 0.75)
  list(style = "lines", values = stats::setNames(v[h], opls_labels(K)),
       se = stats::setNames(se[h], opls_labels(K)), mean = v[[1L]], selected = fit$ortho,
       legend = legend)
}

# The predictive score against orthogonal score `comp` (against the row
# number without orthogonal components), with the ellipse of the
# training T2 limit of the two, the classes in colours for OPLS-DA.
plot_opls_scores <- function(fit, ortho, comp, level, labels, ...) {
  dots <- list(...)
  S <- opls_scores(fit, ortho)
  colnames(S) <- share_names(c("t pred", if (ortho > 0) paste("t orth", seq_len(ortho))),
                             attr(opls_matrix(fit, ortho, "scores"), "explvar"))
  if (ortho > 0 && (!is.numeric(comp) || length(comp) != 1 || !is_whole(comp) || comp < 1 ||
                    comp > ortho))
    stop(sprintf("comp must be a whole number between 1 and %d, the orthogonal components plotted; got %s",
                 ortho, format_value(comp)), call. = FALSE)
  comps <- if (ortho > 0) c(1L, as.integer(round(comp)) + 1L) else 1L
  n <- nrow(S)
  radii <- sqrt(t2_limit_training(length(comps), n, check_level(level)) *
                  (colSums(S * S) / (n - 1))[comps])
  groups <- score_groups(if ("col" %in% names(dots)) dots$col else fit$classes, fit$pls,
                         given = "col" %in% names(dots))
  if (!is.null(groups)) dots$col <- groups$col
  main <- if (is.null(fit$classes)) "OPLS scores" else "OPLS-DA scores"
  drawn <- do.call(plot_pairs, c(list(S, comps, main, arrows = FALSE, radii = radii,
                                      labels = labels), dots))
  if (!is.null(groups)) {
    a <- S[, comps[1]]
    b <- if (length(comps) == 2) S[, comps[2]] else a
    corner_legend(if (length(comps) == 2) a else seq_along(a), b, legend = groups$levels,
                  col = groups$palette, pch = 19, bty = "n", cex = 0.8,
                  title = if ("col" %in% names(list(...))) groups$title else "class")
  }
  c(drawn, list(comps = colnames(S)[comps], groups = groups$levels, point_col = groups$col))
}

# Covariance (in the predictor's units, on the centred data whatever the
# scaling) against correlation of each predictor with the
# predictive score: the predictors far out at both ends go most with y
# and vary most, the ones to read first; they are labelled where they fit.
plot_splot <- function(fit, ortho, ...) {
  s <- splot_values(fit, ortho)
  call_with(graphics::plot,
    list(s$covariance, s$correlation, pch = 19, cex = 0.6, col = "#2166AC",
         xlab = "covariance with t pred, p[1]", ylab = "correlation with t pred, p(corr)",
         ylim = c(-1, 1), main = sprintf("S-plot, 1 + %d components", ortho)),
    list(...))
  graphics::abline(h = 0, v = 0, col = "gray60")
  far <- order(-abs(s$covariance * s$correlation))[seq_len(min(10L, length(s$covariance)))]
  drawn <- place_labels(s$covariance, s$correlation, names(s$covariance),
                        among = cbind(s$covariance, s$correlation),
                        beyond = if (length(s$covariance) > many_points) far)
  list(style = "points", covariance = s$covariance, correlation = s$correlation, labels = drawn)
}
