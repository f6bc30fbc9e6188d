# Outlier diagnostics: how far a row lies along the model plane (Hotelling's
# T2 in the space of the scores) and how far off it (SPE, the squared norm of
# the row's X residual), each against a limit at a chosen level.

diagnostics <- function(fit, ...) UseMethod("diagnostics")

diagnostics.default <- function(fit, ...) check_is_fit(fit, "fit")

diagnostics.quorvex <- function(fit, ncomp = max(1L, working_ncomp(fit)), newdata = NULL,
                                level = 0.95, limits = c("conformal", "parametric"), ...) {
  check_no_extra(list(...), "diagnostics")
  ncomp <- check_fit_ncomp(ncomp, fit, least = 1L)
  level <- check_level(level)
  limits <- check_choice(limits[1], "limits", c("conformal", "parametric"))
  n <- nrow(fit$T)
  p <- nrow(fit$W)
  variances <- score_variances(fit, ncomp)
  train_T2 <- rowSums(sweep(fit$T[, seq_len(ncomp), drop = FALSE]^2, 2, variances, "/"))
  centred <- isTRUE(fit$preparation[["center"]])
  reference <- reference_spe(fit, ncomp, leverage_of(train_T2, n, centred))
  left_t2 <- left_out_t2(fit, ncomp)
  note <- NULL
  if (limits == "conformal") {
    if (is.null(left_t2)) {
      note <- sprintf("distribution-free limits need the left-out models of the whole-model cross-validation, which %s does not give: the parametric limits are used",
                      if (identical(fit$validation, "none")) "validation = \"none\""
                      else sprintf("cv_prep = \"%s\"", fit$cv_prep))
      limits <- "parametric"
    } else if (n < conformal_rows(level)) {
      # A tail fitted to a handful of values, or to models with no degree
      # of freedom left, would be a guess: normal theory's is no worse.
      fits <- n >= fitted_rows && n - ncomp - 1 >= 1
      note <- sprintf("%d rows are too few for the conformal rank at level %g (it needs %d): %s",
                      n, level, conformal_rows(level),
                      if (fits) "the limits are the quantiles of a scaled F fitted to the left-out values"
                      else sprintf("with fewer than %d, or no degree of freedom left after the components, the parametric limits are used", fitted_rows))
      limits <- if (fits) "fitted" else "parametric"
    }
  }
  left_out <- limits %in% c("conformal", "fitted")
  if (is.null(newdata)) {
    T2 <- if (left_out) left_t2 else train_T2
    names(T2) <- rownames(fit$T)
    SPE <- reference$spe
    names(SPE) <- names(T2)
  } else {
    X_new <- newdata_matrix(fit, newdata)
    rows <- project_rows(fit, X_new, ncomp)
    rows$X <- X_new
    T2 <- rowSums(sweep(rows$T * rows$T, 2, variances, "/"))
    names(T2) <- rownames(rows$T)
    SPE <- rowSums(rows$E * rows$E, na.rm = TRUE)
  }
  dmodx <- dmodx_of(SPE, reference$spe, p - ncomp)
  paired <- if (left_out && !is.null(newdata)) paired_new_rows(fit, rows$X, ncomp)
  lims <- switch(limits,
    conformal = conformal_set(left_t2, reference, ncomp, p, level, is.null(newdata), paired),
    fitted = fitted_set(left_t2, reference, ncomp, p, level, is.null(newdata), paired),
    parametric = parametric_set(fit, reference, ncomp, n, p, centred, level, is.null(newdata)))
  if (!is.null(lims$note)) note <- c(note, lims$note)
  if (is.null(newdata)) {
    T2 <- stats::naresid(fit$na.action, T2)
    SPE <- stats::naresid(fit$na.action, SPE)
    dmodx <- stats::naresid(fit$na.action, dmodx)
  }
  outlier <- lims$flag(T2, SPE)
  rows <- names(T2)
  out <- data.frame(T2 = unname(T2), SPE = unname(SPE), DModX = unname(dmodx),
                    outlier = unname(outlier),
                    row.names = if (anyDuplicated(rows)) NULL else rows)
  # A class of its own for print() and as.data.frame(), which write the
  # limits beside the values; everything else sees a data frame.
  class(out) <- c("quorvex_diagnostics", "data.frame")
  attr(out, "limits") <- limits
  attr(out, "T2.limit") <- lims$T2
  attr(out, "T2.limit.type") <- lims$T2.type
  attr(out, "T2.source") <- if (!is.null(newdata)) "new rows: their scores on the fit's components"
    else if (left_out)
      "left-out: each row's T2 under the model fitted without it, against that model's score variances"
    else "fitted: each row's T2 under the fit on all rows"
  attr(out, "SPE.limit") <- lims$SPE
  attr(out, "SPE.limit.type") <- lims$SPE.type
  attr(out, "SPE.source") <- reference$source
  attr(out, "DModX.limit") <- lims$DModX
  attr(out, "outlier.limit") <- lims$joint
  attr(out, "outlier.limit.type") <- lims$joint.type
  attr(out, "level") <- level
  attr(out, "ncomp") <- ncomp
  attr(out, "note") <- note
  out
}

# The distribution-free limits, and how a row is flagged by them: by the
# joint limit on the larger of T2 and SPE, each over its own limit.
conformal_set <- function(left_t2, reference, A, p, level, training, paired = NULL) {
  lims <- conformal_limits(left_t2, reference$spe, level, reference$usable)
  rank <- conformal_rank(length(left_t2), level)
  of <- function(what) sprintf("distribution-free: the %s smallest of the %d training rows' %s, each under the model fitted without it",
                               ordinal(rank), length(left_t2), what)
  mean_ref <- mean(reference$spe, na.rm = TRUE)
  joint_words <- if (is.na(lims$SPE)) "T2 over the T2 limit" else "max(T2 / T2 limit, SPE / SPE limit)"
  list(T2 = lims$T2, T2.type = of("T2"),
       SPE = lims$SPE, SPE.type = if (is.na(lims$SPE)) "none: the components use up X" else of("SPE"),
       DModX = if (p > A && !is.na(lims$SPE) && mean_ref > 0) sqrt(lims$SPE / mean_ref) else NA_real_,
       joint = lims$joint,
       joint.type = if (!training && !is.null(paired))
         sprintf("distribution-free, row by row: a new row is flagged when the conformal limit of the %d ratios of a training row's %s over the new row's, each under the training row's left-out model, is below 1",
                 length(left_t2), joint_words)
       else of(joint_words),
       # A training row against the joint limit of the other rows; a new
       # row against every training row under that row's left-out model
       # where the fit kept its models, else against the limit of all
       # training rows.
       flag = function(T2, SPE) {
         score <- joint_score(T2, SPE, lims$T2, lims$SPE)
         if (training) return(beyond_others(score, level))
         out <- score > lims$joint
         if (!is.null(paired)) {
           under <- joint_score(paired$T2, paired$SPE, lims$T2, lims$SPE)
           met <- paired$rows
           out[met] <- beyond_paired(joint_score(left_t2, reference$spe, lims$T2, lims$SPE),
                                     matrix(under, nrow(paired$T2))[met, , drop = FALSE],
                                     paired$seg_of, level)
         }
         out
       })
}

# The limits fitted to the left-out values below the conformal rank
# (fitted_limits()).  A training row is flagged against the limits of the
# other rows; a new row by its values under the training rows' left-out
# models where the fit kept them (their median, as each training row's
# value is under its own model), else under the fit on all rows.
fitted_set <- function(left_t2, reference, A, p, level, training, paired = NULL) {
  lims <- fitted_limits(left_t2, reference$spe, A, level, reference$usable)
  n <- sum(!is.na(left_t2))
  mean_ref <- mean(reference$spe, na.rm = TRUE)
  joint_words <- if (is.na(lims$SPE)) "T2 over the T2 limit" else "max(T2 / T2 limit, SPE / SPE limit)"
  list(T2 = lims$T2, T2.type = fitted_words(lims$fits$T2, "T2", n, level),
       SPE = lims$SPE,
       SPE.type = if (!reference$usable) "none: the components use up X"
         else fitted_words(lims$fits$SPE, "SPE", n, level),
       DModX = if (p > A && !is.na(lims$SPE) && mean_ref > 0) sqrt(lims$SPE / mean_ref) else NA_real_,
       joint = lims$joint,
       joint.type = sprintf("%s at most c, c the level of the two fits together (their product of probabilities, as if independent), or the largest training row's if above%s",
                            joint_words, if (!training && !is.null(paired))
                              "; a new row by its median values under the training rows' left-out models" else ""),
       flag = function(T2, SPE) {
         if (!is.null(paired)) {
           met <- paired$rows
           T2[met] <- apply(paired$T2[met, paired$seg_of, drop = FALSE], 1L, stats::median)
           SPE[met] <- apply(paired$SPE[met, paired$seg_of, drop = FALSE], 1L, stats::median)
         }
         if (is.na(lims$T2)) return(rep(NA, length(T2)))
         if (training) return(beyond_fitted(T2, SPE, A, level, reference$usable))
         joint_score(T2, SPE, lims$T2, lims$SPE) > lims$joint
       })
}

# The parametric limits (the forms in outlier_limits.R), and the flag
# beyond either of them.  A limit that cannot exist (too few rows for the
# components) is NA with its reason; a row is flagged by the limits that
# exist, NA when none does.
parametric_set <- function(fit, reference, A, n, p, centred, level, training) {
  note <- NULL
  t2_lim <- if (training) {
    if (n - A - 1 >= 1) t2_limit_train(A, n, level)
    else list(limit = NA_real_,
              type = sprintf("none: a training row's T2 with %d components needs n > %d rows, and the fit has %d",
                             A, A + 1, n))
  } else t2_limit_new(A, n, level, left_out_t2_ratio(fit, A))
  if (is.na(t2_lim$limit)) note <- c(note, sub("^none: ", "no T2 limit: ", t2_lim$type))
  # Without a degree of freedom left after the mean and the components, a
  # row's residual is fixed by the others' and has no distribution to bound.
  spare <- n - A - centred >= 1
  spe_lim <- if (spare) spe_limit_of(reference$noise, A, n, centred, level, reference$usable)
    else NA_real_
  dmodx_lim <- if (n - A - 1 >= 1) dmodx_limit(A, n, p, level) else NA_real_
  if (!spare)
    note <- c(note, sprintf("no SPE limit: %d rows leave no degree of freedom after %s%d component%s",
                            n, if (centred) "the mean and " else "", A, if (A == 1) "" else "s"))
  list(T2 = t2_lim$limit, T2.type = t2_lim$type, SPE = spe_lim, SPE.type = spe_limit_type(centred),
       DModX = dmodx_lim, joint = NA_real_,
       joint.type = "beyond the T2 or the SPE limit (each at level: the two together flag up to twice 1 - level)",
       note = note,
       flag = function(T2, SPE) {
         t2 <- if (is.na(t2_lim$limit)) NA else T2 > t2_lim$limit
         spe <- if (is.na(spe_lim)) NA else SPE > spe_lim
         if (is.na(t2_lim$limit)) return(if (is.na(spe_lim)) rep(NA, length(T2)) else spe)
         if (is.na(spe_lim)) t2 else t2 | spe
       })
}

# New rows under every left-out model, for the comparison model by model
# (beyond_paired()); NULL when the fit did not keep its models.  Rows with
# missing cells are left to the limit of all training rows.
paired_new_rows <- function(fit, X, ncomp) {
  rows <- which(rowSums(is.na(X)) == 0)
  under <- under_left_out_models(fit, X[rows, , drop = FALSE], ncomp)
  if (is.null(under)) return(NULL)
  T2 <- SPE <- matrix(NA_real_, nrow(X), ncol(under$T2))
  T2[rows, ] <- under$T2
  SPE[rows, ] <- under$SPE
  list(T2 = T2, SPE = SPE, rows = rows, seg_of = row_segments(fit))
}

ordinal <- function(k) {
  suffix <- if (k %% 100 %in% 11:13) "th" else c("th", "st", "nd", "rd", rep("th", 6))[k %% 10 + 1]
  paste0(k, suffix)
}

# The training rows' SPE, and the noise values the limit comes from.
# Under the whole-model cross-validation the SPE is each row's X residual
# under the model fitted without it (so a training row and a new row from
# the same population meet the same limit).  Otherwise it is the fitted
# residual over (1 - h)^2, h the row's leverage: with the scores held
# fixed, the residual of the row under the regression of X on the other
# rows' scores.  Either way the residual of a row i left out has the
# variance of the noise times 1 / (1 - h_i) (a row far along the plane
# meets its tilt), so `noise` = SPE (1 - h) puts the rows on one footing.
# `usable` is FALSE when X is used up (the residual is rounding error).
reference_spe <- function(fit, ncomp, leverage) {
  E <- training_residual(fit, ncomp)
  fitted_spe <- rowSums(E * E, na.rm = TRUE)
  usable <- sum(fitted_spe) > exact_fraction * fit$SSX
  kept <- pmax(1 - leverage, 0)
  if (!is.null(fit$cv_xres)) {
    spe <- fit$cv_xres[, ncomp + 1L]
    return(list(spe = spe, noise = spe * kept, usable = usable,
                source = "cross-validated residuals: each row's X residual under the model fitted without it"))
  }
  # A row of leverage 1 fixes its own fit: it has no residual under the
  # others' regression.
  kept[kept == 0] <- NA
  list(spe = fitted_spe / kept^2, noise = fitted_spe / kept, usable = usable,
       source = "fitted residuals over (1 - h)^2, h the row's leverage 1/n + T2/(n - 1): its residual under the regression of X on the other rows' scores")
}
check_level <- function(level) {
  if (!is.numeric(level) || length(level) != 1 || !is.finite(level) || level <= 0 || level >= 1)
    stop(sprintf("level must be a single number between 0 and 1 (e.g. 0.95); got %s",
                 format_value(level)), call. = FALSE)
  level
}

# The variance of each training score column about the model's origin,
# sum(t^2) / (n - 1): with centred data the scores have mean zero, and over
# the training rows T2 then sums to ncomp (n - 1).
score_variances <- function(fit, ncomp) {
  h <- seq_len(ncomp)
  colSums(fit$T[, h, drop = FALSE]^2) / (nrow(fit$T) - 1)
}

# The prepared training X deflated by the first ncomp components: the
# deflation X_h = X_(h-1) - t_h p_h' run back from the fit's final residual.
training_residual <- function(fit, ncomp) {
  E <- fit$Xres
  later <- seq_len(fit$ncomp)[-seq_len(ncomp)]
  if (length(later) > 0)
    E <- E + tcrossprod(fit$T[, later, drop = FALSE], fit$P[, later, drop = FALSE])
  E
}
