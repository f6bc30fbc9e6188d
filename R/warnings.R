# The warnings a fit gives: fits that did not converge, left-out fits with
# nothing to fit, data explained exactly before the last component.

# Fits stopped by the pass limit have not converged: name the components
# and how many.
warn_unconverged <- function(fit) {
  limit <- pass_limit
  what <- if (fit$validation == "LOO") "leave-one-out fits" else "cross-validation fits"
  for (h in seq_len(fit$ncomp)) {
    if (isTRUE(has_status(fit$fit_status[h], status_hit_limit)))
      warning(sprintf("component %d: the fit on all rows stopped at the %d-pass limit without converging; its weights and Q2 may be unreliable",
                      h, limit), call. = FALSE)
    st <- fit$cv_status[, h]
    hit <- sum(has_status(st, status_hit_limit))
    if (hit > 0)
      warning(sprintf("component %d: %d of %d %s stopped at the %d-pass limit without converging; its Q2 may be unreliable",
                      h, hit, length(st), what, limit), call. = FALSE)
  }
  invisible()
}

# Left-out fits with nothing to fit (X'u = 0 or t't = 0 on their rows) are
# predicted with the component adding nothing: say which rows.
warn_degenerate <- function(fit, segs) {
  for (h in seq_len(fit$ncomp)) {
    st <- fit$cv_status[, h]
    bad <- which(has_status(st, status_degenerate))
    if (length(bad) == 0) next
    rows <- sort(unlist(segs[bad]))
    shown <- paste(utils::head(rows, 10), collapse = ", ")
    if (length(rows) > 10) shown <- paste0(shown, ", ...")
    warning(sprintf(paste0("component %d: the left-out fit%s of row%s %s found nothing to fit ",
                           "(X'u = 0 or t't = 0 without %s); %s predicted with the component adding nothing"),
                    h, if (length(bad) > 1) "s" else "", if (length(rows) > 1) "s" else "", shown,
                    if (length(rows) > 1) "them" else "it",
                    if (length(rows) > 1) "they are" else "it is"),
            call. = FALSE)
  }
  invisible()
}

# Once every response is explained exactly, the components after it are not
# fitted; once some are, their Q2 after it is undefined.  Say so and where.
warn_if_exhausted <- function(fit) {
  if (fit$ncomp < 2) return(invisible())
  for (h in seq_len(fit$ncomp - 1L)) {
    after <- fit$RSS[, h + 1L]
    used_up <- which(!(after > exact_fraction * fit$RSS[, 1L]))
    if (length(used_up) < nrow(fit$RSS)) next
    why <- sprintf("the residual sum of squares of Y column '%s' is %s after it (%s before the first)",
                   rownames(fit$RSS)[used_up[1]], format(after[used_up[1]], digits = 3),
                   format(fit$RSS[used_up[1], 1L], digits = 3))
    later <- if (h + 1L == fit$ncomp) sprintf("component %d", fit$ncomp) else
      sprintf("components %d to %d", h + 1L, fit$ncomp)
    warning(sprintf(paste0("the data are exactly explained after component %d of %d: %s; ",
                           "the Q2 of %s is not meaningful, fit ncomp = %d"),
                    h, fit$ncomp, why, later, h),
            call. = FALSE)
    return(invisible(h))
  }
  if (is.null(fit$Q2)) return(invisible())
  for (h in seq_len(fit$ncomp)) {
    bad <- which(!is.finite(fit$Q2[, h]))
    if (length(bad) == 0) next
    warning(sprintf("component %d: Q2 of Y column%s %s is not finite (%s before the component)",
                    h, if (length(bad) > 1) "s" else "",
                    paste0("'", rownames(fit$Q2)[bad], "'", collapse = ", "),
                    "its residual sum of squares is 0"),
            call. = FALSE)
    return(invisible(h))
  }
  invisible()
}
