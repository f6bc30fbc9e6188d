# Printing the outlier diagnostics: the limits and how many rows pass them,
# any note on why a limit is missing or parametric, then the table.

print.quorvex_diagnostics <- function(x, ...) {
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
    for (note in attr(x, "note")) cat(strwrap(paste("Note:", note), exdent = 2), sep = "\n")
    cat("\n")
  }
  print(as.data.frame(unclass_frame(x)), ...)
  invisible(x)
}

# The table as a plain data frame, without the diagnostics' attributes.
unclass_frame <- function(x) {
  keep <- c("names", "row.names", "class")
  attributes(x) <- attributes(x)[intersect(names(attributes(x)), keep)]
  class(x) <- "data.frame"
  x
}
