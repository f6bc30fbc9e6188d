# Per-component summaries of a fit, computed in R from what boucle returns.

# A component counts as significant when its Q2 is at least 1 - 0.95^2: it
# predicts at least 9.75% of the response variation left before it, i.e. it
# lowers the root prediction error by at least 5%.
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
    q2 <- t(fit$Q2)
    colnames(q2) <- paste("Q2", colnames(q2))
    cum <- if (!is.null(fit$Q2cum)) fit$Q2cum["Total", ] else 1 - cumprod(ratio)
    tab <- cbind(tab, q2, "Q2 total" = 1 - ratio, "Q2 cum" = cum)
  }
  rownames(tab) <- comps
  tab
}

# The number of leading components whose overall Q2 reaches the limit.
suggested_ncomp <- function(q2total) {
  below <- which(is.na(q2total) | q2total < q2_limit)
  if (length(below) == 0) length(q2total) else unname(below[1]) - 1L
}

# TRUE where the Q2 rule keeps a component in that column: its Q2 and that
# of every component before it reach the limit.  A component past a weak
# one is not significant however large its own Q2: the rule has stopped.
leading_significant <- function(q2) {
  passed <- q2 >= q2_limit
  passed[is.na(passed)] <- FALSE
  passed[] <- apply(passed, 2L, cumprod) == 1
  passed
}

summary.quorvex <- function(object, ...) {
  check_no_extra(list(...), "summary")
  tab <- component_table(object)
  q2cols <- grep("^Q2 ", colnames(tab))
  signif <- leading_significant(tab[, setdiff(colnames(tab)[q2cols], "Q2 cum"), drop = FALSE])
  out <- list(components = tab,
              significant = signif,
              limit = q2_limit,
              selected = working_ncomp(object),
              select = object$rule,
              selection = object$selection,
              suggested = working_ncomp(object),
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
  cat(selection_text(x$selected, x$select, x$selection, x$ncomp), "\n", sep = "")
  print_rmsecv(x$RMSECV, x$scheme, digits)
  cat("\n")
  tab <- x$components
  shown <- matrix(formatC(tab, digits = digits, format = "f"), nrow(tab),
                  dimnames = dimnames(tab))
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
    cat(sprintf(paste0("Q2 [%s] per response and Q2 total = 1 - sum(PRESS) / sum(RSS before the\n",
                       "component), PRESS cross-validated by %s; Q2 cum = %s.\n",
                       "* significant: Q2 >= %.4f = 1 - 0.95^2 for this component and every one before it\n"),
                x$scheme, x$validation,
                if (identical(x$cv_prep, "model"))
                  "1 - PRESS of the first h components / the sum of squares before the first"
                else "1 - the product of sum(PRESS) / sum(RSS before) over the components so far",
                x$limit))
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

rule_words <- c(
  onesigma = "one-sigma rule: the fewest components whose RMSECV is within one standard error of the lowest",
  randomization = "randomization test: the fewest components not significantly worse than the lowest RMSECV (alpha 0.01)",
  min = "the lowest RMSECV",
  q2 = "Q2 rule: the components before the first whose Q2 total is below 0.0975",
  error = "one-sigma rule on the cross-validated error rate")

selection_text <- function(k, select, selection, ncomp) {
  if (is.null(select))
    return(sprintf("No cross-validation (validation = \"none\"): the methods use all %d components unless given ncomp =",
                   ncomp))
  others <- selection[!is.na(selection) & names(selection) != select]
  sprintf("Selected number of components: %d (%s); the methods use it unless given ncomp =%s",
          k, rule_words[[select]],
          if (length(others)) sprintf("\nOther rules pick: %s",
                                      paste(names(others), others, sep = " ", collapse = ", "))
          else "")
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
# "X and Y centred, X scaled (Y only centred)", ...
preparation_phrase <- function(preparation) {
  center <- preparation[["center"]]
  sx <- preparation[["scaleX"]]
  sy <- preparation[["scaleY"]]
  scaled <- if (sx && sy) "X and Y" else if (sx) "X" else if (sy) "Y" else NULL
  if (center && identical(scaled, "X and Y")) return("X and Y centred and scaled")
  if (center && is.null(scaled)) return("X and Y centred, not scaled")
  if (center) return(sprintf("X and Y centred, %s scaled (%s only centred)", scaled,
                             if (sx) "Y" else "X"))
  if (is.null(scaled)) return("not centred or scaled")
  sprintf("%s scaled, not centred", scaled)
}

# How the left-out fits were prepared.
preparation_text <- function(cv_prep, preparation) {
  center <- preparation[["center"]]
  sx <- preparation[["scaleX"]]
  sy <- preparation[["scaleY"]]
  own <- c(if (center) "centred", if (sx) "X scaled")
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
  cat(selection_text(working_ncomp(x), x$rule, x$selection, x$ncomp), "\n", sep = "")
  scheme <- scheme_tag(x)
  print_rmsecv(x$RMSECV, scheme, digits)
  if (!is.null(x$Q2)) {
    cat(sprintf("\nQ2 [%s] per response and component:\n", scheme))
    tab <- if (nrow(x$Q2) > 1) rbind(x$Q2, Total = x$Q2total) else x$Q2
    print(tab, digits = digits, ...)
    cat(preparation_text(x$cv_prep %||% "once", x$preparation), "\n", sep = "")
  }
  cat(if (is.null(x$Q2)) "summary() gives R2X and R2Y.\n"
      else "summary() gives R2X, R2Y and the cumulative Q2.\n")
  print_classes(class_summary(x))
  invisible(x)
}

# The rows na.action left out of a formula fit, as lm() reports them.
print_omitted <- function(na.action) {
  if (length(na.action) > 0) cat("(", stats::naprint(na.action), ")\n", sep = "")
}
