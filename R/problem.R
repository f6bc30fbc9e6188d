# What a fit's cross-validation fits, as one object: the prepared X and Y,
# the segments as the compiled code takes them (encode_segments()), how
# each left-out fit prepares its remaining rows (`prep`: centred on them,
# scaled by the segments' factors `xfac`, p x nseg) and whether cells are
# missing.  fit_pls2() builds it once; the schemes, the executors, the
# workers of a cluster or future and the per-component loops pass it
# whole, and only compiled.R takes it apart for the compiled code, so
# that a new way to prepare the left-out fits is a field of `prep` here,
# its rule in preparation.R, its argument in fit.R and its unpacking in
# compiled.R.
fit_problem <- function(X, Y, seg, prep = no_preparation(), holes = FALSE) {
  stopifnot(is.matrix(X), is.matrix(Y), nrow(X) == nrow(Y), is.list(seg), is.list(prep),
            is.logical(holes), length(holes) == 1)
  list(X = X, Y = Y, seg = seg, prep = prep, holes = holes)
}

# The left-out fits' own preparation: centred on their remaining rows or
# not, scaled there by the factors `xfac` (p x nseg, NULL unless scaled)
# or not.
left_out_preparation <- function(center = FALSE, scaled = FALSE, xfac = NULL) {
  stopifnot(is.logical(center), is.logical(scaled), !scaled || is.matrix(xfac))
  list(center = center, scaled = scaled, xfac = if (scaled) xfac)
}

no_preparation <- function() left_out_preparation()

# The same problem on other data of the same shape: X and Y deflated by
# the components fitted so far, or a worker's copy of them.
problem_on <- function(pr, X, Y) {
  pr$X <- X
  pr$Y <- Y
  pr
}

# A problem without its data, for what travels once per fit to a
# cluster's workers: X and Y go with each worker's first range, and are
# put back by problem_on() there.
problem_frame <- function(pr) {
  pr$X <- NULL
  pr$Y <- NULL
  pr
}
