# Cross-validation of the whole model (cv_prep = "model"): every left-out
# fit is the complete fit, components 1 to ncomp, on its segment's
# remaining rows alone, and predicts its segment's rows with 0, 1, ...,
# ncomp components.  PRESS per number of components follows from those
# predictions, as R's pls computes it.

# The left-out models of every segment of problem `pr`, on this
# machine's threads; with `progress`, the library tells a progress bar as
# the segments' models end (the same bits: the report only reads a
# count).  With `keep`, the segments' models come back too
# (native_models()).
models_here <- function(pr, ncomp, threads, progress, keep = FALSE) {
  models_with_bar(native_models, pr, ncomp, threads, progress, keep)
}

# The same with missing cells (native_models_missing()), told in the same
# way.
models_missing <- function(pr, ncomp, threads, progress, keep = FALSE) {
  models_with_bar(native_models_missing, pr, ncomp, threads, progress, keep)
}

models_with_bar <- function(native, pr, ncomp, threads, progress, keep) {
  nseg <- pr$seg$nseg
  if (!progress) return(native(pr, ncomp, 1L, nseg, threads, keep = keep))
  # The bar starts with the first report, a tenth of a second in, unless
  # every model has ended by then: models that short cost nothing for it.
  bar <- NULL
  on.exit(close_progress(bar), add = TRUE)
  here <- environment()
  told <- 0L
  report <- function(done) {
    if (is.null(bar) && done < nseg) bar <<- start_model_progress(nseg, envir = here)
    advance_model_progress(bar, done - told)
    told <<- done
  }
  out <- native(pr, ncomp, 1L, nseg, threads, report = report, keep = keep)
  if (told < nseg) advance_model_progress(bar, nseg - told)
  out
}

# A bar over the segments' left-out models.
start_model_progress <- function(nseg, envir = parent.frame()) {
  cli::cli_progress_bar(
    total = nseg, clear = TRUE, .envir = envir, .auto_close = FALSE,
    format = "left-out models {cli::pb_current}/{cli::pb_total} | ETA {cli::pb_eta}")
}

advance_model_progress <- function(bar, fits) {
  if (!is.null(bar)) cli::cli_progress_update(inc = fits, id = bar)
}

# What the fit keeps of its left-out models, from the prepared Y (n x q),
# its centres and scales, and the models' predictions (prepared units):
# PRESS per response and number of components (prepared units, the
# columns 0..ncomp), the cross-validated predictions (n x q x ncomp,
# original units) and RMSECV (original units, 0..ncomp components).
model_cv_results <- function(Yp, models, center_y, scale_y, rownames_y) {
  n <- nrow(Yp)
  q <- ncol(Yp)
  k <- dim(models$pred)[3]
  resid <- array(Yp, c(n, q, k)) - models$pred
  # A missing response cell has no residual: PRESS and RMSECV run over the
  # cells present.
  holes <- anyNA(Yp)
  counts <- if (holes) stats::setNames(as.integer(colSums(!is.na(Yp))), colnames(Yp)) else NULL
  press <- matrix(press_sum(resid, na.rm = holes), q, k,
                  dimnames = list(colnames(Yp), paste(seq_len(k) - 1L, "comps")))
  pred <- models$pred[, , -1L, drop = FALSE]
  pred <- sweep(sweep(pred, 2L, scale_y, "*"), 2L, center_y, "+")
  dimnames(pred) <- list(rownames_y, colnames(Yp), paste(seq_len(k - 1L), "comps"))
  rmsecv <- sqrt(sweep(press, 1L, scale_y^2, "*") / (if (holes) counts else n))
  list(press = press, pred = pred, rmsecv = rmsecv, resid = resid, counts = counts)
}
