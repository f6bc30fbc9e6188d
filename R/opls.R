# OPLS and OPLS-DA: one predictive component and k components orthogonal
# to the response.  With one response, OPLS with 1 + k components fits and
# predicts as PLS1 with k + 1 components does, and so do the left-out
# models of the cross-validation (each is the same algebra on its own
# rows).  The cross-validation of k = 0..K is therefore the whole-model
# cross-validation of pls2 at K + 1 components, run by fit_pls2() on the
# same segments, threads and cluster, and only the fit on all rows is
# OPLS's own: opls_components() on the data as fit_pls2() prepared them.

opls <- function(X, ...) {
  if ("formula" %in% names(match.call(expand.dots = FALSE)$...)) {
    formula <- list(...)[["formula"]]
    if (!inherits(formula, "formula"))
      stop(sprintf("formula must be a formula such as y ~ x1 + x2; got %s",
                   format_value(formula)), call. = FALSE)
    UseMethod("opls", formula)
  }
  UseMethod("opls")
}

opls.default <- function(X, y, ortho = NULL, max_ortho = NULL, center = TRUE, scale = FALSE,
                         threads = default_threads(), ...,
                         validation = c("LOO", "CV", "none"), segments = 7,
                         segment.type = c("random", "consecutive", "interleaved"),
                         cluster = NULL, progress = interactive(), select = NULL) {
  check_no_extra(list(...), "opls")
  call <- opls_call(match.call(), sys.nframe())
  if (missing(X))
    stop("X is missing: give the predictors X and the response y, or a formula", call. = FALSE)
  if (missing(y)) stop("y is missing: give the response, one value per row of X", call. = FALSE)
  check_row_names(X, y)
  # A plain vector is the response "y", as the argument is named.
  if (is.null(dim(y)) && is.numeric(y)) y <- matrix(y, ncol = 1L, dimnames = list(names(y), "y"))
  fit_opls(X, y, "y", ortho, max_ortho, center, scale, call, threads = threads,
           validation = validation, segments = segments, segment.type = segment.type,
           cluster = cluster, progress = progress, select = select)
}

opls.formula <- function(X, data, ortho = NULL, max_ortho = NULL, center = TRUE, scale = FALSE,
                         threads = default_threads(), na.action, ..., formula,
                         validation = c("LOO", "CV", "none"), segments = 7,
                         segment.type = c("random", "consecutive", "interleaved"),
                         cluster = NULL, progress = interactive(), select = NULL) {
  check_no_extra(list(...), "opls")
  call <- opls_call(match.call(), sys.nframe())
  args <- formula_arguments(call, "opls", X, data, formula)
  call <- args$call
  if (missing(na.action)) na.action <- getOption("na.action") %||% stats::na.omit
  frame <- formula_frame(args$formula, args$data, check_na_action(na.action))
  fit <- fit_opls(frame$X, frame$Y, "the response", ortho, max_ortho, center, scale, call,
                  threads = threads, validation = validation, segments = segments,
                  segment.type = segment.type, cluster = cluster, progress = progress,
                  select = select)
  fit$terms <- fit$pls$terms <- frame$terms
  fit$contrasts <- fit$pls$contrasts <- frame$contrasts
  fit$xlevels <- fit$pls$xlevels <- frame$xlevels
  fit$formula <- frame$formula
  fit$na.action <- fit$pls$na.action <- frame$na.action
  fit
}

# The call as written, with the generic's name when reached through it (as
# recorded_call() does for pls2), so that update() refits it.
opls_call <- function(call, frame) {
  if (frame > 1L && identical(sys.function(frame - 1L), opls)) {
    head <- sys.call(frame - 1L)[[1L]]
    call[[1L]] <- if (is.name(head) || is.call(head)) head else quote(opls)
  }
  call
}

# One numeric response or a factor of two levels; `arg` names it in the
# messages.  A two-level factor is coded as pls2 codes classes (one
# indicator column per level) and the OPLS response is the first level's
# indicator: once centred, the second column is minus the first, so the
# two-column fit is the fit of one response.
opls_response <- function(y, arg) {
  if (is.data.frame(y) && ncol(y) == 1L && is.factor(y[[1L]])) y <- y[[1L]]
  if (is.factor(y)) {
    lev <- levels(y)
    if (length(lev) > 2)
      stop(sprintf("%s is a factor with %d levels (%s): OPLS-DA separates two classes; for more use pls2()",
                   arg, length(lev), paste(utils::head(lev, 5), collapse = ", ")), call. = FALSE)
    return(class_response(y, arg))
  }
  d <- dim(y)
  if (!is.null(d) && length(d) == 2L && d[2] != 1L)
    stop(sprintf("%s has %d columns: OPLS takes one response (a numeric vector, a one-column matrix, or a factor of two levels); for several use pls2()",
                 arg, d[2]), call. = FALSE)
  NULL
}

# The fit: the checks of y and of the counts, the PLS fit at K + 1
# components (without a count, pls2's default number, so K is one less),
# and the OPLS fit on its prepared data.
fit_opls <- function(X, y, arg, ortho, max_ortho, center, scale, call, threads, validation,
                     segments, segment.type, cluster, progress, select) {
  classes <- opls_response(y, arg)
  center <- check_flag(center, "center")
  if (!is.null(classes) && !center)
    stop("center = FALSE with a factor response: OPLS-DA needs centred class indicators (only then are the two one response); use center = TRUE",
         call. = FALSE)
  validation <- check_choice(validation, "validation", c("LOO", "CV", "none"))
  segment.type <- check_choice(segment.type, "segment.type",
                               c("random", "consecutive", "interleaved"))
  if (!is.null(ortho)) ortho <- check_count(ortho, "ortho")
  if (!is.null(max_ortho)) max_ortho <- check_count(max_ortho, "max_ortho")
  if (!is.null(ortho) && !is.null(max_ortho) && ortho > max_ortho)
    stop(sprintf("ortho = %d is more than max_ortho = %d, the orthogonal components fitted; raise max_ortho or drop it",
                 ortho, max_ortho), call. = FALSE)
  top <- max_ortho %||% ortho
  n <- NROW(X)
  p <- NCOL(X)
  segs <- NULL
  if (validation != "none" && n >= 3) {
    # Drawn here, so that the room each left-out model has is known before
    # the fit and the fit then uses the very same segments.
    segs <- make_segments(n, validation, segments, segment.type)
    segments <- if (validation == "CV") unclass(segs) else segments
  }
  if (!is.null(top)) check_ortho_room(top, if (!is.null(max_ortho)) "max_ortho" else "ortho",
                                      n, p, segs, center)
  pls <- tryCatch(
    fit_pls2(X, if (is.null(classes)) y else classes$Y, if (is.null(top)) NULL else top + 1L,
             center, scale, call = call, threads = threads, cv_prep = "model",
             validation = validation, segments = segments, segment.type = segment.type,
             cluster = cluster, progress = progress, select = select,
             classes = classes$classes),
    error = function(e) stop(ortho_words(conditionMessage(e), top, max_ortho), call. = FALSE))
  if (!is.null(classes)) pls <- with_classes(pls, classes)
  # The segments were drawn here and handed over as a list: how they were
  # made is told as pls2 tells it.
  if (validation == "CV") attr(pls$segments, "type") <- attr(segs, "type")
  K <- (pls$exhausted_after %||% pls$ncomp) - 1L
  if (!is.null(ortho) && ortho > K)
    stop(sprintf("ortho = %d, but the response is explained exactly by %d component%s: at most %d orthogonal component%s can be fitted",
                 ortho, K + 1L, if (K == 0L) "" else "s", K, if (K == 1L) "" else "s"),
         call. = FALSE)
  assemble_opls(pls, K, ortho, classes$classes, call)
}

# A count of components: a whole number from 0.
check_count <- function(x, arg) {
  if (!is.numeric(x) || length(x) != 1 || !is.finite(x) || !is_whole(x) || x < 0 ||
      x > .Machine$integer.max)
    stop(sprintf("%s must be a single whole number of 0 or more (orthogonal components); got %s",
                 arg, format_value(x)), call. = FALSE)
  as.integer(round(x))
}

# 1 + k components need k + 1 <= min(n - 1, p), and room in every left-out
# model: its rows less the largest segment, less one for the centring.
check_ortho_room <- function(k, arg, n, p, segs, center) {
  if (n < 3) return(invisible())
  most <- min(n - 1L, p)
  why <- sprintf("min(n - 1, p) = %d with n = %d rows and p = %d predictors", most, n, p)
  if (!is.null(segs)) {
    s <- max(lengths(segs))
    room <- n - s - as.integer(center)
    if (room < most) {
      most <- room
      why <- sprintf("%d: each left-out model keeps %d of the %d rows%s", room, n - s, n,
                     if (center) ", centred again on them" else "")
    }
  }
  if (k + 1L > most)
    stop(sprintf("%s must be between 0 and %d: 1 predictive + %s orthogonal components need %d components, and the data hold at most %s; got %d",
                 arg, max(most - 1L, 0L), arg, k + 1L, why, k), call. = FALSE)
  invisible()
}

# fit_pls2()'s errors about its number of components, said of ortho.
ortho_words <- function(message, top, max_ortho) {
  m <- regmatches(message, regexec("^ncomp must be between 1 and ([0-9]+), the rank of X([^(]*)",
                                   message))[[1]]
  if (length(m) == 0) return(message)
  rank <- as.integer(m[2])
  arg <- if (!is.null(max_ortho)) "max_ortho" else "ortho"
  sprintf("%s must be between 0 and %d: X%s has rank %d, room for 1 predictive and %d orthogonal component%s; got %d",
          arg, rank - 1L, if (nzchar(trimws(m[3]))) paste0(" ", trimws(m[3])) else "", rank,
          rank - 1L, if (rank == 2L) "" else "s", top)
}

# The fit on all rows and what the cross-validation at K + 1 components
# says of k = 0..K orthogonal components.
assemble_opls <- function(pls, K, ortho, classes, call) {
  Xp <- prepared_x(pls, fit_data(pls)$X)
  Y <- fit_data(pls)$Y
  y <- (Y[, 1L] - pls$center$Y[[1L]]) / pls$scale$Y[[1L]]
  parts <- opls_components(Xp, y, K)
  obs <- rownames(pls$T)
  orth <- if (K > 0) paste("orth", seq_len(K)) else character()
  ks <- opls_labels(K)
  predictors <- rownames(pls$W)
  ssy <- sum(y * y)
  resid_ss <- vapply(seq_len(K + 1L), function(j) {
    e <- y - parts$Tp[, j] * parts$cp[j]
    sum(e * e)
  }, 0)
  r2x_orth <- colSums(parts$To^2) * colSums(parts$Po^2) / pls$SSX
  fit <- list(
    w = stats::setNames(parts$w, predictors),
    Tp = matrix(parts$Tp, nrow(Xp), K + 1L, dimnames = list(obs, ks)),
    Pp = matrix(parts$Pp, length(predictors), K + 1L, dimnames = list(predictors, ks)),
    cp = stats::setNames(parts$cp, ks),
    Wo = matrix(parts$Wo, length(predictors), K, dimnames = list(predictors, orth)),
    To = matrix(parts$To, nrow(Xp), K, dimnames = list(obs, orth)),
    Po = matrix(parts$Po, length(predictors), K, dimnames = list(predictors, orth)),
    R2X = cbind(predictive = colSums(parts$Tp^2) * colSums(parts$Pp^2) / pls$SSX,
                orthogonal = c(0, cumsum(r2x_orth))),
    R2Y = stats::setNames(1 - resid_ss / ssy, ks),
    SSX = pls$SSX,
    max_ortho = K,
    center = pls$center,
    scale = pls$scale,
    preparation = pls$preparation,
    validation = pls$validation,
    segments = pls$segments,
    response = colnames(Y)[1L],
    call = call,
    pls = pls)
  rownames(fit$R2X) <- ks
  validated <- pls$validation != "none"
  if (validated) {
    h <- seq_len(K + 1L)
    press0 <- pls$PRESS0[[1L]]
    press <- pls$PRESS[1L, h]
    fit$PRESS <- stats::setNames(c(press0, press), c("mean", ks))
    fit$Q2 <- stats::setNames(pls$Q2[1L, h], ks)
    fit$Q2cum <- stats::setNames(1 - press / sum(y * y), ks)
    fit$RMSECV <- stats::setNames(pls$RMSECV[1L, c(1L, h + 1L)], c("mean", ks))
    fit$cvpred <- array(pls$cvpred[, , h, drop = FALSE], c(nrow(Y), ncol(Y), K + 1L),
                        dimnames = list(obs, colnames(Y), ks))
  }
  class(fit) <- "quorvex_opls"
  if (!is.null(classes)) {
    fit$classes <- pls$classes
    if (validated) {
      fit$cv_error <- pls$cv_error[, c(1L, seq_len(K + 1L) + 1L), drop = FALSE]
      colnames(fit$cv_error) <- c("mean", ks)
      fit$cv_classes <- pls$cv_classes[h]
      names(fit$cv_classes) <- ks
    }
  }
  fit$rule <- pls$rule
  if (validated) {
    fit$selection <- opls_selection(fit, pls, classes, K)
    fit$selected <- fit$selection[[pls$rule]]
    if (is.na(fit$selected)) fit$selected <- suggested_ncomp(fit$Q2[-1L], opls_harmful(fit))
  }
  fit$ortho <- ortho %||% fit$selected %||% K
  fit
}

# Columns "1+0", "1+1", ...: the predictive component and k orthogonal ones.
opls_labels <- function(K) paste0("1+", seq.int(0L, K))

# The prepared rows of X as the fit prepared its own: centred, then divided.
prepared_x <- function(fit, X) {
  E <- sweep(X, 2, fit$center$X, "-")
  E <- sweep(E, 2, fit$scale$X, "/")
  dimnames(E) <- NULL
  E
}

# The OPLS algorithm for one response on prepared X (n x p) and y (n): the
# weight w = X'y / (y'y), normalised; then, for each orthogonal component,
# the predictive score t = X w and loading p = X't / (t't), the part of p
# orthogonal to w as the orthogonal weight w_o (normalised), its score
# t_o = X w_o and loading p_o = X't_o / (t_o't_o), and X filtered by
# X - t_o p_o'.  The predictive score, loading and response loading
# c = t'y / (t't) are kept after every filtering: k orthogonal components
# are the first k of K, and the predictive component of 1 + k is the one
# on X filtered by them.
opls_components <- function(X, y, K) {
  n <- nrow(X)
  p <- ncol(X)
  w <- drop(crossprod(X, y)) / sum(y * y)
  w <- w / sqrt(sum(w * w))
  Tp <- matrix(0, n, K + 1L)
  Pp <- matrix(0, p, K + 1L)
  cp <- numeric(K + 1L)
  Wo <- Po <- matrix(0, p, K)
  To <- matrix(0, n, K)
  for (j in seq_len(K + 1L)) {
    t <- drop(X %*% w)
    tt <- sum(t * t)
    pl <- drop(crossprod(X, t)) / tt
    Tp[, j] <- t
    Pp[, j] <- pl
    cp[j] <- sum(t * y) / tt
    if (j > K) break
    wo <- pl - sum(w * pl) / sum(w * w) * w
    size <- sqrt(sum(wo * wo))
    # p along w: X filtered so far varies with y alone, nothing is left
    # orthogonal to it (the response is then explained exactly).
    if (!(size > 1e-12 * sqrt(sum(pl * pl))))
      stop(sprintf("no variation orthogonal to the response is left after %d orthogonal component%s: fit fewer (ortho <= %d)",
                   j - 1L, if (j == 2L) "" else "s", j - 1L), call. = FALSE)
    wo <- wo / size
    to <- drop(X %*% wo)
    po <- drop(crossprod(X, to)) / sum(to * to)
    X <- X - tcrossprod(to, po)
    Wo[, j] <- wo
    To[, j] <- to
    Po[, j] <- po
  }
  list(w = w, Tp = Tp, Pp = Pp, cp = cp, Wo = Wo, To = To, Po = Po)
}

# Per k, whether its cross-validation is worse than with one orthogonal
# component fewer (RMSECV rises): pls2's harmful_components() at k + 1.
opls_harmful <- function(fit) {
  press <- fit$PRESS[-1L]
  out <- press[-1L] > press[-length(press)]
  stats::setNames(is.na(out) | out, names(press)[-1L])
}

# What each of pls2's rules picks among k = 0..K: the rules run on the
# left-out models with 1..K + 1 components (the model without any
# component is no OPLS model), so their pick is k.
opls_selection <- function(fit, pls, classes, K) {
  h <- seq_len(K + 1L) + 1L
  resid <- cv_residuals(pls)[, 1L, h, drop = FALSE] / pls$scale$Y[[1L]]
  rules <- computed_rules(pls$rule, whole = TRUE)
  select_all(resid, fit$Q2[-1L], classes = classes, pred = pls$cvpred[, , h - 1L, drop = FALSE],
             rules = rules,
             harmful = opls_harmful(fit))
}

# ortho of an existing fit, for its methods: a whole number from 0 to the
# orthogonal components fitted.
check_fit_ortho <- function(ortho, fit) {
  top <- fit$max_ortho
  if (!is.numeric(ortho) || length(ortho) != 1 || !is.finite(ortho) || !is_whole(ortho) ||
      round(ortho) < 0 || round(ortho) > top)
    stop(sprintf("ortho must be a whole number between 0 and %d, the orthogonal components of the fit; got %s",
                 top, format_value(ortho)), call. = FALSE)
  as.integer(round(ortho))
}

check_is_opls <- function(x, arg) {
  if (!inherits(x, "quorvex_opls"))
    stop(sprintf("%s must be a fit from opls(), not %s", arg, class(x)[1]), call. = FALSE)
  invisible(x)
}
