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
