# What a fit's cross-validation fits, built from its pieces as fit_pls2()
# builds it: the prepared data, the encoded segments, the left-out fits'
# own preparation and whether cells are missing.
test_problem <- function(X, Y, seg, center = FALSE, scaled = FALSE, xfac = NULL, holes = FALSE) {
  quorvex:::fit_problem(X, Y, seg, quorvex:::left_out_preparation(center, scaled, xfac),
                        holes = holes)
}

# `got`'s rows and segments first..last into `into` (NULL: a first piece):
# the whole models of several calls over ranges of segments put together.
merge_models <- function(into, got, seg, first, last) {
  if (is.null(into)) return(got)
  rows <- quorvex:::segment_rows(seg, first, last)
  into$pred[rows, , ] <- got$pred[rows, , , drop = FALSE]
  into$xres[rows, ] <- got$xres[rows, , drop = FALSE]
  into$passes[first:last, ] <- got$passes[first:last, , drop = FALSE]
  into$status[first:last, ] <- got$status[first:last, , drop = FALSE]
  into$tcv[rows, ] <- got$tcv[rows, , drop = FALSE]
  into$tss[first:last, ] <- got$tss[first:last, , drop = FALSE]
  if (!is.null(got$wseg)) {
    for (name in c("wseg", "pseg", "cseg"))
      into[[name]][, , first:last] <- got[[name]][, , first:last, drop = FALSE]
    into$xcen[, first:last] <- got$xcen[, first:last, drop = FALSE]
    into$ycen[, first:last] <- got$ycen[, first:last, drop = FALSE]
  }
  into
}
