# Per-component summaries of a fit, computed in R from what boucle returns.

# A component counts as significant when its Q2 is at least 1 - 0.95^2: it
# predicts at least 9.75% of the response variation left before it, i.e. it
# lowers the root prediction error by at least 5%.
q2_limit <- 1 - 0.95^2

# Components (rows) by R2X, R2Y, Q2 per response, overall and cumulative Q2.
component_table <- function(fit) {
  h <- seq_len(fit$ncomp)
  comps <- colnames(fit$W)
  # ||X - t p'||^2 = ||X||^2 - (t't)(p'p) because p = X't / t't.
  r2x <- colSums(fit$T^2) * colSums(fit$P^2) / fit$SSX
  rss <- colSums(fit$RSS)
  r2y <- (rss[h] - rss[h + 1L]) / rss[1L]
  ratio <- colSums(fit$PRESS) / rss[h]
  q2 <- t(fit$Q2)
  colnames(q2) <- paste("Q2", colnames(q2))
  tab <- cbind("R2X" = r2x, "R2X cum" = cumsum(r2x),
               "R2Y" = r2y, "R2Y cum" = 1 - rss[h + 1L] / rss[1L],
               q2, "Q2 total" = 1 - ratio, "Q2 cum" = 1 - cumprod(ratio))
  rownames(tab) <- comps
  tab
}

# The number of leading components whose overall Q2 reaches the limit.
suggested_ncomp <- function(q2total) {
  below <- which(is.na(q2total) | q2total < q2_limit)
  if (length(below) == 0) length(q2total) else unname(below[1]) - 1L
}

summary.quorvex <- function(object, ...) {
  check_no_extra(list(...), "summary")
  tab <- component_table(object)
  q2cols <- grep("^Q2 ", colnames(tab))
  signif <- tab[, q2cols, drop = FALSE] >= q2_limit
  signif[is.na(signif)] <- FALSE
  out <- list(components = tab,
              significant = signif,
              limit = q2_limit,
              suggested = suggested_ncomp(object$Q2total),
              ncomp = object$ncomp,
              dims = c(n = nrow(object$T), p = nrow(object$W), q = nrow(object$C)),
              preparation = object$preparation,
              cv_prep = object$cv_prep %||% "once",
              unconverged = unconverged_counts(object),
              validation = validation_text(object),
              na.action = object$na.action,
              classes = class_summary(object),
              call = object$call)
  class(out) <- "summary.quorvex"
  out
}

print.summary.quorvex <- function(x, digits = 3L, ...) {
  cat(fit_header(x$dims, x$ncomp, x$preparation), "\n", sep = "")
  if (!is.null(x$validation)) cat("Validation: ", x$validation, "\n", sep = "")
  print_omitted(x$na.action)
  cat("\n")
  tab <- x$components
  shown <- matrix(formatC(tab, digits = digits, format = "f"), nrow(tab),
                  dimnames = dimnames(tab))
  q2cols <- colnames(x$significant)
  shown[, q2cols] <- paste0(shown[, q2cols], ifelse(x$significant, "*", " "))
  print(noquote(shown), right = TRUE, ...)
  cat(sprintf(paste0("\nR2X, R2Y: share of the sum of squares of the prepared X and Y explained by\n",
                     "each component and cumulated.  Q2 per response and Q2 total = 1 - sum(PRESS) /\n",
                     "sum(RSS before the component) use cross-validated PRESS; Q2 cum = 1 - the product\n",
                     "of sum(PRESS) / sum(RSS before) over the components so far.\n",
                     "* Q2 >= %.4f = 1 - 0.95^2 (significant)\n"), x$limit))
  cat(suggestion_text(x$suggested, x$ncomp), "\n", sep = "")
  cat(preparation_text(x$cv_prep, x$preparation), "\n", sep = "")
  cat(unconverged_text(x$unconverged), "\n", sep = "")
  print_classes(x$classes)
  invisible(x)
}

# Per component, the cross-validation fits that stopped at the pass limit
# without converging, out of how many (NULL for a fit without pass counts).
unconverged_counts <- function(fit) {
  st <- fit$cv_status
  if (is.null(st)) return(NULL)
  rbind(stopped = colSums(!is.na(st) & st %% 2L == 1L), fits = colSums(!is.na(st)))
}

unconverged_text <- function(counts) {
  if (is.null(counts)) return("")
  hit <- which(counts["stopped", ] > 0)
  if (length(hit) == 0)
    return("Every cross-validation fit converged within the 3001-pass limit.")
  paste0("Cross-validation fits stopped at the 3001-pass limit without converging: ",
         paste(sprintf("%s: %d of %d", colnames(counts)[hit], counts["stopped", hit],
                       counts["fits", hit]), collapse = "; "),
         " (their Q2 may be unreliable).")
}

# How the left-out fits were prepared.
preparation_text <- function(cv_prep, preparation) {
  what <- c(if (preparation[["center"]]) "centred", if (preparation[["scale"]]) "scaled")
  if (length(what) == 0) return("The left-out fits use the data as given (no centring or scaling).")
  what <- paste(what, collapse = " and ")
  if (identical(cv_prep, "fold"))
    sprintf("Each left-out fit is %s on its own remaining rows (cv_prep = \"fold\").", what)
  else
    sprintf("The left-out fits use the data %s once on all rows (cv_prep = \"once\").", what)
}

# The rule: keep the components before the first whose Q2 total is below
# the limit.
suggestion_text <- function(k, ncomp) {
  why <- if (k == 0) sprintf("component 1 already has Q2 total below %.4f", q2_limit) else
    if (k < ncomp) sprintf("component %d is the first with Q2 total below %.4f", k + 1L, q2_limit) else
      sprintf("all %d fitted components have Q2 total >= %.4f; more may help", ncomp, q2_limit)
  sprintf("Suggested number of components: %d (%s)", k, why)
}

fit_header <- function(dims, ncomp, preparation) {
  prep <- c(if (preparation[["center"]]) "centred" else "not centred",
            if (preparation[["scale"]]) "scaled" else "not scaled")
  count <- function(k, what) sprintf("%d %s%s", k, what, if (k == 1) "" else "s")
  sprintf("PLS2 by NIPALS: %s, %s, %s, %s (%s)",
          count(dims[["n"]], "observation"), count(dims[["p"]], "predictor"),
          count(dims[["q"]], "response"), count(ncomp, "component"),
          paste(prep, collapse = ", "))
}

# How the fit was cross-validated, e.g. "leave-one-out" or "7-fold
# cross-validation (random segments)".
validation_text <- function(fit) {
  if (identical(fit$validation, "CV")) {
    type <- attr(fit$segments, "type") %||% "given"
    sprintf("%d-fold cross-validation (%s segments)", length(fit$segments), type)
  } else "leave-one-out"
}

print.quorvex <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(fit_header(c(n = nrow(x$T), p = nrow(x$W), q = nrow(x$C)), x$ncomp, x$preparation),
      "\n", sep = "")
  cat("Validation: ", validation_text(x), "\n", sep = "")
  print_omitted(x$na.action)
  cat("\nCross-validated Q2 per response and component:\n")
  tab <- rbind(x$Q2, Total = x$Q2total)
  print(tab, digits = digits, ...)
  cat("\n", suggestion_text(suggested_ncomp(x$Q2total), x$ncomp), "\n", sep = "")
  cat(preparation_text(x$cv_prep %||% "once", x$preparation), "\n", sep = "")
  cat("summary() gives R2X, R2Y and the cumulative Q2.\n")
  print_classes(class_summary(x))
  invisible(x)
}

# The rows na.action left out of a formula fit, as lm() reports them.
print_omitted <- function(na.action) {
  if (length(na.action) > 0) cat("(", stats::naprint(na.action), ")\n", sep = "")
}
