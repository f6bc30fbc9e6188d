# The printed permutation test: the fit's own R2Y and Q2, what the permuted
# models reached, the p-values and the intercepts of the validation plot.

print.quorvex_permutation <- function(x, digits = 3L, ...) {
  digits <- check_digits(digits)
  cat(sprintf("Permutation test: %d permutation%s of the rows of Y, %d component%s\n\n",
              x$times, if (x$times == 1) "" else "s", x$ncomp, if (x$ncomp == 1) "" else "s"))
  perm <- x$permuted[c("R2Y", "Q2")]
  tab <- cbind(observed = x$observed,
               "permuted mean" = colMeans(perm),
               "permuted max" = vapply(perm, function(v) if (all(is.na(v))) NA_real_ else max(v, na.rm = TRUE), 0),
               "p-value" = x$p.value,
               intercept = x$intercept)
  print(round(tab, digits), ...)
  cat(sprintf(paste0("\np-value: (1 + the permutations at least as good) / (%d + 1); the smallest ",
                     "possible is %s.\nIntercept: of the line through the permuted values against ",
                     "their correlation with Y, the fit at 1.\n"),
              x$times, format(1 / (x$times + 1), digits = digits)))
  invisible(x)
}
