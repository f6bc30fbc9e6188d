# Permutation test of a fit: refit the model to the rows of Y in random
# order, X unchanged, and see how often chance alone fits or predicts as
# well as the real pairing does.

permutation_test <- function(fit, ...) UseMethod("permutation_test")

permutation_test.default <- function(fit, ...) check_is_fit(fit, "fit")

permutation_test.quorvex <- function(fit, times = 100, ncomp = max(1L, working_ncomp(fit)),
                                     threads = default_threads(), cluster = NULL, ...) {
  check_no_extra(list(...), "permutation_test")
  if (identical(fit$validation, "none"))
    stop("permutation_test needs a cross-validated fit (its Q2); this one has validation = \"none\": fit it with validation = \"LOO\" or \"CV\"",
         call. = FALSE)
  refuse_missing_cells(fit, "permutation_test")
  times <- check_times(times)
  ncomp <- check_fit_ncomp(ncomp, fit, least = 1L)
  threads <- check_threads(threads)
  data <- fit_data(fit)
  n <- nrow(data$Y)
  check_permutable(data$Y)
  # Every permutation is drawn here, before any fit runs: the result depends
  # on the seed alone, not on the threads the fits run on.
  perms <- vapply(seq_len(times), function(k) sample.int(n), integer(n))

  observed <- cumulative_fit(fit, ncomp)
  settings <- refit_settings(fit)
  prep <- fit$preparation
  values <- matrix(NA_real_, times, 2L, dimnames = list(NULL, names(observed)))
  warned <- character(0)
  for (k in seq_len(times)) {
    Yk <- data$Y[perms[, k], , drop = FALSE]
    rownames(Yk) <- NULL
    refit <- withCallingHandlers(
      do.call(fit_pls2, c(list(data$X, Yk, ncomp, prep[["center"]], scale_given(prep),
                               call = fit$call, threads = threads, cluster = cluster),
                          settings),
              quote = TRUE),
      warning = function(w) {
        warned <<- c(warned, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
    values[k, ] <- cumulative_fit(refit, ncomp)
  }
  if (length(warned) > 0)
    warning(sprintf("%d of the %d permuted fits warned; the first: %s", length(warned), times,
                    warned[1]), call. = FALSE)

  # The correlation of each permuted Y with the original, pooled over the
  # columns as the fit prepared them (centred; scaled if the fit scaled).
  Yc <- sweep(sweep(data$Y, 2, colMeans(data$Y), "-"), 2, fit$scale$Y, "/")
  ss <- sum(Yc * Yc)
  correlation <- apply(perms, 2L, function(o) sum(Yc * Yc[o, , drop = FALSE]) / ss)

  # A permuted value that cannot be computed counts as at least as good.
  as_good <- colSums(!(values < rep(observed, each = times)))
  lines <- vapply(names(observed), function(v) {
    stats::lm.fit(cbind(1, c(correlation, 1)), c(values[, v], observed[[v]]))$coefficients
  }, numeric(2))
  out <- list(observed = observed,
              permuted = data.frame(correlation = correlation, R2Y = values[, "R2Y"],
                                    Q2 = values[, "Q2"]),
              p.value = (1 + as_good) / (times + 1),
              intercept = lines[1L, ],
              slope = lines[2L, ],
              times = times,
              ncomp = ncomp,
              permutations = perms,
              call = match.call())
  class(out) <- "quorvex_permutation"
  out
}

# R2Y and Q2 of the first ncomp components, cumulated over the components
# and pooled over the responses: 1 - RSS after / RSS before the first, and
# 1 - the product of sum(PRESS) / sum(RSS before) over the components.
cumulative_fit <- function(fit, ncomp) {
  row <- component_table(fit)[ncomp, c("R2Y cum", "Q2 cum")]
  c(R2Y = row[[1]], Q2 = row[[2]])
}

# What a refit must repeat besides the data, ncomp, the preparation and the
# threads: how the fit was cross-validated, as named arguments of
# fit_pls2().  k-fold segments are repeated as they were drawn, so that
# every permuted fit leaves out the same rows as the fit did.
refit_settings <- function(fit) {
  validation <- fit$validation %||% "LOO"
  c(list(cv_prep = fit$cv_prep %||% "once", validation = validation),
    if (identical(validation, "CV")) list(segments = unclass(fit$segments)))
}

check_times <- function(times) {
  if (!is.numeric(times) || length(times) != 1 || !is.finite(times) || !is_whole(times) ||
      times < 1 || times > .Machine$integer.max)
    stop(sprintf("times must be a single whole number of 1 or more (the number of permutations); got %s",
                 format_value(times)), call. = FALSE)
  as.integer(round(times))
}

# A Y whose every column is constant is the same Y in every order of its
# rows (possible only for a fit that did not centre it): each refit would
# repeat the fit, and no correlation with the original could be measured.
check_permutable <- function(Y) {
  varies <- vapply(seq_len(ncol(Y)), function(j) any(Y[, j] != Y[1L, j]), NA)
  if (any(varies)) return(invisible())
  stop(sprintf(paste0("permutation_test needs a response that varies over the rows; every column of ",
                      "Y is constant (column %s is %s on all %d rows), so every permutation of ",
                      "the rows gives the same Y and there is nothing to test"),
               describe_column(Y, 1L), format(Y[1L, 1L], digits = 15), nrow(Y)),
       call. = FALSE)
}
