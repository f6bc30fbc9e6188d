# Argument checks shared by the fit, predict and coef.
# The compiled routine checks nothing, so everything it is given is checked
# here first: finite doubles, consistent sizes, a usable number of components.

`%||%` <- function(a, b) if (is.null(a)) b else a

# x as a numeric double matrix with column names, rows = observations.  The
# attribute "names_given" says whether the column names came from the user
# (FALSE when they were made up as <arg>1, <arg>2, ...).
as_data_matrix <- function(x, arg, missing_ok = FALSE) {
  given <- TRUE
  if (is.data.frame(x)) {
    bad <- which(!vapply(x, is.numeric, logical(1)))
    if (length(bad) > 0)
      stop(sprintf("%s column '%s' is not numeric (it is %s)%s", arg, names(x)[bad[1]],
                   class(x[[bad[1]]])[1],
                   if (arg == "X" && (is.factor(x[[bad[1]]]) || is.character(x[[bad[1]]])))
                     "; the formula interface codes a factor by its contrasts, as lm() does" else ""),
           call. = FALSE)
    x <- as.matrix(x)
    if (ncol(x) == 0) storage.mode(x) <- "double"
  } else if (is.null(dim(x))) {
    if (!is.numeric(x))
      stop(sprintf("%s must be a numeric matrix, data frame or vector, not %s", arg,
                   class(x)[1]), call. = FALSE)
    x <- matrix(x, ncol = 1L, dimnames = list(names(x), arg))
    given <- FALSE
  } else if (!is.matrix(x) || !is.numeric(x)) {
    what <- if (is.matrix(x)) paste(typeof(x), "matrix") else
      sprintf("%d-dimensional array", length(dim(x)))
    stop(sprintf("%s must be a numeric matrix, data frame or vector, not a %s", arg, what),
         call. = FALSE)
  }
  if (ncol(x) == 0) stop(sprintf("%s has no columns", arg), call. = FALSE)
  if (is.null(colnames(x))) {
    colnames(x) <- paste0(arg, seq_len(ncol(x)))
    given <- FALSE
  }
  check_unique_names(colnames(x), arg)
  # A finite sum (accumulated in long double, so no overflow on the way)
  # shows every entry finite without a logical matrix the size of x.
  bad <- if (is.finite(sum(x))) integer() else which(!is.finite(x) & !(missing_ok & is.na(x)))
  if (length(bad) > 0) {
    first <- bad[1] - 1
    if (missing_ok)
      stop(sprintf("%s has %d infinite value%s (Inf or -Inf), the first at row %d, column %s; only NA and NaN count as missing cells",
                   arg, length(bad), if (length(bad) == 1) "" else "s",
                   first %% nrow(x) + 1, describe_column(x, first %/% nrow(x) + 1)),
           call. = FALSE)
    missing_cells <- any(is.na(x[bad]))
    stop(sprintf("%s has %d missing or non-finite value%s (NA, NaN or Inf), the first at row %d, column %s%s",
                 arg, length(bad), if (length(bad) == 1) "" else "s",
                 first %% nrow(x) + 1, describe_column(x, first %/% nrow(x) + 1),
                 if (missing_cells && arg %in% c("X", "Y"))
                   paste0("; missing = \"nipals\" fits around missing cells, or leave the rows out ",
                          "(na.omit() on the data, or na.action = na.omit in the formula interface)")
                 else ""),
         call. = FALSE)
  }
  storage.mode(x) <- "double"
  attr(x, "names_given") <- given
  x
}

strip_names_flag <- function(x) {
  attr(x, "names_given") <- NULL
  x
}

# Matching by name (predict) and naming every output matrix both need the
# column names to tell the columns apart.
check_unique_names <- function(names, arg) {
  absent <- which(is.na(names))
  if (length(absent) > 0)
    stop(sprintf("%s column %d has a missing (NA) name: name every column or none",
                 arg, absent[1]), call. = FALSE)
  dup <- which(duplicated(names) | (names == ""))
  if (length(dup) == 0) return(invisible())
  j <- dup[1]
  if (names[j] == "")
    stop(sprintf("%s column %d has an empty name: name every column or none", arg, j),
         call. = FALSE)
  stop(sprintf("%s has duplicate column names: '%s' is the name of columns %s",
               arg, names[j], paste(which(names == names[j]), collapse = " and ")),
       call. = FALSE)
}

describe_column <- function(x, j) sprintf("%d ('%s')", j, colnames(x)[j])

# A count given as a double may carry rounding (sqrt(2)^2 is 2 + 4e-16): it
# counts as whole within the square root of the machine epsilon.
is_whole <- function(x) abs(x - round(x)) < sqrt(.Machine$double.eps)

# The most components the data allow before the X rank is known: every
# leave-one-out fit has n - 1 rows, and X has p columns.
check_ncomp <- function(ncomp, n, p) {
  top <- min(n - 1L, p)
  limits <- sprintf("between 1 and %d = min(n - 1, p), with n = %d rows and p = %d predictors",
                    top, n, p)
  if (!is.numeric(ncomp) || length(ncomp) != 1 || !is.finite(ncomp) || !is_whole(ncomp))
    stop(sprintf("ncomp must be a single whole number %s; got %s", limits,
                 format_value(ncomp)), call. = FALSE)
  # In range before the conversion: a count past the integers would turn NA.
  if (ncomp < 1 || ncomp > top)
    stop(sprintf("ncomp must be %s; got %s", limits, format_value(ncomp)), call. = FALSE)
  as.integer(round(ncomp))
}

# Every left-out fit has the rows its segment leaves, n - s for the largest
# segment of s rows, and one dimension fewer when it centres them again
# (cv_prep "model" and "fold"): past that its deflated X is rounding, each
# further left-out fit runs to the pass limit and its Q2 is noise.  ncomp
# comes down to what every left-out fit can hold, as pls's cross-validation
# reduces it, and says so.  (check_ncomp() has kept it within p and n - 1.)
segment_ncomp <- function(ncomp, segs, recentred) {
  n <- sum(lengths(segs))
  s <- max(lengths(segs))
  top <- n - s - recentred
  if (ncomp <= top) return(ncomp)
  which <- if (s == 1L) "each leave-one-out fit has" else
    sprintf("the largest segment of the cross-validation (%d rows) leaves its fit", s)
  message(sprintf("ncomp reduced from %d to %d: %s %d of the %d rows%s, room for %d component%s",
                  ncomp, top, which, n - s, n, if (recentred) ", centred again on them" else "",
                  top, if (top == 1L) "" else "s"))
  top
}

# How the columns were prepared, for messages about the prepared data.
preparation_words <- function(center, scale) {
  if (center && scale) " after centring and scaling" else if (center)
    " after centring" else if (scale) " after scaling" else ""
}

# Past the rank of the prepared X the deflated X is zero up to rounding, and a
# further component would be fitted to that rounding noise.
#
# `fit`, the fit on all rows when there is one, often settles it without
# qr(): its scores are X W (P'W)^-1, so the ncomp-th singular value of X is
# at least that of the scores (the smallest score norm, the scores being
# orthogonal) over the largest of W (P'W)^-1.  qr() finds a rank below ncomp
# only when the ncomp-th singular value is under 1e-7 sqrt(p) ||X||_F (its
# tolerance on every column's norm), so a bound ten times that proves
# the rank is at least ncomp.
check_ncomp_rank <- function(ncomp, prepared, center, scale, fit = NULL,
                             ssx = sum(prepared * prepared)) {
  if (!is.null(fit) && rank_reached(fit, ncomp, prepared, ssx)) return(invisible(ncomp))
  rank <- matrix_rank(prepared)
  if (ncomp > rank) {
    how <- preparation_words(center, scale)
    stop(sprintf(paste0("ncomp must be between 1 and %d, the rank of X%s (%d of its %d columns ",
                        "are linearly independent, so X is used up after %d component%s); got %d"),
                 rank, how, rank, ncol(prepared), rank, if (rank == 1) "" else "s", ncomp),
         call. = FALSE)
  }
  invisible(rank)
}

# TRUE when the scores and weights of `fit` (as native_fit() returns them)
# prove that X has at least ncomp linearly independent columns as qr() sees
# them; FALSE when they cannot tell.
rank_reached <- function(fit, ncomp, X, ssx = sum(X * X)) {
  n <- nrow(X)
  p <- ncol(X)
  if (ncomp > min(n, p) || any(fit$start < 0L)) return(FALSE)
  scores <- matrix(fit$T, n, ncomp)
  W <- matrix(fit$W, p, ncomp)
  PW <- crossprod(matrix(fit$P, p, ncomp), W)
  if (!all(is.finite(scores)) || !all(is.finite(W)) || !all(is.finite(PW))) return(FALSE)
  Wstar <- tryCatch(W %*% solve(PW), error = function(e) NULL)
  if (is.null(Wstar) || !all(is.finite(Wstar))) return(FALSE)
  least <- sqrt(min(colSums(scores * scores)))
  widest <- sqrt(max(eigen(crossprod(Wstar), symmetric = TRUE, only.values = TRUE)$values))
  size <- sqrt(ssx)
  is.finite(least / widest) && least / widest > 1e-6 * sqrt(p) * size
}

# The rank qr() finds, from the transposed matrix when it is wide: a rank
# has the same value either way, and the pivoting then runs over the n rows
# instead of the p columns, a cost of n^2 p instead of p^2 n.
matrix_rank <- function(x) {
  if (ncol(x) > nrow(x)) qr(t(x))$rank else qr(x)$rank
}

# ncomp of an existing fit, for its methods: a whole number from `least`
# (0: the mean model, where a method has one) to the components fitted.
check_fit_ncomp <- function(ncomp, fit, least = 0L) {
  top <- fit$ncomp
  if (!is.numeric(ncomp) || length(ncomp) != 1 || !is.finite(ncomp) ||
      !is_whole(ncomp) || round(ncomp) < least || round(ncomp) > top) {
    why <- if (least == 1L && isTRUE(ncomp == 0))
      " (0 components, the mean model, has no scores or weights)" else ""
    stop(sprintf("ncomp must be a whole number between %d and %d, the number of components of the fit; got %s%s",
                 least, top, format_value(ncomp), why), call. = FALSE)
  }
  as.integer(round(ncomp))
}

# The number of components the methods use when not told: the one the
# cross-validation selected (all of them without cross-validation).
working_ncomp <- function(fit) fit$selected %||% fit$ncomp

check_is_fit <- function(x, arg) {
  if (!inherits(x, "quorvex"))
    stop(sprintf("%s must be a fit from pls2(), not %s", arg, class(x)[1]), call. = FALSE)
  invisible(x)
}

# Threads for the leave-one-out fits: a whole number from 1 up; the results
# are the same bits whatever it is.
check_threads <- function(threads) {
  if (!is.numeric(threads) || length(threads) != 1 || !is.finite(threads) ||
      !is_whole(threads) || threads < 1 || threads > .Machine$integer.max)
    stop(sprintf("threads must be a single whole number of 1 or more; got %s",
                 format_value(threads)), call. = FALSE)
  as.integer(round(threads))
}

# What scale = asks for: "none", "X" (X alone, as pls's scale = TRUE),
# "Y", "both", or "pareto" (X alone, each column divided by the square
# root of its standard deviation: the usual scaling for OPLS of spectra and
# metabolite profiles, between none and unit variance).  TRUE stays
# "both", what it has always meant here.
scale_choices <- c("none", "X", "Y", "both")

check_scale <- function(scale) {
  if (is.logical(scale) && length(scale) == 1 && !is.na(scale))
    return(if (scale) "both" else "none")
  if (!is.character(scale) || length(scale) != 1 || is.na(scale) ||
      !(scale %in% c(scale_choices, "pareto")))
    stop(sprintf(paste0("scale must be TRUE (the same as \"both\"), FALSE (\"none\"), \"X\" ",
                        "(X alone, as pls's scale = TRUE), \"Y\", \"both\" or \"pareto\" ",
                        "(X by the square root of its standard deviations); got %s"),
                 format_value(scale)), call. = FALSE)
  scale
}

# The scale = value a fit's preparation stands for, for its refits.
scale_given <- function(preparation) {
  if (isTRUE(attr(preparation, "pareto"))) return("pareto")
  scale_choices[[1L + preparation[["scaleX"]] + 2L * preparation[["scaleY"]]]]
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1 || is.na(x))
    stop(sprintf("%s must be TRUE or FALSE; got %s", arg, format_value(x)), call. = FALSE)
  x
}

# Arguments the fit does not take end up in `...`; naming them beats
# ignoring a misspelt one.
check_no_extra <- function(extra, fun) {
  if (length(extra) == 0) return(invisible())
  nm <- names(extra) %||% rep("", length(extra))
  shown <- ifelse(nm == "", sprintf("an extra unnamed argument (value %s)",
                                    vapply(extra, format_value, "")),
                  sprintf("'%s'", nm))
  stop(sprintf("%s does not take %s", fun, paste(shown, collapse = ", ")), call. = FALSE)
}

format_value <- function(x) {
  if (is.null(x)) return("NULL")
  if (length(x) != 1) return(sprintf("a %s vector of length %d", class(x)[1], length(x)))
  if (is.character(x)) return(sprintf("\"%s\"", x))
  if (!is.atomic(x)) return(sprintf("a %s", class(x)[1]))
  format(x, digits = 15)
}

# An option holding a size in megabytes: a single number, 0 or more (Inf
# for no bound).  Checked where it is read, since options() takes anything
# and a bad value would otherwise fail in a comparison far from its cause.
megabytes_option <- function(name, default) {
  value <- getOption(name, default)
  if (!is.numeric(value) || length(value) != 1 || is.na(value) || value < 0)
    stop(sprintf("option %s must be a single number of megabytes, 0 or more (default %s); got %s: set it with options(%s = 64) or remove it with options(%s = NULL)",
                 name, format(default), format_value(value), name, name), call. = FALSE)
  as.double(value)
}

# One of the allowed strings (the first when the argument is the default
# vector of all of them).
check_choice <- function(x, arg, choices) {
  if (identical(x, choices)) return(choices[1])
  if (!is.character(x) || length(x) != 1 || is.na(x) || !(x %in% choices))
    stop(sprintf("%s must be one of %s; got %s", arg,
                 paste0("\"", choices, "\"", collapse = ", "), format_value(x)), call. = FALSE)
  x
}
