# Per-component summaries of a fit, computed in R from what boucle returns.

# A component's Q2 is marked when it is at least 1 - 0.95^2: its left-out
# error is at most 0.95^2 of the residual sum of squares before it.  Only
# under the per-component schemes, where both are taken on the same
# deflated residual, does that mean it cuts the root error by 5%.
q2_limit <- 1 - 0.95^2

# Components (rows) by R2X, R2Y, Q2 per response, overall and cumulative Q2
# (the Q2 columns absent without cross-validation).  Under the whole-model
# scheme the cumulative Q2 is 1 - PRESS of the first h components / the sum
# of squares before the first (pls's R2(fit, "CV")); under the
# per-component schemes it is 1 - the product of PRESS / RSS before.
component_table <- function(fit) {
  h <- seq_len(fit$ncomp)
  comps <- colnames(fit$W)
  # ||X - t p'||^2 = ||X||^2 - (t't)(p'p) because p = X't / t't.
  r2x <- colSums(fit$T^2) * colSums(fit$P^2) / fit$SSX
  rss <- colSums(fit$RSS)
  r2y <- (rss[h] - rss[h + 1L]) / rss[1L]
  tab <- cbind("R2X" = r2x, "R2X cum" = cumsum(r2x),
               "R2Y" = r2y, "R2Y cum" = 1 - rss[h + 1L] / rss[1L])
  if (!is.null(fit$Q2)) {
    ratio <- colSums(fit$PRESS) / rss[h]
    per <- t(fit$Q2)
    colnames(per) <- paste("Q2", colnames(per))
    cum <- if (!is.null(fit$Q2cum)) fit$Q2cum["Total", ] else 1 - cumprod(ratio)
    tab <- cbind(tab, per, "Q2 total" = q2(colSums(fit$PRESS), rss[h]), "Q2 cum" = cum)
  }
  rownames(tab) <- comps
  tab
}

# TRUE where a component's Q2 in that column reaches the limit, each
# component on its own: the marks show the per-component Q2, the rules pick
# the number the methods use (selection_lines() says when they differ).
marked_q2 <- function(q2) {
  passed <- q2 >= q2_limit
  passed[is.na(passed)] <- FALSE
  passed
}

summary.quorvex <- function(object, ...) {
  check_no_extra(list(...), "summary")
  tab <- component_table(object)
  q2cols <- grep("^Q2 ", colnames(tab))
  signif <- marked_q2(tab[, setdiff(colnames(tab)[q2cols], "Q2 cum"), drop = FALSE])
  out <- list(components = tab,
              significant = signif,
              limit = q2_limit,
              selected = working_ncomp(object),
              select = object$rule,
              selection = object$selection,
              suggested = working_ncomp(object),
              facts = selection_facts(object),
              RMSECV = object$RMSECV,
              ncomp = object$ncomp,
              dims = c(n = nrow(object$T), p = nrow(object$W), q = nrow(object$C)),
              preparation = object$preparation,
              cv_prep = object$cv_prep %||% "once",
              unconverged = unconverged_counts(object),
              validation = validation_text(object),
              scheme = scheme_tag(object),
              na.action = object$na.action,
              classes = class_summary(object),
              call = object$call)
  class(out) <- "summary.quorvex"
  out
}

print.summary.quorvex <- function(x, digits = 3L, ...) {
  digits <- check_digits(digits)
  cat(fit_header(x$dims, x$ncomp, x$preparation), "\n", sep = "")
  if (!is.null(x$validation)) cat("Validation: ", x$validation, "\n", sep = "")
  print_omitted(x$na.action)
  cat(selection_lines(x$facts %||% list(k = x$selected, select = x$select,
                                         selection = x$selection, ncomp = x$ncomp)),
      sep = "\n")
  print_rmsecv(x$RMSECV, x$scheme, digits)
  cat("\n")
  tab <- x$components
  shown <- matrix(formatC(tab, digits = digits, format = "f"), nrow(tab),
                  dimnames = dimnames(tab))
  # A late component of spectra explains a share of X far below the last
  # digit shown: it keeps its own significant digits rather than 0.000.
  tiny <- is.finite(tab) & tab != 0 & abs(tab) < 0.5 * 10^-digits
  shown[tiny] <- formatC(tab[tiny], digits = max(1L, digits), format = "fg")
  q2cols <- colnames(x$significant)
  if (length(q2cols))
    shown[, q2cols] <- paste0(shown[, q2cols], ifelse(x$significant, "*", " "))
  if (!is.null(x$scheme)) {
    at <- grep("^Q2 ", colnames(shown))
    colnames(shown)[at] <- paste0(colnames(shown)[at], " [", x$scheme, "]")
  }
  print(noquote(shown), right = TRUE, ...)
  cat("\nR2X, R2Y: share of the variation of X and Y (", preparation_phrase(x$preparation),
      ") explained by\neach component and cumulated.\n", sep = "")
  if (!is.null(x$scheme)) {
    cat(sprintf("Q2 [%s] per response and Q2 total (sums over the responses) = 1 - PRESS(h) / RSS(h - 1):\n",
                x$scheme),
        q2_meaning(x$cv_prep), "\n",
        sprintf("Q2 cum = %s; PRESS cross-validated by %s.\n",
                if (identical(x$cv_prep, "model"))
                  "1 - PRESS(h) / the sum of squares before the first component"
                else "1 - the product of PRESS / RSS before over the components so far",
                x$validation),
        sprintf("* Q2 >= %.4f = 1 - 0.95^2 for this component (each component on its own).\n",
                x$limit),
        sep = "")
    cat(preparation_text(x$cv_prep, x$preparation), "\n", sep = "")
    cat(unconverged_text(x$unconverged), "\n", sep = "")
  }
  print_classes(x$classes)
  invisible(x)
}

# print(..., digits = d): a whole number from 0 to 22, as format() takes it;
# checked before anything is printed.
check_digits <- function(digits) {
  if (!is.numeric(digits) || length(digits) != 1 || !is.finite(digits) || !is_whole(digits) ||
      digits < 0 || digits > 22)
    stop(sprintf("digits must be a single whole number from 0 to 22; got %s",
                 format_value(digits)), call. = FALSE)
  as.integer(round(digits))
}

# A short tag for the Q2 columns: how the rows were left out and, for the
# per-component schemes, how the left-out fits were made.
scheme_tag <- function(fit) {
  if (is.null(fit$Q2)) return(NULL)
  how <- if (identical(fit$validation, "CV")) sprintf("%d-fold", length(fit$segments)) else "LOO"
  prep <- fit$cv_prep %||% "once"
  if (prep == "model") how else paste0(how, ", per component (", prep, ")")
}

# What print and summary say about the selection, gathered from the fit.
selection_facts <- function(fit) {
  k <- working_ncomp(fit)
  out <- list(k = k, select = fit$rule, selection = fit$selection, ncomp = fit$ncomp,
              cv_prep = fit$cv_prep %||% "once", search = fit$search)
  if (is.null(fit$rule)) return(out)
  harmful <- harmful_components(fit)
  out$at_largest <- selected_at_largest(fit)
  out$more <- more_ncomp(fit)
  out$q2_stop <- q2_rule_stop(fit$Q2total, harmful)
  out$marked <- which(marked_q2(fit$Q2total))
  out
}

# The selection in lines: the number the methods use and the rule, the
# other rules' picks, a selection at the largest number fitted, and where
# the components whose Q2 total reaches 0.0975 are not those selected.
selection_lines <- function(f) {
  if (is.null(f$select))
    return(sprintf("No cross-validation (validation = \"none\"): the methods use all %d components unless given ncomp =",
                   f$ncomp))
  k <- f$k
  stop_at <- if (!is.na(f$q2_stop %||% NA))
    sprintf("stopped at component %d, which makes the cross-validation worse, though a later one reaches 0.0975",
            f$q2_stop)
  lines <- sprintf("Selected number of components: %d (%s%s); the methods use it unless given ncomp =",
                   k, rule_description(f$select),
                   if (selection_rule_of(f$select)$stops && !is.null(stop_at)) paste(";", stop_at) else "")
  others <- f$selection[!is.na(f$selection) & names(f$selection) != f$select]
  if (length(others)) {
    picks <- paste(names(others), others, sep = " ")
    at_q2 <- vapply(names(others), function(r) selection_rule_of(r)$stops, logical(1))
    if (!is.null(stop_at)) picks[at_q2] <- sprintf("%s (%s)", picks[at_q2], stop_at)
    lines <- c(lines, sprintf("Other rules pick: %s", paste(picks, collapse = ", ")))
  }
  if (isTRUE(f$at_largest))
    lines <- c(lines, if (is.na(f$more))
      sprintf("%s selected: the largest number fitted, and the most these data allow (min(n - 1, p)).",
              count_components(k))
    else sprintf("%s selected: the largest number fitted; the error may fall further: fit more (ncomp = %d).",
                 count_components(k), f$more))
  if (!is.null(f$marked) && !identical(as.integer(f$marked), seq_len(k)))
    lines <- c(lines, marks_note(f))
  c(lines, search_line(f$search, f$cv_prep))
}

# One line for a selection other than the components whose Q2 total
# reaches the limit: the number the methods use, whose pick it is, and why
# it may differ from the marks.
marks_note <- function(f) {
  shown <- if (length(f$marked)) paste(compact_ranges(f$marked), collapse = ", ") else "none"
  whose <- selection_rule_of(f$select)$marks_note
  sprintf("Q2 total reaches 0.0975 for components %s; the methods use %d, %s.", shown, f$k, whose)
}

count_components <- function(k) sprintf("%d component%s", k, if (k == 1) "" else "s")

# 1, 2, 3, 5 as "1-3", "5".
compact_ranges <- function(h) {
  runs <- split(h, cumsum(c(1L, diff(h) != 1L)))
  vapply(runs, function(r) if (length(r) > 1) sprintf("%d-%d", r[1], r[length(r)])
         else sprintf("%d", r), "", USE.NAMES = FALSE)
}

# What Q2 measures under each scheme, in lines.
q2_meaning <- function(cv_prep) {
  if (identical(cv_prep, "model"))
    paste0("  PRESS(h): the left-out models' error with h components; RSS(h - 1): the fitted residual of\n",
           "  the model on all rows with h - 1 (not PRESS(h - 1)), so a component can cut RMSECV by 5%\n",
           "  and still have Q2 under 0.0975.")
  else
    paste0("  PRESS(h): one-component left-out fits predicting the residual the fit on all rows leaves\n",
           "  after h - 1 components; RSS(h - 1): that residual, so Q2 is what component h alone predicts\n",
           "  of what is left.")
}

print_rmsecv <- function(rmsecv, scheme, digits) {
  if (is.null(rmsecv)) return(invisible())
  cat(sprintf("\nRMSECV [%s], in the units of each response, by number of components:\n", scheme))
  print(rmsecv, digits = max(digits, 1L))
  invisible()
}

# Per component, the cross-validation fits that stopped at the pass limit
# without converging, out of how many (NULL for a fit without pass counts).
unconverged_counts <- function(fit) {
  st <- fit$cv_status
  if (is.null(st)) return(NULL)
  rbind(stopped = colSums(has_status(st, status_hit_limit)), fits = colSums(!is.na(st)))
}

unconverged_text <- function(counts) {
  if (is.null(counts)) return("")
  hit <- which(counts["stopped", ] > 0)
  if (length(hit) == 0)
    return(sprintf("Every cross-validation fit converged within the %d-pass limit.", pass_limit))
  paste0(sprintf("Cross-validation fits stopped at the %d-pass limit without converging: ", pass_limit),
         paste(sprintf("%s: %d of %d", colnames(counts)[hit], counts["stopped", hit],
                       counts["fits", hit]), collapse = "; "),
         " (their Q2 may be unreliable).")
}

# How X and Y were prepared, in words: "X and Y centred and scaled",
# "X and Y centred, only X scaled", ...  (It goes inside the header's
# parentheses, so it holds none of its own.)
preparation_phrase <- function(preparation) {
  if (isTRUE(attr(preparation, "pareto")))
    return(if (preparation[["center"]]) "X and Y centred, X Pareto-scaled"
           else "X Pareto-scaled, not centred")
  center <- preparation[["center"]]
  sx <- preparation[["scaleX"]]
  sy <- preparation[["scaleY"]]
  scaled <- if (sx && sy) "X and Y" else if (sx) "X" else if (sy) "Y" else NULL
  if (center && identical(scaled, "X and Y")) return("X and Y centred and scaled")
  if (center && is.null(scaled)) return("X and Y centred, not scaled")
  if (center) return(sprintf("X and Y centred, only %s scaled", scaled))
  if (is.null(scaled)) return("not centred or scaled")
  sprintf("%s scaled, not centred", scaled)
}

# How the left-out fits were prepared.
preparation_text <- function(cv_prep, preparation) {
  center <- preparation[["center"]]
  sx <- preparation[["scaleX"]]
  sy <- preparation[["scaleY"]]
  own <- c(if (center) "centred",
           if (sx) if (isTRUE(attr(preparation, "pareto"))) "X Pareto-scaled" else "X scaled")
  own <- if (length(own)) sprintf(", %s on the remaining rows", paste(own, collapse = " and ")) else ""
  ysd <- if (sy) "; Y scaled by its standard deviation over all rows" else ""
  if (identical(cv_prep, "model"))
    sprintf("Cross-validated: the whole model refitted without the left-out rows%s%s (cv_prep = \"model\").",
            own, ysd)
  else if (identical(cv_prep, "fold"))
    sprintf(paste0("Cross-validated component by component: each left-out fit on the data deflated by the ",
                   "earlier components of the fit on all rows%s%s (cv_prep = \"fold\")."), own, ysd)
  else if (!center && !sx && !sy)
    "Cross-validated component by component on the data as given, deflated by the fit on all rows (cv_prep = \"once\")."
  else
    sprintf(paste0("Cross-validated component by component on the data as a whole (%s once on all rows), ",
                   "deflated by the fit on all rows (cv_prep = \"once\")."),
            once_words(center, sx, sy))
}

once_words <- function(center, sx, sy) {
  if (center && sx && sy) return("X and Y centred and scaled")
  scaled <- if (sx && sy) "X and Y scaled" else if (sx) "X scaled" else if (sy) "Y scaled"
  paste(c(if (center) "X and Y centred", scaled), collapse = ", ")
}

fit_header <- function(dims, ncomp, preparation) {
  count <- function(k, what) sprintf("%d %s%s", k, what, if (k == 1) "" else "s")
  sprintf("PLS2 by NIPALS: %s, %s, %s, %s (%s)",
          count(dims[["n"]], "observation"), count(dims[["p"]], "predictor"),
          count(dims[["q"]], "response"), count(ncomp, "component"),
          preparation_phrase(preparation))
}

# How the fit was cross-validated, e.g. "leave-one-out" or "7-fold
# cross-validation (random segments)".
validation_text <- function(fit) {
  if (identical(fit$validation, "none")) return("none (the fit on all rows alone)")
  if (identical(fit$validation, "CV")) {
    type <- attr(fit$segments, "type") %||% "given"
    sprintf("%d-fold cross-validation (%s segments)", length(fit$segments), type)
  } else "leave-one-out"
}

print.quorvex <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- check_digits(digits)
  cat(fit_header(c(n = nrow(x$T), p = nrow(x$W), q = nrow(x$C)), x$ncomp, x$preparation),
      "\n", sep = "")
  cat("Validation: ", validation_text(x), "\n", sep = "")
  print_omitted(x$na.action)
  cat(selection_lines(selection_facts(x)), sep = "\n")
  scheme <- scheme_tag(x)
  print_rmsecv(x$RMSECV, scheme, digits)
  if (!is.null(x$Q2)) {
    cat(sprintf("\nQ2 [%s] per response and component:\n", scheme))
    tab <- if (nrow(x$Q2) > 1) rbind(x$Q2, Total = x$Q2total) else x$Q2
    print(tab, digits = digits, ...)
    cat(preparation_text(x$cv_prep %||% "once", x$preparation), "\n", sep = "")
  }
  # What Q2 measures is summary()'s to say, once.
  cat(if (is.null(x$Q2)) "summary() gives R2X and R2Y.\n"
      else "summary() gives R2X, R2Y, the cumulative Q2 and what Q2 measures.\n")
  print_classes(class_summary(x))
  invisible(x)
}

# The rows na.action left out of a formula fit, as lm() reports them.
print_omitted <- function(na.action) {
  if (length(na.action) > 0) cat("(", stats::naprint(na.action), ")\n", sep = "")
}
