# Classification by PLS (PLS-DA): a factor response is fitted as one
# indicator column per level, and a row is assigned the level whose
# indicator it predicts highest.

# NULL when y is not a factor (nor a one-column data frame holding one);
# else the indicator matrix Y (1 in the column of the row's level, 0
# elsewhere, columns named by the levels) and the factor itself.
class_response <- function(y, arg) {
  rows <- NULL
  if (is.data.frame(y) && ncol(y) == 1L && is.factor(y[[1L]])) {
    rows <- given_row_names(y)
    y <- y[[1L]]
  }
  if (!is.factor(y)) return(NULL)
  rows <- rows %||% names(y)
  missing_at <- which(is.na(y))
  if (length(missing_at) > 0)
    stop(sprintf("%s is a factor with %d missing value%s, the first at row %d", arg,
                 length(missing_at), if (length(missing_at) == 1) "" else "s", missing_at[1]),
         call. = FALSE)
  lev <- levels(y)
  if (length(lev) < 2)
    stop(sprintf("%s is a factor with %s: classification needs two classes or more", arg,
                 if (length(lev) == 0) "no levels" else sprintf("one level ('%s')", lev)),
         call. = FALSE)
  counts <- tabulate(as.integer(y), nbins = length(lev))
  empty <- which(counts == 0)
  if (length(empty) > 0)
    stop(sprintf(paste0("%s level '%s' has no rows: every class needs observations ",
                        "(droplevels() removes the levels no row has)"), arg, lev[empty[1]]),
         call. = FALSE)
  Y <- outer(as.integer(y), seq_along(lev), "==")
  storage.mode(Y) <- "double"
  dimnames(Y) <- list(rows, lev)
  list(Y = Y, classes = y)
}

# The observed classes go with the fit, named by its rows.
with_classes <- function(fit, classes) {
  if (is.null(classes)) return(fit)
  y <- classes$classes
  names(y) <- rownames(fit$T)
  fit$classes <- y
  fit
}

# Classes by their level numbers, a factor of the kind the response was:
# ordered when it was, so that predictions compare with it (R compares an
# ordered factor with an unordered one by no method).  The order of an
# ordered response's levels plays no part in the fit: each level is a class
# with an indicator column of its own.
as_classes <- function(index, classes) {
  lev <- levels(classes)
  factor(lev[index], levels = lev, ordered = is.ordered(classes))
}

# The level of the largest predicted indicator (the first on a tie), as a
# factor with the training levels.
predicted_class <- function(indicators, fit) {
  out <- as_classes(max.col(indicators, ties.method = "first"), fit$classes)
  names(out) <- rownames(indicators)
  out
}

# Observed (rows) by predicted (columns) training classes.
confusion_table <- function(fit, ncomp = fit$ncomp) {
  table(observed = unname(fit$classes),
        predicted = unname(predicted_class(fitted_values(fit, ncomp), fit)))
}

# A classifier's cross-validated classes with 1..ncomp components (a data
# frame of factors, one column per number of components), and the error
# rate and balanced error rate (the mean over the classes of the share of
# each class's rows misclassified) with 0..ncomp.  `pred` holds the
# cross-validated indicators with 0..ncomp components.
c_v_classes <- function(fit, pred, classes) {
  k <- dim(pred)[3]
  cls <- lapply(seq_len(k), function(a)
    as_classes(max.col(pred[, , a], ties.method = "first"), classes))
  rates <- vapply(cls, function(p) {
    wrong <- p != classes
    c(mean(wrong), mean(tapply(wrong, classes, mean)))
  }, numeric(2))
  dimnames(rates) <- list(c("error rate", "balanced error rate"), paste(seq_len(k) - 1L, "comps"))
  cv <- as.data.frame(cls[-1L], col.names = paste(seq_len(k - 1L), "comps"), optional = TRUE)
  rownames(cv) <- rownames(fit$T)
  fit$cv_classes <- cv
  fit$cv_error <- rates
  fit
}

# What print() and summary() add for a classifier: the classes, how the
# training rows are classified and, when cross-validated by whole models,
# how the left-out rows are, with the working number of components; NULL
# for numeric responses.
class_summary <- function(fit) {
  if (is.null(fit$classes)) return(NULL)
  k <- working_ncomp(fit)
  cv <- if (!is.null(fit$cv_classes) && k > 0)
    table(observed = unname(fit$classes), predicted = fit$cv_classes[[k]])
  list(levels = levels(fit$classes), ncomp = k, confusion = confusion_table(fit, k),
       cv_confusion = cv, cv_error = fit$cv_error)
}

print_classes <- function(classes) {
  if (is.null(classes)) return(invisible())
  lev <- classes$levels
  cat(sprintf("\nClassifies into %d classes (%s): one indicator response per class,\n",
              length(lev), paste(lev, collapse = ", ")))
  cat("a row goes to the class whose indicator it predicts highest.\n")
  tab <- classes$confusion
  right <- sum(diag(tab))
  cat(sprintf("Training classes with %d component%s (rows observed, columns predicted): %d of %d right (%.1f%%)\n",
              classes$ncomp, if (classes$ncomp == 1) "" else "s", right, sum(tab),
              100 * right / sum(tab)))
  print(tab)
  if (!is.null(classes$cv_error)) {
    cat("\nCross-validated error rates by number of components:\n")
    print(round(classes$cv_error, 3))
  }
  cv <- classes$cv_confusion
  if (!is.null(cv)) {
    right <- sum(diag(cv))
    cat(sprintf("Cross-validated classes with %d component%s: %d of %d right (%.1f%%)\n",
                classes$ncomp, if (classes$ncomp == 1) "" else "s", right, sum(cv),
                100 * right / sum(cv)))
    print(cv)
  }
  invisible()
}
