# The first user-level entry, kept for code written against it: the same fit
# as pls2() on matrices, with ncomp required, left out one row at a time.
# Its numbers are no longer those of the data centred once: under the
# default cv_prep = "model" each left-out row's model is refitted and
# centred (and X scaled) on the remaining rows, as pls cross-validates.
pls2_loo <- function(X, Y, ncomp, center = TRUE, scale = FALSE,
                     threads = default_threads(), cv_prep = c("model", "fold", "once")) {
  fit_pls2(X, Y, ncomp, center, scale, call = match.call(), threads = threads,
           cv_prep = cv_prep)
}
