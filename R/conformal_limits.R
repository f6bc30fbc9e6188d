# Distribution-free outlier limits.  Under the whole-model cross-validation
# every training row has a T2 and an SPE under a model fitted without it, so
# to that model the row is a new row.  A new row from the same population
# and the n training rows are then exchangeable: the new row's statistic
# ranks anywhere among the n + 1 with equal chance, whatever the
# distribution of scores and noise.  It passes the k-th smallest of the n
# with probability 1 - k / (n + 1), so the limit at `level` sits at the
# rank (n + 1) level (the conformal quantile).  How closely that holds for
# PLS, whose left-out models differ from the fit a new row meets, is
# measured by bench/outlier_study.R.

# The limit among `stat` at `level`: between the two order statistics
# around the rank (n + 1) level, in proportion.  The upper of the two alone
# flags at most 1 - level of new rows but, with few rows, far fewer (3.2 %
# at n = 30 and level 0.95: the rank 29.45 rounds up to 30, and 1 - 30 / 31
# is 3.2 %); between them, the share flagged is 1 - level on average.  NA
# when the rank passes n: too few rows for the level.  NA values are left
# out.
conformal_limit <- function(stat, level) {
  stat <- sort(unname(stat[!is.na(stat)]))
  conformal_quantile(stat, conformal_rank(length(stat), level))
}

# The (possibly fractional) rank of the limit among n values.
conformal_rank <- function(n, level) (n + 1) * level

# The value at fractional rank k of the sorted values s; NA past the end.
conformal_quantile <- function(s, k) {
  n <- length(s)
  # A rank that is whole in exact arithmetic (20 x 0.95) may come out a
  # rounding above it.
  k <- if (abs(k - round(k)) < 1e-9) round(k) else k
  if (n == 0 || k > n) return(NA_real_)
  j <- max(1, floor(k))
  f <- k - floor(k)
  if (f == 0 || j >= n) return(s[j])
  s[j] + f * (s[j + 1L] - s[j])
}

# The fewest rows that give a limit at `level`: the rank (n + 1) level must
# not pass n (19 at 0.95, 99 at 0.99).
conformal_rows <- function(level) {
  n <- max(1, floor(level / (1 - level)) - 1)
  while (is.na(conformal_quantile(seq_len(n), conformal_rank(n, level)))) n <- n + 1
  n
}

# Whether each training row passes the limit of the other n - 1 rows: a
# training row is judged as a new row would be, against a limit it did not
# help place (the limit of all n would flag exactly the rows above its rank,
# a share that with few rows cannot be near 1 - level).
beyond_others <- function(stat, level) {
  out <- rep(NA, length(stat))
  ok <- which(!is.na(stat))
  m <- length(ok)
  k <- conformal_rank(m - 1, level)
  k <- if (abs(k - round(k)) < 1e-9) round(k) else k
  if (m < 2 || k > m - 1) return(out)
  o <- order(stat[ok])
  s <- stat[ok][o]
  # Without the row of rank r, the others' j-th value is s[j] below r and
  # s[j + 1] from r on.
  r <- seq_len(m)
  j <- max(1, floor(k))
  f <- k - floor(k)
  at <- function(i) s[ifelse(i < r, i, pmin(i + 1L, m))]
  lim <- if (f == 0 || j >= m - 1) at(j) else at(j) + f * (at(j + 1L) - at(j))
  out[ok[o]] <- s > lim
  out
}

# Each training row's T2 under its segment's left-out model, against that
# model's own score variances t't / (m - 1) over its m remaining rows.  A
# component a left-out model could not fit (its Y already explained) has
# t't = 0 and score 0, and adds nothing.  NULL without left-out models.
left_out_t2 <- function(fit, ncomp) {
  if (is.null(fit$cv_scores) || is.null(fit$cv_tss)) return(NULL)
  n <- nrow(fit$cv_scores)
  h <- seq_len(ncomp)
  seg_of <- row_segments(fit)
  m <- n - tabulate(seg_of, nbins = nrow(fit$cv_tss))
  variances <- fit$cv_tss[seg_of, h, drop = FALSE] / (m[seg_of] - 1)
  terms <- fit$cv_scores[, h, drop = FALSE]^2 / variances
  terms[variances == 0] <- 0
  out <- rowSums(terms)
  names(out) <- rownames(fit$T)
  out
}

# The limits of T2, SPE and the joint flag, each the conformal limit of the
# training rows' left-out statistics.  The joint flag asks whether a row is
# beyond either limit; its own limit is the conformal limit of
# max(T2 / T2 limit, SPE / SPE limit), so that it too flags 1 - level of
# the population rather than up to twice that.  Without a usable SPE (X
# used up) only T2 enters it.
conformal_limits <- function(t2, spe, level, spe_usable) {
  t2_lim <- conformal_limit(t2, level)
  spe_lim <- if (spe_usable) conformal_limit(spe, level) else NA_real_
  list(T2 = t2_lim, SPE = spe_lim,
       joint = conformal_limit(joint_score(t2, spe, t2_lim, spe_lim), level))
}

# How far beyond the nearer limit a row lies, in units of each limit.
joint_score <- function(t2, spe, t2_lim, spe_lim) {
  if (is.na(spe_lim)) return(t2 / t2_lim)
  pmax(t2 / t2_lim, spe / spe_lim)
}

# Rows X (the fit's predictors, user's scale) under every segment's left-out
# model: their T2 against each model's score variances and their SPE after
# its components, rows x nseg each.  NULL when the fit did not keep its
# models.
under_left_out_models <- function(fit, X, ncomp) {
  if (is.null(fit[["cv_models"]]) || is.null(fit$cv_tss)) return(NULL)
  under <- under_kept_models(fit, X, ncomp)
  list(T2 = under$T2, SPE = under$SPE)
}

# Whether each new row passes the training rows, each training row i met
# under its own left-out model: the new row's value U[, k(i)] under that
# model against the row's left-out value S[i].  The limit of all training
# rows would set the new row's value under the fit on all rows against
# values each from a model of its own; those models differ a little from
# one another, which widens the training values' spread, and with p >> n,
# where an SPE is nearly fixed by its p noise terms, the limit then flags
# too few new rows (3 % at n = 30, p = 1000, level 0.95).  Met model by
# model, the differences cancel: the new row is flagged when the conformal
# limit of the ratios S[i] / U[, k(i)] falls below 1, which, were every
# model the same, is its value passing the conformal limit of the S[i].
beyond_paired <- function(S, U, seg_of, level) {
  ratio <- function(u) ifelse(u > 0, S / u, Inf)
  vapply(seq_len(nrow(U)), function(r) {
    lim <- conformal_limit(ratio(U[r, seg_of]), level)
    !is.na(lim) && lim < 1
  }, NA)
}

# Below the rank (n + 1) level no order statistic of the n left-out values
# can be the limit, and normal theory's limits, which stand in for it, are
# far off when scores or noise have heavy tails (15 training rows with t3
# scores: 14.7 % of new rows flagged at 0.95).  The left-out values are
# still new rows to their models, so a distribution fitted to them is
# fitted to what a new row shows: a scaled F, g F(a, b), whose two degrees
# of freedom set how heavy the tail is (b infinite: a scaled chi-squared).
# They come from the moments of the logarithms (the log-cumulants: the
# variance of log F(a, b) is psi1(a/2) + psi1(b/2), its third central moment
# psi2(a/2) - psi2(b/2)), which a single large value moves far less than
# it moves the plain moments.  T2 takes a = A, the number of components,
# as its normal-theory form does, and b from the variance of the logs; SPE
# both from the variance and the third moment.  g matches the mean log.
# The limit is the fitted quantile at `level`, never below the largest
# left-out value (which, by exchangeability, alone flags 1 / (n + 1) of
# new rows); a training row meets the limits of the others.  The joint limit is the c at which T2 / T2 limit and SPE / SPE
# limit, independent under the two fits, both stay below c with
# probability `level`, never below the largest training row's joint score.
# How closely this flags 1 - level is measured by bench/limits_study.R.

# The fewest rows whose left-out values a distribution is fitted to.
fitted_rows <- 8L

# The scaled F fitted to the positive values x: list(g, a, b), a fixed
# when given; NULL with fewer than three positive values or no spread.
fitted_f <- function(x, a = NULL) {
  l <- log(x[!is.na(x) & x > 0])
  if (length(l) < 3) return(NULL)
  k1 <- mean(l)
  k2 <- mean((l - k1)^2) * length(l) / (length(l) - 1)
  k3 <- mean((l - k1)^3)
  if (!is.finite(k2) || !(k2 > 0)) return(NULL)
  # The first argument at which psi1(x / 2) equals v, on the log scale.
  df_for <- function(v) {
    if (!(v > 0)) return(Inf)
    f <- function(ld) trigamma(exp(ld) / 2) - v
    lo <- log(1e-3)
    hi <- log(1e8)
    if (f(hi) > 0) return(Inf)
    if (f(lo) < 0) return(exp(lo))
    exp(stats::uniroot(f, c(lo, hi), tol = 1e-10)$root)
  }
  if (!is.null(a)) {
    b <- df_for(k2 - trigamma(a / 2))
  } else {
    a_of <- function(b) df_for(k2 - if (is.finite(b)) trigamma(b / 2) else 0)
    third <- function(b) {
      a <- a_of(b)
      psigamma(a / 2, 2) - if (is.finite(b)) psigamma(b / 2, 2) else 0
    }
    a <- a_of(Inf)
    b <- Inf
    # A third moment above the scaled chi-squared's asks for a finite b:
    # between the b that leaves a no room and no b at all, the third moment
    # rises as b falls.
    if (is.finite(a) && k3 > psigamma(a / 2, 2)) {
      b_least <- df_for(k2 * (1 - 1e-6))
      g <- function(lb) third(exp(lb)) - k3
      lo <- log(b_least) + 1e-6
      hi <- log(1e8)
      if (is.finite(b_least) && is.finite(g(lo)) && g(lo) > 0 && g(hi) < 0) {
        b <- exp(stats::uniroot(g, c(lo, hi), tol = 1e-10)$root)
        a <- a_of(b)
      }
    }
  }
  if (!is.finite(a)) return(NULL)
  mean_log <- digamma(a / 2) - log(a / 2) -
    if (is.finite(b)) digamma(b / 2) - log(b / 2) else 0
  list(g = exp(k1 - mean_log), a = a, b = b)
}

fitted_quantile <- function(f, level) {
  f$g * if (is.finite(f$b)) stats::qf(level, f$a, f$b) else stats::qchisq(level, f$a) / f$a
}

fitted_cdf <- function(f, x) {
  if (is.finite(f$b)) stats::pf(x / f$g, f$a, f$b) else stats::pchisq(x * f$a / f$g, f$a)
}

# The fitted limits of the left-out T2 (A components) and SPE at `level`,
# and the joint limit; each NA where its values have no spread to fit.
fitted_limits <- function(t2, spe, A, level, spe_usable) {
  # A row far beyond the others (its log more than 5 MADs above the median
  # log) would set the tail on its own: the fits leave it out, and it meets
  # the limit as any row does.
  ft <- fitted_f(trimmed_noise(t2[!is.na(t2)]), A)
  fs <- if (spe_usable) fitted_f(trimmed_noise(spe[!is.na(spe)])) else NULL
  quantile <- function(f) if (is.null(f)) NA_real_ else fitted_quantile(f, level)
  floored <- function(q, x) if (is.na(q)) NA_real_ else max(q, x, na.rm = TRUE)
  t2_q <- quantile(ft)
  spe_q <- quantile(fs)
  t2_lim <- floored(t2_q, t2)
  spe_lim <- floored(spe_q, spe)
  joint <- joint_q <- NA_real_
  if (!is.na(t2_lim)) {
    below <- if (is.na(spe_lim)) function(c) fitted_cdf(ft, c * t2_lim) - level
      else function(c) fitted_cdf(ft, c * t2_lim) * fitted_cdf(fs, c * spe_lim) - level
    hi <- 2
    while (below(hi) < 0 && hi < 1e12) hi <- hi * 2
    joint_q <- if (below(hi) < 0) hi else stats::uniroot(below, c(0, hi), tol = 1e-12)$root
    joint <- floored(joint_q, joint_score(t2, spe, t2_lim, spe_lim))
  }
  list(T2 = t2_lim, SPE = spe_lim, joint = joint, fits = list(T2 = ft, SPE = fs),
       quantiles = c(T2 = t2_q, SPE = spe_q, joint = joint_q))
}

# Whether each training row passes the fitted limits of the other rows,
# as a new row would: its joint score under the others' T2 and SPE limits
# against their joint limit.
beyond_fitted <- function(t2, spe, A, level, spe_usable) {
  out <- rep(NA, length(t2))
  ok <- which(!is.na(t2))
  if (length(ok) < 2) return(out)
  for (i in ok) {
    others <- setdiff(ok, i)
    lims <- fitted_limits(t2[others], spe[others], A, level, spe_usable)
    if (!is.na(lims$joint))
      out[i] <- joint_score(t2[i], spe[i], lims$T2, lims$SPE) > lims$joint
  }
  out
}

# The words of a fitted limit, for print().
fitted_words <- function(f, what, n, level) {
  if (is.null(f)) return(sprintf("none: the %d training rows' left-out %s have no spread to fit", n, what))
  sprintf("fitted to the %d training rows' left-out %s (too few for the conformal rank (n + 1) %g): the %g quantile of g F(a, b), g = %.4g, a = %.3g, b = %s, from the moments of their logarithms, or their largest value if above",
          n, what, level, level, f$g, f$a, if (is.finite(f$b)) sprintf("%.3g", f$b) else "infinite (a scaled chi-squared)")
}
