# How many components to fit when ncomp is not given: a first look at
# min(10, n - 1, p) components, then twice as many while the lowest point of
# the cross-validated error lies within a few components of the last one,
# up to the most the data allow.  Each look is a fit of its own with more
# components; NIPALS fits one component after another, so a longer fit's
# first components are those of the shorter one, and the looks before the
# last cost at most as much as the last (1 + 1/2 + 1/4 ... of it).

# The first look: as pls, min(n - 1, p), and no more than every left-out fit
# can take (its rows less one for the centring), but at most `cap`.  The
# search's limit is the same without a cap.
default_ncomp_cap <- 10L

default_ncomp <- function(n, p, segs, center, cap = default_ncomp_cap) {
  top <- min(cap, n - 1L, p)
  if (!is.null(segs)) top <- min(top, n - max(lengths(segs)) - as.integer(center))
  as.integer(max(1L, top))
}

# How far before the last component the lowest error must lie for the
# curve to count as turned: 3 components, a fifth of them on longer fits.
turn_margin <- function(end) max(3L, as.integer(ceiling(end / 5)))

# A fall over the last components smaller than this share of the standard
# error at the lowest point counts as a flat curve: the left-out errors of
# noise components wander by less than that on large data, and fitting
# twice as many would find nothing.
flat_fraction <- 0.1

# One step of the search on the error curve `curve` (0..end components;
# `se` its standard errors, NULL where there are none): "turned" when its
# lowest point lies turn_margin(end) or more before the end; "flat" when the
# last components lower it by at most flat_fraction of a standard error;
# "top" when end is already the most allowed; else "further", with the
# next number to fit, twice end up to `top`.
search_step <- function(curve, se, top) {
  end <- length(curve) - 1L
  margin <- turn_margin(end)
  if (!any(is.finite(curve))) return(list(reason = "no curve", best = NA_integer_, margin = margin))
  best <- which.min(curve) - 1L
  out <- list(reason = "turned", best = best, margin = margin)
  if (best <= end - margin) return(out)
  head <- seq_len(max(0L, end - margin + 1L))
  if (!is.null(se) && length(head) && is.finite(se[[best + 1L]]) &&
      min(curve[head], na.rm = TRUE) - curve[[best + 1L]] <= flat_fraction * se[[best + 1L]]) {
    out$reason <- "flat"
    return(out)
  }
  if (end >= top) {
    out$reason <- "top"
    return(out)
  }
  out$reason <- "further"
  out$next_ncomp <- as.integer(min(2L * end, top))
  out
}

# The error curve a fit's search reads, 0..ncomp components: under the
# whole model the pooled RMSECV in the prepared units (the curve of the
# "min" rule) with its standard errors as the one-sigma rule takes them;
# under the per-component schemes the product of PRESS / RSS before over
# the components so far (1 - the cumulative Q2), without standard errors.
search_curve <- function(fit) {
  if (identical(fit$cv_prep, "model") && !is.null(fit$cvpred)) {
    resid <- sweep(cv_residuals(fit), 2L, fit$scale$Y, "/")
    m <- sum(!is.na(resid[, , 1L]))
    se <- apply(resid, 3L, function(e) stats::sd(c(e), na.rm = TRUE)) / sqrt(m)
    return(list(curve = pooled_rmse(resid), se = se))
  }
  ratio <- colSums(fit$PRESS) / colSums(fit$RSS)[seq_len(fit$ncomp)]
  list(curve = cumprod(c(1, ratio)), se = NULL)
}

# The fit of prepared data `d` when ncomp is not given: looks from `first`
# components, doubling, up to `top`, until search_step() says stop.  The
# last look is the fit; its warnings are the call's (those of the looks
# before it would speak of components the fit does not have), and a rule
# that draws random numbers draws them as one fit of that size would.
search_ncomp <- function(d, first, top) {
  if (!d$validated) return(fit_prepared(d, first, chosen = TRUE))
  draws <- selection_rule_of(d$select)$draws
  seed <- if (draws) get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  look <- first
  looks <- integer(0)
  repeat {
    if (!is.null(seed)) assign(".Random.seed", seed, envir = globalenv())
    warned <- list()
    fit <- withCallingHandlers(fit_prepared(d, look, chosen = TRUE), warning = function(w) {
      warned[[length(warned) + 1L]] <<- w
      invokeRestart("muffleWarning")
    })
    looks <- c(looks, fit$ncomp)
    step <- if (fit$ncomp < look) list(reason = "rank") else if (!is.null(fit$exhausted_after))
      list(reason = "exhausted") else {
        cv <- search_curve(fit)
        search_step(cv$curve, cv$se, top)
      }
    if (!identical(step$reason, "further")) break
    look <- step$next_ncomp
  }
  for (w in warned) warning(w)
  fit$search <- list(looks = looks, reason = step$reason, best = step$best,
                     margin = step$margin, top = top)
  fit
}

# The line print and summary give about the search: how far it looked and
# why it stopped there.
search_line <- function(search, cv_prep) {
  if (is.null(search)) return(NULL)
  looks <- search$looks
  last <- looks[[length(looks)]]
  how <- if (length(looks) == 1L) sprintf("fitted %d components", last)
    else sprintf("looked at %s components", paste(looks, collapse = ", then "))
  curve <- if (identical(cv_prep, "model")) "the lowest RMSECV" else "the lowest cross-validated error"
  lowest <- if (!is.na(search$best %||% NA))
    sprintf("%s is at %s, %d before the last", curve, count_components(search$best), last - search$best)
  why <- switch(search$reason,
    turned = sprintf("the error curve has turned (%s)", lowest),
    flat = sprintf("the error curve is flat (%s, but less than %s of a standard error below the lowest %d or more before the last)",
                   lowest, format(flat_fraction), search$margin),
    top = sprintf("that is the most these data allow (min(n - 1, p), within the rows of every left-out fit: %d)",
                  search$top),
    rank = sprintf("that is the rank of X (%d)", last),
    exhausted = "Y is explained exactly before the last",
    "there is no error curve to read")
  sprintf("ncomp not given: %s; stopped there: %s.", how, why)
}
