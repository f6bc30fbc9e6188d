# What a fit's cross-validation fits, built from its pieces as fit_pls2()
# builds it: the prepared data, the encoded segments, the left-out fits'
# own preparation and whether cells are missing.
test_problem <- function(X, Y, seg, center = FALSE, scaled = FALSE, xfac = NULL, holes = FALSE) {
  quorvex:::fit_problem(X, Y, seg, quorvex:::left_out_preparation(center, scaled, xfac),
                        holes = holes)
}
