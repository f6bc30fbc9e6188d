# Variable importance in projection: predictor j weighs its squared weights
# w_jh^2 by the part of Y each component explains, t_h't_h c_h'c_h, scaled
# so that the squares of the p scores average 1.
vip <- function(object, ...) UseMethod("vip")

vip.default <- function(object, ...) check_is_fit(object, "object")

vip.quorvex <- function(object, ncomp = max(1L, working_ncomp(object)), ...) {
  check_no_extra(list(...), "vip")
  ncomp <- check_fit_ncomp(ncomp, object, least = 1L)
  h <- seq_len(ncomp)
  explained <- colSums(object$T[, h, drop = FALSE]^2) * colSums(object$C[, h, drop = FALSE]^2)
  W2 <- object$W[, h, drop = FALSE]^2
  sqrt(nrow(W2) * drop(W2 %*% explained) / sum(explained))
}
