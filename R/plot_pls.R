# pls's predplot() for a fit, registered when pls is loaded: a pls user's
# call draws the same panels from the same numbers.  pls's scoreplot(),
# loadingplot() and validationplot() need no method of their own: they
# read the fit through scores(), loadings() and RMSEP().

# Measured against predicted, one panel per response, number of
# components and estimate ("train": the fitted values; "validation": the
# whole model's cross-validated predictions; "test": newdata, with the
# responses as rmsep() takes them), drawn by pls's predplotXy() on a grid
# that keeps each panel readable.  Returns, as pls does, the last panel's
# measured and predicted values.
predplot.quorvex <- function(object, ncomp = object$ncomp, which, newdata, response = NULL,
                             nCols, nRows, xlab = "measured", ylab = "predicted", main, ...) {
  check_plot_dots(list(...), "predplot() of a quorvex fit", c(point_parameters, "line", "labels", "line.col",
                                          "line.lty", "line.lwd", "type", "font.main"))
  comps <- check_ncomp_set(ncomp, object)
  if (any(comps == 0))
    stop("ncomp must be from 1 up for predplot(); got 0", call. = FALSE)
  test <- !missing(newdata) && !is.null(newdata)
  estimates <- c("train", "validation", "test")
  if (missing(which)) {
    which <- if (test) "test" else if (!is.null(object$cvpred)) "validation" else "train"
  } else {
    which <- estimates[pmatch(which, estimates, duplicates.ok = TRUE)]
    if (length(which) == 0 || anyNA(which))
      stop("which must be among \"train\", \"validation\", \"test\"", call. = FALSE)
  }
  if ("validation" %in% which && is.null(object$cvpred))
    stop("which = \"validation\" needs the whole model's cross-validated predictions; this fit has none",
         call. = FALSE)
  if ("test" %in% which && !test)
    stop("which = \"test\" needs newdata: give the test rows", call. = FALSE)
  Y <- fit_data(object)$Y
  measured <- list(train = Y, validation = Y)
  if (test) {
    observed <- test_responses(object, newdata, response)
    if (is.factor(observed)) observed <- indicator_matrix(observed, colnames(Y))
    measured$test <- observed
  }
  predicted <- function(est, a) switch(est,
    train = fitted_values(object, a),
    validation = matrix(object$cvpred[, , a], nrow(Y), dimnames = dimnames(Y)),
    test = predict.quorvex(object, newdata, ncomp = a))
  panels <- length(which) * length(comps) * ncol(Y)
  if (panels > 1) {
    grid <- panel_grid(panels)
    if (!missing(nRows)) grid[1] <- nRows
    if (!missing(nCols)) grid[2] <- nCols
    old <- graphics::par(mfrow = grid, oma = c(1.5, 1.5, if (missing(main)) 0 else 2, 0),
                         mar = c(3, 3, 2.5, 1), mgp = c(2, 0.7, 0))
    on.exit(graphics::par(old))
  }
  xy <- NULL
  for (r in seq_len(ncol(Y))) for (a in comps) for (est in which) {
    title <- if (panels == 1 && !missing(main)) main
             else sprintf("%s, %d comps, %s", colnames(Y)[r], a, est)
    p <- predicted(est, a)
    if (nrow(p) != nrow(measured[[est]]))
      stop(sprintf("response has %d rows but newdata has %d: give one response row per test row",
                   nrow(measured[[est]]), nrow(p)), call. = FALSE)
    y <- stats::setNames(p[, r], rownames(p))
    xy <- pls::predplotXy(measured[[est]][, r], y, main = title, xlab = if (panels == 1) xlab else "",
                          ylab = if (panels == 1) ylab else "", ...)
  }
  if (panels > 1) {
    graphics::mtext(xlab, side = 1, outer = TRUE, line = 0.3)
    graphics::mtext(ylab, side = 2, outer = TRUE, line = 0.3)
    if (!missing(main)) graphics::title(main = main, outer = TRUE)
  }
  invisible(xy)
}
