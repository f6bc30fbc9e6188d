# Printing the outlier diagnostics: the limits and how many rows pass them,
# how a row is flagged, any note on why a limit is missing or parametric,
# then the table: all of it when short, else the flagged rows and the first
# rows, as a tibble prints, with the count of the rest.

print.quorvex_diagnostics <- function(x, n = 10L, ...) {
  if (!is.numeric(n) || length(n) != 1 || is.na(n) || n < 0)
    stop(sprintf("n must be a single number of rows, 0 or more (Inf for all); got %s",
                 format_value(n)), call. = FALSE)
  level <- attr(x, "level")
  # Without the limits (a table built by hand with this class): the table
  # alone.
  if (!is.null(level)) {
    ncomp <- attr(x, "ncomp")
    limit <- function(name) {
      v <- attr(x, name)
      if (is.null(v) || is.na(v)) "none" else format(v, digits = 4)
    }
    flagged <- sum(x$outlier, na.rm = TRUE)
    kind <- attr(x, "limits")
    cat(sprintf("Outlier diagnostics of %d rows, %d component%s, %s limits at level %g\n",
                nrow(x), ncomp, if (ncomp == 1) "" else "s",
                switch(kind, conformal = "distribution-free",
                       fitted = "fitted (scaled F of the left-out values)", "parametric"),
                level))
    cat(sprintf("T2 limit %s, SPE limit %s, DModX limit %s%s; %d row%s flagged\n",
                limit("T2.limit"), limit("SPE.limit"), limit("DModX.limit"),
                if (kind %in% c("conformal", "fitted"))
                  sprintf(", joint limit %s", limit("outlier.limit")) else "",
                flagged, if (flagged == 1) "" else "s"))
    cat(strwrap(flag_rule_words(x), exdent = 2), sep = "\n")
    for (note in attr(x, "note")) cat(strwrap(paste("Note:", note), exdent = 2), sep = "\n")
    cat("\n")
  }
  table <- as.data.frame(unclass_frame(x))
  rows <- nrow(table)
  if (rows <= n + 5L) {
    print(table, ...)
    return(invisible(x))
  }
  at <- which(table$outlier %in% TRUE)
  if (length(at)) {
    cat(sprintf("Flagged rows (%d)%s:\n", length(at),
                if (length(at) > n) sprintf(", the first %d", n) else ""))
    print(table[utils::head(at, n), , drop = FALSE], ...)
    cat("\n")
  }
  cat(sprintf("The first %d rows:\n", n))
  print(utils::head(table, n), ...)
  cat(sprintf("... and %d more rows: print(x, n = Inf) shows them all, as.data.frame(x) gives the table\n",
              rows - n))
  invisible(x)
}

# How the rows are flagged, in words.
flag_rule_words <- function(x) {
  if (identical(attr(x, "limits"), "conformal") && !is.null(attr(x, "outlier.limit")) &&
      !is.na(attr(x, "outlier.limit")))
    sprintf(paste0("A row is flagged when max(T2 / T2 limit, SPE / SPE limit) is over the joint limit %s ",
                   "(the solid corner of plot(fit, \"outliers\")); a row past one limit alone is not ",
                   "flagged: each limit holds at level %g on its own, the joint one for the two together."),
            format(attr(x, "outlier.limit"), digits = 4), attr(x, "level"))
  else "A row is flagged when it is beyond the T2 or the SPE limit (each at level; the two together flag up to twice 1 - level)."
}

# The table as a plain data frame, without the diagnostics' attributes.
unclass_frame <- function(x) {
  keep <- c("names", "row.names", "class")
  attributes(x) <- attributes(x)[intersect(names(attributes(x)), keep)]
  class(x) <- "data.frame"
  x
}
